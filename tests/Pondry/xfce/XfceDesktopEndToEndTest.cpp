// The real pondry program on an Xfce desktop of the test's own: its tray icon on Debian's
// default panel, dark on a light desktop, and on a light one, in both kinds of tray the panel
// hosts; and the desktop's theme switched between light and dark while the program runs.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"
#include "support/XfceDesktop.h"

#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Names as text in the test's messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << text.toStdString();
}

namespace {

using namespace pondry;
using test::RunningPondry;
using test::XfceDesktop;
using test::geometryOf;
using test::runProgram;

// How long a case waits for what the program or the desktop is to do before it calls it
// missing: each wait ends as soon as the event is seen, so this only bounds a failure.
constexpr int waitBound = 30000;

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

QByteArray returningUser()
{
    return QByteArray(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": ")"
                      PONDRY_VERSION_FOR_TESTS "\"}");
}

// The status icons as the package installs them, for the panel and the program to find.
QString installedIcons(const QString &root)
{
    const QString share = root + QStringLiteral("/share");
    const struct
    {
        const char *file;
        const char *folder;
    } icons[] = {{"pondry-status.svg", "scalable/status"}, {"pondry-status-symbolic.svg", "symbolic/apps"}};
    for (const auto &icon : icons) {
        const QString folder = share + QStringLiteral("/icons/hicolor/") + QLatin1String(icon.folder);
        QDir().mkpath(folder);
        QFile::copy(QStringLiteral(PONDRY_PACKAGING_ICONS "/") + QLatin1String(icon.file),
                    folder + u'/' + QLatin1String(icon.file));
    }
    return share;
}

// The screen as the user sees it.
QImage screen()
{
    QProcess grab;
    grab.start(QStringLiteral("import"), {"-window", "root", "png:-"});
    grab.waitForFinished(20000);
    return QImage::fromData(grab.readAllStandardOutput(), "PNG");
}

void keepScreen(const QString &name)
{
    const QString folder = qEnvironmentVariable("PONDRY_E2E_FRAMES");
    if (!folder.isEmpty())
        screen().save(folder + QStringLiteral("/xfce-") + name + QStringLiteral(".png"));
}

// A window's ground: the most common colour of its pixels on screen.
std::optional<QColor> groundOf(const QString &window)
{
    const QRect frame = geometryOf(window);
    if (frame.isEmpty())
        return std::nullopt;
    const QImage pixels = screen().copy(frame);
    if (pixels.isNull())
        return std::nullopt;
    QHash<QRgb, int> counts;
    for (int y = 0; y < pixels.height(); y += 2) {
        for (int x = 0; x < pixels.width(); x += 2)
            ++counts[pixels.pixel(x, y) & 0xFFFFFF];
    }
    QRgb most = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            most = it.key();
        }
    }
    return QColor::fromRgb(most);
}

bool isDark(const std::optional<QColor> &color)
{
    return color && color->lightness() < 128;
}

bool isLight(const std::optional<QColor> &color)
{
    return color && color->lightness() >= 128;
}

// The tray item the program registered with the panel, as the panel reads it.
class TrayItem
{
public:
    explicit TrayItem(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    // "service/path" of the one item registered, empty while there is none.
    QString address() const
    {
        const QVariant items = property(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                                        QStringLiteral("RegisteredStatusNotifierItems"));
        const QStringList list = items.toStringList();
        return list.size() == 1 ? list.first() : QString();
    }

    QString iconName() const { return itemProperty(QStringLiteral("IconName")).toString(); }

    // The ink of the pixmap the item sends: the colour of its most opaque pixel.
    std::optional<QColor> pixmapInk() const
    {
        const QVariant value = itemProperty(QStringLiteral("IconPixmap"));
        if (!value.canConvert<QDBusArgument>())
            return std::nullopt;
        const QDBusArgument argument = value.value<QDBusArgument>();
        std::optional<QColor> ink;
        int inkAlpha = -1;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray bytes;
            argument.beginStructure();
            argument >> width >> height >> bytes;
            argument.endStructure();
            // ARGB32 in network byte order.
            for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) {
                const int alpha = quint8(bytes[i]);
                if (alpha > inkAlpha) {
                    inkAlpha = alpha;
                    ink = QColor(quint8(bytes[i + 1]), quint8(bytes[i + 2]), quint8(bytes[i + 3]));
                }
            }
        }
        argument.endArray();
        return ink;
    }

