// `cmake --install` into a staging root: what lands where, and what the desktop makes of the
// installed entries.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Ran
{
    int exitCode = -1;
    QString out;
    QString err;
};

Ran run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

class InstallTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stage = new QTemporaryDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DESTDIR", stage->path());
        installed = new Ran(run(QStringLiteral(CMAKE_COMMAND),
                                {"--install", QStringLiteral(PONDRY_BUILD_DIR), "--prefix", "/usr"}, environment));
    }
    static void TearDownTestSuite()
    {
        delete installed;
        delete stage;
    }

    static QString staged(const QString &relative) { return QDir(stage->path()).filePath(relative); }
    static QByteArray read(const QString &relative)
    {
        QFile file(staged(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QTemporaryDir *stage;
    static Ran *installed;
};

QTemporaryDir *InstallTest::stage = nullptr;
Ran *InstallTest::installed = nullptr;

TEST_F(InstallTest, TheProgramsEntriesAndIconLandInTheirXdgPlaces)
{
    ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
    QStringList files;
    QDirIterator it(stage->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(stage->path()).relativeFilePath(it.next()));
    files.sort();
    EXPECT_EQ(files, (QStringList{
                         "usr/bin/pondry",
                         "usr/bin/pondry-share",
                         "usr/bin/pondry-widget",
                         "usr/share/applications/pondry-share.desktop",
                         "usr/share/applications/pondry-widget.desktop",
                         "usr/share/applications/pondry.desktop",
                         "usr/share/icons/hicolor/scalable/apps/pondry.svg",
                         "usr/share/pondry/pondry-autostart.desktop",
                     }))
        << "no mimeinfo.cache in a staging root, and no system-wide autostart entry";
    for (const char *program : {"usr/bin/pondry", "usr/bin/pondry-share", "usr/bin/pondry-widget"})
        EXPECT_TRUE(QFileInfo(staged(program)).isExecutable()) << program;

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList entries{"pondry.desktop", "pondry-share.desktop", "pondry-widget.desktop"};
    for (const QString &entry : entries) {
        const Ran valid = run("desktop-file-validate", {staged("usr/share/applications/" + entry)}, environment);
        EXPECT_EQ(valid.exitCode, 0) << entry.toStdString() << ": " << valid.out.toStdString();
        EXPECT_TRUE(read("usr/share/applications/" + entry).contains("Icon=pondry\n"));
    }
    EXPECT_TRUE(read("usr/share/pondry/pondry-autostart.desktop").contains("Exec=pondry\n"));
}

TEST_F(InstallTest, TheDesktopFindsTheSchemeHandlerAndLeavesFoldersAlone)
{
    ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
    // What update-desktop-database does on the target system, here into a copy of the entries.
    QTemporaryDir desktop;
    const QString applications = desktop.filePath("share/applications");
    QDir().mkpath(applications);
    for (const QString &entry : QDir(staged("usr/share/applications")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(staged("usr/share/applications/" + entry), applications + '/' + entry));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ASSERT_EQ(run("update-desktop-database", {applications}, environment).exitCode, 0);

    // Only these entries, and no desktop's own choices: the generic XDG lookup.
    environment.insert("XDG_DATA_HOME", desktop.filePath("share"));
    environment.insert("XDG_DATA_DIRS", desktop.filePath("none"));
    environment.insert("XDG_CONFIG_HOME", desktop.filePath("config"));
    environment.insert("XDG_CONFIG_DIRS", desktop.filePath("none"));
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        environment.remove(name);
    const auto defaultFor = [&](const QString &type) {
        return run("xdg-mime", {"query", "default", type}, environment).out.trimmed();
    };
    EXPECT_EQ(defaultFor("x-scheme-handler/pondry").toStdString(), "pondry.desktop");
    EXPECT_EQ(defaultFor("inode/directory").toStdString(), "") << "the share helper must not take over opening folders";

    const QByteArray cache = [&] {
        QFile file(applications + "/mimeinfo.cache");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_TRUE(cache.contains("text/plain=pondry-share.desktop;")) << cache.toStdString();
    EXPECT_TRUE(cache.contains("application/octet-stream=pondry-share.desktop;")) << cache.toStdString();
}

} // namespace
