// The build folders the scripts take from the environment, relative to the repository or
// absolute. `scripts/test --sanitize` used to put the repository's path in front of an absolute
// one: it built everything and then ran no test and no fuzz harness.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class BuildFolderTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString repository() const { return path(QStringLiteral("repo")); }

    QString write(const QString &relative, const QByteArray &bytes, bool executable = false) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << qPrintable(file);
        out.write(bytes);
        out.close();
        if (executable)
            out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
        return file;
    }
    // A stand-in program on the scripts' PATH that notes how it was called in "calls".
    void standIn(const QString &name, const QByteArray &body = {}) const
    {
        write("bin/" + name, "#!/bin/sh\necho \"" + name.toUtf8() + " $*\" >> '" + path("calls").toUtf8() + "'\n" + body,
              true);
    }
    // A script of the repository, copied into the scratch one.
    void copyScript(const QString &name) const
    {
        QDir().mkpath(repository() + "/scripts");
        const QString to = repository() + "/scripts/" + name;
        ASSERT_TRUE(QFile::copy(QStringLiteral(PONDRY_SOURCE_DIR "/scripts/") + name, to)) << qPrintable(name);
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner);
    }
    QByteArray calls() const
    {
        QFile file(path("calls"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs repo/scripts/<script> with the stand-ins first on PATH and `extra` in the environment.
    int run(const QString &script, const QStringList &arguments, const QMap<QString, QString> &extra,
            QByteArray *output) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The scripts read their settings from PONDRY_* variables; those of the run this test
        // is part of (`scripts/test --sanitize` exports some) are not this case's.
        for (const QString &name : environment.keys()) {
            if (name.startsWith(QLatin1String("PONDRY_")))
                environment.remove(name);
        }
        environment.insert("PATH", path("bin") + ":/usr/bin:/bin");
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(path("elsewhere"));
        process.start(repository() + "/scripts/" + script, arguments);
        const bool finished = process.waitForFinished(120000);
        *output = process.readAll();
        return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir m_root;
    bool m_elsewhere = QDir().mkpath(m_root.filePath(QStringLiteral("elsewhere")));
};

TEST_F(BuildFolderTest, TheTestScriptRunsTheTestsAndHarnessesOfTheFolderItIsGiven)
{
    ASSERT_NO_FATAL_FAILURE(copyScript("test"));
    write("repo/tests/fuzz/corpus/sample/seed", "seed");
    // What the script starts around the tests: no display, bus or window manager of its own is
    // needed to see which folder it hands to ctest.
    standIn("Xvfb", "exec sleep 60\n");
    standIn("dbus-run-session", "[ \"$1\" = -- ] && shift\nexec \"$@\"\n");
    standIn("openbox");
    standIn("xprop", "echo '_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x1'\n");
    standIn("gnome-keyring-daemon");
    standIn("ctest");

    struct Case
    {
        const char *what;
        QStringList arguments;
        const char *variable;
        QString folder;   // as given
        QString resolved; // as the tests must be found
    };
    const Case cases[] = {
        {"a sanitized build in an absolute folder", {"--sanitize"}, "PONDRY_SANITIZE_BUILD_DIR",
         path("builds/sanitized"), path("builds/sanitized")},
        {"a sanitized build in a relative folder", {"--sanitize"}, "PONDRY_SANITIZE_BUILD_DIR",
         "sanitized build", repository() + "/sanitized build"},
        {"a plain build in an absolute folder", {}, "PONDRY_BUILD_DIR", path("builds/plain"), path("builds/plain")},
    };
    for (const Case &c : cases) {
        QFile::remove(path("calls"));
        const bool sanitized = !c.arguments.isEmpty();
        if (sanitized) {
            write(c.resolved.mid(m_root.path().size() + 1) + "/tests/fuzz/fuzz_sample",
                  "#!/bin/sh\necho \"fuzz $0\" >> '" + path("calls").toUtf8() + "'\n", true);
        }
        QByteArray output;
        // Already in its network namespace: the build itself is not the point here.
        const int status = run("test", c.arguments + QStringList{"-R", "Something"},
                               {{c.variable, c.folder}, {"PONDRY_TEST_NETNS", "1"}, {"PONDRY_FUZZ_SECONDS", "1"}}, &output);
        EXPECT_EQ(status, 0) << c.what << "\n" << output.toStdString();
        const QByteArray seen = calls();
        EXPECT_TRUE(seen.contains("ctest --test-dir " + c.resolved.toUtf8() + " --output-on-failure"))
            << c.what << "\n" << seen.toStdString();
        EXPECT_TRUE(seen.contains(" -R Something")) << c.what << "\n" << seen.toStdString();
        if (sanitized) {
            EXPECT_TRUE(seen.contains("fuzz " + c.resolved.toUtf8() + "/tests/fuzz/fuzz_sample"))
                << c.what << "\n" << seen.toStdString();
        }
    }
}

// The package script handed apt-get "./" and the folder: an absolute one named no file at all.
TEST_F(BuildFolderTest, ThePackageScriptInstallsThePackageOfTheFolderItIsGiven)
{
    ASSERT_NO_FATAL_FAILURE(copyScript("package"));
    write("repo/scripts/bootstrap", "#!/bin/sh\n", true);
    standIn("dpkg-buildflags");
    standIn("cmake");
    standIn("cpack", "touch pondry_9.9_amd64.deb\n");
    standIn("sudo", "exec \"$@\"\n");
    // apt-get takes a package file only by a path that starts with "/" or "./".
    standIn("apt-get", "for a; do :; done\n"
                       "case $a in /*|./*) ;; *) echo \"apt-get: $a is not a path\" >&2; exit 100 ;; esac\n"
                       "[ -f \"$a\" ] || { echo \"apt-get: no such package file $a\" >&2; exit 100; }\n"
                       "realpath \"$a\" > '" + path("installed").toUtf8() + "'\n");

    const QString absolute = path("builds/package");
    for (const auto &[given, resolved] : {std::pair{absolute, absolute},
                                          std::pair{QStringLiteral("my package"), repository() + "/my package"}}) {
        QFile::remove(path("installed"));
        QDir().mkpath(resolved);
        QByteArray output;
        EXPECT_EQ(run("package", {"--install"}, {{"PONDRY_PACKAGE_DIR", given}}, &output), 0)
            << qPrintable(given) << "\n" << output.toStdString();
        QFile installed(path("installed"));
        EXPECT_TRUE(installed.open(QIODevice::ReadOnly)) << qPrintable(given) << "\n" << calls().toStdString();
        EXPECT_EQ(installed.readAll().trimmed(), resolved.toUtf8() + "/pondry_9.9_amd64.deb") << qPrintable(given);
    }
}

} // namespace