private:
    QVariant itemProperty(const QString &name) const
    {
        const QString at = address();
        const qsizetype slash = at.indexOf(u'/');
        if (slash < 0)
            return {};
        return property(at.left(slash), at.mid(slash), QStringLiteral("org.kde.StatusNotifierItem"), name);
    }

    QVariant property(const QString &service, const QString &path, const QString &interface, const QString &name) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = m_bus.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QDBusConnection m_bus;
};

class XfceDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!XfceDesktop::installed())
            GTEST_SKIP() << "Xfce's settings daemon, window manager or panel is not installed";
        m_previousDisplay = qgetenv("DISPLAY");
    }

    void TearDown() override
    {
        if (m_desktop)
            qputenv("DISPLAY", m_previousDisplay);
    }

    // Starts the desktop; the helper programs the test runs go to its display.
    ::testing::AssertionResult startDesktop(XfceDesktop::Options options)
    {
        options.dataDirs.prepend(installedIcons(m_pondry.root()));
        m_desktop.reset();
        m_desktop.emplace(options);
        if (!m_desktop->ready())
            return ::testing::AssertionFailure() << qPrintable(m_desktop->failure());
        qputenv("DISPLAY", m_desktop->display().toUtf8());
        joinSession(m_pondry, m_desktop->busAddress());
        return ::testing::AssertionSuccess();
    }

    // The program runs in the session as one started from its menu would, on the given bus.
    void joinSession(RunningPondry &pondry, const QString &bus) const
    {
        const QProcessEnvironment session = m_desktop->environment();
        for (const char *name : {"DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR"})
            pondry.environment().insert(QString::fromLatin1(name), session.value(QString::fromLatin1(name)));
        for (const char *name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "GTK_THEME"})
            pondry.environment().remove(QString::fromLatin1(name));
        pondry.useBus(bus);
    }

    QString newShelf()
    {
        const QStringList before = m_pondry.shelfWindows();
        const RunningPondry::Outcome made = m_pondry.pondry({"--new-shelf"});
        EXPECT_EQ(made.exitCode, 0) << made.err.data();
        const QString shelf = m_pondry.newShelfWindow(before, waitBound);
        EXPECT_FALSE(shelf.isEmpty()) << "no shelf showed";
        return shelf;
    }

    QString settingsWindow()
    {
        const RunningPondry::Outcome opened = m_pondry.pondry({"pondry://settings"});
        EXPECT_EQ(opened.exitCode, 0) << opened.err.data();
        QString window;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window = test::xdotool({"search", "--onlyvisible", "--name", "Pondry Settings"}).section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            waitBound))
            << "Settings did not open";
        return window;
    }

    QByteArray m_previousDisplay;
    // Before the program: the program ends before its desktop does.
    std::optional<XfceDesktop> m_desktop;
    RunningPondry m_pondry{returningUser()};
};

// How far the icon's ink stands from the panel it is drawn on: the panel's ground is the most
// common colour around the icon, the ink the pixel farthest from it in lightness. The panel's
// own text stands about 190 apart on both panels; black on the dark panel, 50.
int contrastOn(const QImage &area)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            ++counts[area.pixel(x, y) & 0xFFFFFF];
    }
    QRgb ground = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best) {
            best = it.value();
            ground = it.key();
        }
    }
    int farthest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        farthest = qMax(farthest, qAbs(QColor::fromRgb(it.key()).lightness() - QColor::fromRgb(ground).lightness()));
    return farthest;
}

