// Shared main for every test program. The application object depends on the program's label:
// unit tests run headless (QGuiApplication on the offscreen platform), x11 tests get a
// QApplication on the real X server, dbus and net tests a QCoreApplication unless they need
// widgets (PONDRY_TEST_WIDGETS: headless, as unit tests). When CTest only lists the tests no
// application object is made at all, so listing works without a display or a bus.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
bool onlyListing(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    // InitGoogleMock consumes the flags it knows, --gtest_list_tests included: look first.
    const bool listing = onlyListing(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    // Tests compare formatted sizes, dates and sort orders: fix the locale and time zone.
    setenv("TZ", "UTC", 1);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QStandardPaths::setTestModeEnabled(false);

    std::unique_ptr<QCoreApplication> app;
#if defined(PONDRY_TEST_KIND_X11)
    app = std::make_unique<QApplication>(argc, argv);
#elif defined(PONDRY_TEST_KIND_UNIT) || defined(PONDRY_TEST_WIDGETS)
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
#else
    app = std::make_unique<QCoreApplication>(argc, argv);
#endif
    app->setApplicationName(QStringLiteral("PondryTests"));
    return RUN_ALL_TESTS();
}
