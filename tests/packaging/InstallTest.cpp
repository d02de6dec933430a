// `cmake --install` into a staging root: what lands where, and what the desktop makes of the
// installed entries.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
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

TEST_F(InstallTest, TheProgramsEntriesAndIconsLandInTheirXdgPlaces)
{
    ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
    QStringList files;
    QDirIterator it(stage->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(stage->path()).relativeFilePath(it.next()));
    files.sort();
    QStringList expected{
        "usr/bin/pondry",
        "usr/bin/pondry-share",
        "usr/bin/pondry-widget",
        "usr/share/Thunar/sendto/pondry-share.desktop",
        "usr/share/applications/org.pondry.Pondry.desktop",
        "usr/share/applications/pondry-share.desktop",
        "usr/share/applications/pondry-widget.desktop",
        "usr/share/dbus-1/services/org.pondry.Pondry.service",
        "usr/share/doc/pondry/changelog.gz",
        "usr/share/doc/pondry/copyright",
        "usr/share/icons/hicolor/scalable/apps/pondry.svg",
        "usr/share/kio/servicemenus/pondry-add-to-shelf.desktop",
        "usr/share/lintian/overrides/pondry",
        "usr/share/man/man1/pondry-share.1.gz",
        "usr/share/man/man1/pondry-widget.1.gz",
        "usr/share/man/man1/pondry.1.gz",
        "usr/share/metainfo/org.pondry.Pondry.metainfo.xml",
        "usr/share/nemo/actions/pondry.nemo_action",
        "usr/share/pondry/pondry-autostart.desktop",
    };
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected.append(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/pondry.png").arg(size));
    expected.sort();
    EXPECT_EQ(files, expected) << "no mimeinfo.cache in a staging root, and no system-wide autostart entry";
    for (const char *program : {"usr/bin/pondry", "usr/bin/pondry-share", "usr/bin/pondry-widget"})
        EXPECT_TRUE(QFileInfo(staged(program)).isExecutable()) << program;
    for (const int size : {16, 48, 256})
        EXPECT_EQ(QImage(staged(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/pondry.png").arg(size))).size(),
                  QSize(size, size));

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList entries{"org.pondry.Pondry.desktop", "pondry-share.desktop", "pondry-widget.desktop"};
    for (const QString &entry : entries) {
        const Ran valid = run("desktop-file-validate", {staged("usr/share/applications/" + entry)}, environment);
        EXPECT_EQ(valid.exitCode, 0) << entry.toStdString() << ": " << valid.out.toStdString();
        EXPECT_TRUE(read("usr/share/applications/" + entry).contains("Icon=pondry\n"));
    }
    const QByteArray program = read("usr/share/applications/org.pondry.Pondry.desktop");
    EXPECT_TRUE(program.contains("\nKeywords=")) << program.toStdString();
    EXPECT_FALSE(program.contains("DBusActivatable")) << "the entry starts the program itself";
    EXPECT_TRUE(program.contains("\nExec=pondry --add %F\n"));
    EXPECT_TRUE(read("usr/share/pondry/pondry-autostart.desktop").contains("Exec=pondry\n"));

    // Bus activation starts the installed program.
    EXPECT_EQ(read("usr/share/dbus-1/services/org.pondry.Pondry.service"),
              "[D-BUS Service]\nName=org.pondry.Pondry\nExec=/usr/bin/pondry\n");
    const Ran metainfo = run("appstreamcli", {"validate", "--no-net", staged("usr/share/metainfo/org.pondry.Pondry.metainfo.xml")},
                             environment);
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out.toStdString() << metainfo.err.toStdString();
    EXPECT_TRUE(read("usr/share/doc/pondry/copyright").contains("The Pondry developers"));
    EXPECT_EQ(run("gzip", {"-t", staged("usr/share/doc/pondry/changelog.gz")}, environment).exitCode, 0);
}

// A man page for each program that names every option its --help prints, and --version on all
// three, which (like --help) needs no display.
TEST_F(InstallTest, EveryProgramHasAVersionAndAManPageListingEveryOptionOfItsHelp)
{
    ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        headless.remove(QString::fromLatin1(name));
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)"));
    for (const QString program : {"pondry", "pondry-share", "pondry-widget"}) {
        const QString path = staged("usr/bin/" + program);
        const Ran version = run(path, {"--version"}, headless);
        EXPECT_EQ(version.exitCode, 0) << program.toStdString() << version.err.toStdString();
        EXPECT_EQ(version.out.trimmed().toStdString(), (program + " " + PONDRY_VERSION).toStdString());

        const Ran help = run(path, {"--help"}, headless);
        EXPECT_EQ(help.exitCode, 0) << program.toStdString() << help.err.toStdString();
        const Ran page = run("gzip", {"-dc", staged("usr/share/man/man1/" + program + ".1.gz")}, headless);
        ASSERT_EQ(page.exitCode, 0) << program.toStdString();
        // roff writes a hyphen as "\-".
        const QString manual = QString(page.out).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        QStringList options;
        for (auto match = option.globalMatch(help.out); match.hasNext();)
            options.append(match.next().captured(1));
        options.removeDuplicates();
        EXPECT_GE(options.size(), 3) << program.toStdString() << ": " << help.out.toStdString();
        for (const QString &name : options) {
                    const QRegularExpression inPage(QStringLiteral("(?<![\\w-])%1(?![\\w-])").arg(QRegularExpression::escape(name)));
            EXPECT_TRUE(manual.contains(inPage)) << program.toStdString() << " man page lacks " << name.toStdString();
        }
    }
}

// A package never carries the alert-answering and loopback hooks of the end-to-end tests: the
// binary of a build without them has no trace of them, and packing a build with them fails.
TEST_F(InstallTest, TestHooksNeverReachAPackage)
{
    ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
    QFile binary(staged("usr/bin/pondry"));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    const QByteArray bytes = binary.readAll();
    const bool hooks = bytes.contains("PONDRY_ALERT_LOG") || bytes.contains("PONDRY_LINK_LOOPBACK_BEACON");
#ifdef PONDRY_TEST_HOOKS
    EXPECT_TRUE(hooks) << "this build has the hooks, and the check must see them";
    QTemporaryDir out;
    const Ran pack = run(QStringLiteral(CPACK_COMMAND),
                         {"--config", QStringLiteral(PONDRY_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path()},
                         QProcessEnvironment::systemEnvironment());
    EXPECT_NE(pack.exitCode, 0) << pack.out.toStdString();
    EXPECT_TRUE((pack.out + pack.err).contains("test hooks")) << pack.out.toStdString() << pack.err.toStdString();
    EXPECT_TRUE(QDir(out.path()).entryList({"*.deb"}, QDir::Files).isEmpty());
#else
    EXPECT_FALSE(hooks);
#endif
}

// Installing must not change which program opens anyone's files: the share helper is never a
// launcher with file types, so it can never become a default opener.
TEST_F(InstallTest, TheDesktopFindsTheSchemeHandlerAndNoDefaultOpenerChanges)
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

    // No desktop's own choices and no user's: the generic XDG lookup.
    environment.insert("XDG_DATA_HOME", desktop.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", desktop.filePath("config"));
    environment.insert("XDG_CONFIG_DIRS", desktop.filePath("none"));
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        environment.remove(name);
    const auto defaults = [&](const QString &dataDirs, const QString &type) {
        QProcessEnvironment withDirs = environment;
        withDirs.insert("XDG_DATA_DIRS", dataDirs);
        return (run("xdg-mime", {"query", "default", type}, withDirs).out.trimmed() + "\n--- gio mime:\n"
                + run("gio", {"mime", type}, withDirs).out.trimmed())
            .toStdString();
    };

    const QString system = QStringLiteral("/usr/local/share:/usr/share");
    const QString ours = desktop.filePath("share");
    const auto defaultOpener = [&](const QString &dataDirs, const QString &type) {
        return defaults(dataDirs, type).substr(0, defaults(dataDirs, type).find('\n'));
    };
    EXPECT_EQ(defaultOpener(ours, "x-scheme-handler/pondry"), "org.pondry.Pondry.desktop");
    for (const QString type : {"text/plain", "application/octet-stream", "inode/directory", "image/png"}) {
        EXPECT_EQ(defaultOpener(ours, type), "") << type.toStdString();
        EXPECT_EQ(defaults(ours + ':' + system, type), defaults(system, type)) << type.toStdString();
    }
    const QByteArray cache = [&] {
        QFile file(applications + "/mimeinfo.cache");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_FALSE(cache.contains("pondry-share")) << cache.toStdString();
}

// Dolphin, Thunar and Nemo each offer the share helper from their own menus, for any file.
TEST_F(InstallTest, FileManagersOfferTheShareHelperFromTheirOwnMenus)
{
    ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
    const QByteArray dolphin = read("usr/share/kio/servicemenus/pondry-add-to-shelf.desktop");
    EXPECT_TRUE(dolphin.contains("Type=Service\n")) << dolphin.toStdString();
    EXPECT_TRUE(dolphin.contains("MimeType=all/all;\n"));
    EXPECT_TRUE(dolphin.contains("Exec=pondry-share -- %F\n"));
    const QByteArray thunar = read("usr/share/Thunar/sendto/pondry-share.desktop");
    EXPECT_TRUE(thunar.contains("Type=X-Thunar-Sendto\n")) << thunar.toStdString();
    EXPECT_TRUE(thunar.contains("Exec=pondry-share -- %F\n"));
    const QByteArray nemo = read("usr/share/nemo/actions/pondry.nemo_action");
    EXPECT_TRUE(nemo.startsWith("[Nemo Action]\n")) << nemo.toStdString();
    EXPECT_TRUE(nemo.contains("Exec=pondry-share -- %F\n"));
    EXPECT_TRUE(nemo.contains("Selection=notnone\n"));
    for (const QByteArray &entry : {dolphin, thunar, nemo})
        EXPECT_TRUE(entry.contains("Name=Add to a Pondry Shelf\n"));
    EXPECT_FALSE(read("usr/share/applications/pondry-share.desktop").contains("MimeType="));
}

} // namespace