// Debian's default panel is dark on a light desktop. A StatusNotifier item is drawn by the
// panel from the symbolic icon it names, in the panel's text colour; an XEmbed icon is drawn as
// the program paints it, so it takes the colour the tray publishes for its icons. Either way it
// stands out as the clock beside it does, on the dark panel and on a light one.
TEST_F(XfceDesktopTest, TheTrayIconStandsOutOnADarkAndALightPanelInEitherKindOfTray)
{
    for (const bool darkPanel : {true, false}) {
        const char *const panel = darkPanel ? "dark-panel" : "light-panel";
        ASSERT_TRUE(startDesktop({QStringLiteral("Adwaita"), darkPanel})) << panel;
        {
            RunningPondry pondry{returningUser()};
            joinSession(pondry, m_desktop->busAddress());
            ASSERT_TRUE(pondry.start()) << panel;
            TrayItem item(pondry.bus());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !item.address().isEmpty(); }, waitBound)) << panel;
            EXPECT_EQ(item.iconName(), QStringLiteral("pondry-status-symbolic")) << panel;
            // The panel draws the item some time after reading it: the picture, for whoever
            // looks at the run, is taken a moment later. Nothing is checked on it.
            if (!qEnvironmentVariableIsEmpty("PONDRY_E2E_FRAMES"))
                QTest::qWait(1500);
            keepScreen(QLatin1String(panel) + QStringLiteral("-status-notifier"));
            ASSERT_TRUE(pondry.quit()) << panel;
        }
        {
            // On a bus of its own the program finds no StatusNotifier host and docks in the
            // panel's XEmbed tray once its grace period is over.
            RunningPondry pondry{returningUser()};
            const QString otherBus = m_desktop->startOtherBus();
            ASSERT_FALSE(otherBus.isEmpty()) << panel;
            joinSession(pondry, otherBus);
            ASSERT_TRUE(pondry.start()) << panel;
            QString icon;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const QStringList windows = pondry.windows();
                    icon = windows.size() == 1 ? windows.first() : QString();
                    return !icon.isEmpty() && geometryOf(icon).top() < 60;
                },
                waitBound))
                << panel << ": no icon docked in the panel";
            int contrast = 0;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    contrast = contrastOn(screen().copy(geometryOf(icon)));
                    return contrast > 120;
                },
                waitBound))
                << panel << ": the icon stands only " << contrast << " apart from the panel";
            keepScreen(QLatin1String(panel) + QStringLiteral("-xembed"));
            ASSERT_TRUE(pondry.quit()) << panel;
        }
    }
}

// Switched to a dark theme while the program runs, the shelves, a Settings window opened after
// the switch and the tray icon's own pixmaps turn dark; switched back, light again. Qt's GTK
// theme says the desktop turned dark but keeps handing out the palette of the start.
TEST_F(XfceDesktopTest, ASwitchOfTheDesktopsThemeBetweenLightAndDarkIsFollowedWhileRunning)
{
    ASSERT_TRUE(startDesktop({QStringLiteral("Adwaita")}));
    ASSERT_TRUE(m_pondry.start());
    TrayItem item(m_pondry.bus());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item.address().isEmpty(); }, waitBound)) << "no tray item";
    const QString shelf = newShelf();
    ASSERT_FALSE(shelf.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isLight(groundOf(shelf)); }, waitBound))
        << qPrintable(groundOf(shelf).value_or(QColor()).name());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isDark(item.pixmapInk()); }, waitBound));
    keepScreen("light");

    ASSERT_TRUE(m_desktop->setTheme(QStringLiteral("Adwaita-dark")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isDark(groundOf(shelf)); }, waitBound))
        << "the shelf stayed " << qPrintable(groundOf(shelf).value_or(QColor()).name());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isLight(item.pixmapInk()); }, waitBound))
        << "the icon kept its dark ink";
    const QString settings = settingsWindow();
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isDark(groundOf(settings)); }, waitBound))
        << "Settings opened " << qPrintable(groundOf(settings).value_or(QColor()).name());
    keepScreen("dark");

    ASSERT_TRUE(m_desktop->setTheme(QStringLiteral("Adwaita")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isLight(groundOf(shelf)); }, waitBound))
        << "the shelf stayed " << qPrintable(groundOf(shelf).value_or(QColor()).name());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isLight(groundOf(settings)); }, waitBound));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isDark(item.pixmapInk()); }, waitBound));
    keepScreen("light-again");
    ASSERT_TRUE(m_pondry.quit());
}

} // namespace
