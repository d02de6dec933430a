// The time limits of scripts/check-fresh-install, run as it runs them, against a stand-in pondry
// whose quit (and --version) hangs. Without them `pondry --version` blocked the check for
// minutes, and the session's output was still awaited after its FAIL line, for good.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

class TimeLimitsTest : public ::testing::Test
{
protected:
    TimeLimitsTest()
    {
        QDir().mkpath(m_root.filePath(QStringLiteral("bin")));
        // Notes its process id, then hangs whatever it is asked.
        QFile pondry(m_root.filePath(QStringLiteral("bin/pondry")));
        EXPECT_TRUE(pondry.open(QIODevice::WriteOnly));
        pondry.write("#!/bin/sh\necho $$ >> '" + m_root.filePath(QStringLiteral("pids")).toUtf8()
                     + "'\nexec sleep 600\n");
        pondry.close();
        pondry.setPermissions(pondry.permissions() | QFileDevice::ExeOwner);
    }

    struct Ran
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };
    // A bash script that has sourced the limits, as the check does; it must end within 60 s.
    Ran run(const QByteArray &script) const
    {
        QProcess bash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), m_root.filePath(QStringLiteral("bin")) + u':' + environment.value("PATH"));
        environment.insert(QStringLiteral("TIME_LIMIT_LOG"), log());
        bash.setProcessEnvironment(environment);
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                            QStringLiteral(". '%1/scripts/time-limits.sh'\n").arg(PONDRY_SOURCE_DIR)
                                                + QString::fromUtf8(script)});
        if (!bash.waitForFinished(60000)) {
            bash.kill();
            bash.waitForFinished();
            ADD_FAILURE() << "the script did not end: " << script.constData();
        }
        return {bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -1, bash.readAllStandardOutput(),
                bash.readAllStandardError()};
    }
    QString log() const { return m_root.filePath(QStringLiteral("timed-out")); }
    QByteArray logged() const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The stand-ins that still run.
    QList<qint64> running() const
    {
        QList<qint64> alive;
        QFile file(m_root.filePath(QStringLiteral("pids")));
        if (!file.open(QIODevice::ReadOnly))
            return alive;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qint64 pid = line.trimmed().toLongLong();
            // Running, or stopped: anything but gone or a zombie.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray fields = stat.readAll();
            const qsizetype name = fields.lastIndexOf(')');
            if (name > 0 && fields.size() > name + 2 && fields.at(name + 2) != 'Z')
                alive.append(pid);
        }
        return alive;
    }

    ~TimeLimitsTest() override
    {
        for (const qint64 pid : running())
            ::kill(pid_t(pid), SIGKILL);
    }

    QTemporaryDir m_root;
};

TEST_F(TimeLimitsTest, AHangingCallEndsAtItsLimitAndFailsTheCheck)
{
    struct Case
    {
        const char *what;
        QByteArray script;
        QByteArray note;
    };
    const Case cases[] = {
        {"a call whose status is read", "within 1 pondry --version; echo \"status $?\"", "'pondry --version' did not end within 1 s"},
        // The check stops at a failing call: the time-out is noted before it does.
        {"a call under set -e", "set -e; within 1 pondry --quit; echo reached", "'pondry --quit' did not end within 1 s"},
        // A session that waits on the Pondry it started, which does not quit: the limit ends it,
        // and the Pondry with it, so nothing holds the session's output open after it.
        {"a session", "within 2 bash -c 'pondry --quit & wait' | cat; echo \"status ${PIPESTATUS[0]}\"",
         "did not end within 2 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(log());
        const Ran ran = run(c.script);
        EXPECT_TRUE(logged().contains("FAIL: ") && logged().contains(c.note)) << logged().constData();
        EXPECT_TRUE(ran.err.contains(c.note)) << ran.err.constData();
        EXPECT_FALSE(ran.out.contains("reached"));
        if (!c.script.contains("set -e"))
            EXPECT_EQ(ran.out.trimmed(), "status 124");
        else
            EXPECT_NE(ran.status, 0);
        EXPECT_TRUE(running().isEmpty()) << "a stand-in outlived its limit";
    }

    // A call that ends in time is no failure, whatever its status.
    QFile::remove(log());
    const Ran quick = run("within 5 false; echo \"status $?\"; timed_out || echo none");
    EXPECT_EQ(quick.out, "status 1\nnone\n");
    EXPECT_TRUE(logged().isEmpty());
}

} // namespace
