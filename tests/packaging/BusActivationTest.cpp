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

// A session bus of the test's own whose only service folder holds the activation file, pointed at
// `executable`; the test's programs use it.
::testing::AssertionResult startActivatingBus(RunningPondry &pondry, QProcess &daemon, const QString &executable)
{
    const QString services = pondry.path("services");
    QDir().mkpath(services);
    const QString service = activationFile(executable);
    if (!service.contains("Exec=" + executable + "\n"))
        return ::testing::AssertionFailure() << "activation file: " << service.toStdString();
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
    QProcessEnvironment bare;
    for (const char *name : {"PATH", "HOME", "XDG_RUNTIME_DIR"})
        bare.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    daemon.setProcessEnvironment(bare);
    daemon.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + pondry.path("bus.conf")});
    if (!daemon.waitForReadyRead(10000))
        return ::testing::AssertionFailure() << daemon.readAllStandardError().toStdString();
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    if (address.isEmpty())
        return ::testing::AssertionFailure() << "the bus gave no address";
    pondry.useBus(address);
    return ::testing::AssertionSuccess();
}

TEST(BusActivation, ACallWithPondryNotRunningStartsIt)
{
    RunningPondry pondry;
    QProcess daemon;
    ASSERT_TRUE(startActivatingBus(pondry, daemon, QStringLiteral(PONDRY_EXECUTABLE)));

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

// `pondry --quit` with no Pondry on the bus used to end silently with 0: a user whose Pondry runs
// on another bus (one that scripts/run started under Xvfb) was told nothing. Nor may it start the
// installed Pondry through bus activation just to quit it.
TEST(BusActivation, QuitWithNoPondryRunningSaysSoAndStartsNone)
{
    RunningPondry pondry;
    const QString started = pondry.path("activated");
    pondry.write("activate", QStringLiteral("#!/bin/sh\necho started >> '%1'\n").arg(started).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(pondry.path("activate"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcess daemon;
    ASSERT_TRUE(startActivatingBus(pondry, daemon, pondry.path("activate")));

    const auto [status, out, err] = pondry.pondry({"--quit"});
    EXPECT_EQ(status, 0) << "no Pondry runs, which is what was asked for";
    EXPECT_TRUE(err.contains("no running Pondry was found on this session's bus")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(started)) << "the bus was asked to start a Pondry";
    EXPECT_FALSE(pondry.nameOwned());

    // Without a session bus nothing can be looked up, and the quit was not done.
    daemon.terminate();
    daemon.waitForFinished(5000);
    const auto [noBusStatus, noBusOut, noBusErr] = pondry.pondry({"--quit"});
    EXPECT_NE(noBusStatus, 0);
    EXPECT_TRUE(noBusErr.contains("no session bus, so no running Pondry can be reached")) << noBusErr.toStdString();
}

} // namespace
