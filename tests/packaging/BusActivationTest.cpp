// The D-Bus activation file: a call to org.pondry.Pondry while no Pondry runs starts one, on a
// session bus of the test's own whose only service folder holds that file, pointed at the built
// program. The environment reaches the activated program the way a desktop session hands it over,
// through dbus-update-activation-environment.

#include "support/RunningPondry.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <utility>

#include <gtest/gtest.h>

using namespace pondry::test;

namespace {

QString activationFile(const QString &executable)
{
    QFile in(QStringLiteral(PONDRY_SERVICE_TEMPLATE));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).replace(QStringLiteral("@CMAKE_INSTALL_FULL_BINDIR@/pondry"), executable);
}

TEST(BusActivation, ACallWithPondryNotRunningStartsIt)
{
    RunningPondry pondry;
    const QString services = pondry.path("services");
    QDir().mkpath(services);
    const QString service = activationFile(QStringLiteral(PONDRY_EXECUTABLE));
    ASSERT_TRUE(service.contains("Exec=" PONDRY_EXECUTABLE "\n")) << service.toStdString();
    pondry.write("services/org.pondry.Pondry.service", service.toUtf8());
    pondry.write("bus.conf", QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                            "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                            "<servicedir>%2</servicedir><policy context=\"default\">"
                                            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                            "<allow own=\"*\"/></policy></busconfig>\n")
                                 .arg(pondry.root(), services)
                                 .toUtf8());

    // The daemon knows nothing of the test's display or folders until it is told.
    QProcess daemon;
    QProcessEnvironment bare;
    for (const char *name : {"PATH", "HOME", "XDG_RUNTIME_DIR"})
        bare.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    daemon.setProcessEnvironment(bare);
    daemon.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + pondry.path("bus.conf")});
    ASSERT_TRUE(daemon.waitForReadyRead(10000)) << daemon.readAllStandardError().toStdString();
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    pondry.useBus(address);

    const auto run = [&](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(pondry.environment());
        process.start(program, arguments);
        process.waitForFinished(30000);
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    };
    const auto [updated, updateErrors] = run("dbus-update-activation-environment",
                                             {"DISPLAY", "XAUTHORITY", "PONDRY_DATA_DIR", "PONDRY_ALERT_LOG",
                                              "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"});
    ASSERT_EQ(updated, 0) << updateErrors.toStdString();
    ASSERT_FALSE(pondry.nameOwned());

    const auto [called, callErrors] = run("gdbus", {"call", "--session", "--dest", "org.pondry.Pondry", "--object-path",
                                                    "/org/pondry/Pondry", "--method", "org.pondry.Pondry.NewShelf"});
    EXPECT_EQ(called, 0) << callErrors.toStdString();
    ASSERT_TRUE(pondry.nameOwned());
    const qint64 owner = pondry.bus().interface()->servicePid("org.pondry.Pondry").value();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(owner)).canonicalFilePath(),
              QFileInfo(QStringLiteral(PONDRY_EXECUTABLE)).canonicalFilePath());
    const auto windows = [&] {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(owner)});
        search.waitForFinished(10000);
        return search.readAllStandardOutput().trimmed();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windows().isEmpty(); }, 10000))
        << "the activated program opened no shelf on the test's display";

    EXPECT_TRUE(pondry.quit());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(owner)); }, 15000));
    EXPECT_TRUE(QFileInfo::exists(pondry.dataPath("shelves.json"))) << "it ran in the test's data folder";
    daemon.terminate();
    daemon.waitForFinished(5000);
}

} // namespace
