// `cmake --install` into a staging root: what lands where, and what the desktop makes of the
// installed entries.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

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
        "usr/share/icons/hicolor/scalable/status/pondry-status.svg",
        "usr/share/icons/hicolor/symbolic/apps/pondry-status-symbolic.svg",
        "usr/share/kio/servicemenus/pondry-add-to-shelf.desktop",
        "usr/share/lintian/overrides/pondry",
        "usr/share/man/man1/pondry-share.1.gz",
        "usr/share/man/man1/pondry-widget.1.gz",
        "usr/share/man/man1/pondry.1.gz",
        "usr/share/metainfo/org.pondry.Pondry.metainfo.xml",
        "usr/share/nemo/actions/pondry.nemo_action",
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

    // Bus activation starts the installed program.
    EXPECT_EQ(read("usr/share/dbus-1/services/org.pondry.Pondry.service"),
              "[D-BUS Service]\nName=org.pondry.Pondry\nExec=/usr/bin/pondry\n");
    const Ran metainfo = run("appstreamcli", {"validate", "--no-net", staged("usr/share/metainfo/org.pondry.Pondry.metainfo.xml")},
                             environment);
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out.toStdString() << metainfo.err.toStdString();
    EXPECT_TRUE(read("usr/share/doc/pondry/copyright").contains("The Pondry developers"));
    EXPECT_EQ(run("gzip", {"-t", staged("usr/share/doc/pondry/changelog.gz")}, environment).exitCode, 0);
}

// The tray item names its own glyph, in one ink, and the installed tree must give a panel that
// glyph: the icon theme's lookup (Qt's, as a KDE panel does; the symbolic one as GTK panels ask
// for it) finds both names in the hicolor directories they are listed under, GTK's cache tool
// takes the tree, and each draws a single ink on a transparent ground, unlike the colour tile.
TEST_F(InstallTest, TheIconThemeFindsTheTrayGlyphInOneInk)
{
    ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
    const QString system = QStringLiteral("/usr/share/icons/hicolor/index.theme");
    ASSERT_TRUE(QFile::exists(system)) << "the hicolor icon theme is not installed";
    // The theme's index as the desktop has it, in a copy of the installed tree.
    QTemporaryDir icons;
    const QString hicolor = icons.filePath("hicolor");
    QDirIterator it(staged("usr/share/icons/hicolor"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = hicolor + '/' + QDir(staged("usr/share/icons/hicolor")).relativeFilePath(file);
        QDir().mkpath(QFileInfo(copy).path());
        ASSERT_TRUE(QFile::copy(file, copy));
    }
    ASSERT_TRUE(QFile::copy(system, hicolor + "/index.theme"));
    const Ran cache = run("gtk-update-icon-cache", {"--force", hicolor},
                          QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(cache.exitCode, 0) << cache.err.toStdString();
    const Ran valid = run("gtk-update-icon-cache", {"--validate", hicolor}, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(valid.exitCode, 0) << valid.err.toStdString();

    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    // One ink: every visible pixel within a few steps of the same colour.
    const auto inks = [](const QImage &image) {
        QSet<QRgb> colours;
        int visible = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = QColor::fromRgba(image.pixel(x, y));
                if (pixel.alpha() < 128)
                    continue;
                ++visible;
                colours.insert(qRgb(pixel.red() / 16, pixel.green() / 16, pixel.blue() / 16));
            }
        }
        return std::pair(visible, int(colours.size()));
    };
    for (const QString name : {"pondry-status", "pondry-status-symbolic"}) {
        EXPECT_TRUE(QIcon::hasThemeIcon(name)) << name.toStdString();
        // GTK panels load an icon through the image loader GIO names for the file's first bytes,
        // as asked here: a file not taken for an SVG there is not drawn, and the panel falls back
        // to the pixmaps the item sends.
        QFile file(hicolor + (name.endsWith("-symbolic") ? "/symbolic/apps/" : "/scalable/status/") + name + ".svg");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        gchar *type = g_content_type_guess(nullptr, reinterpret_cast<const guchar *>(bytes.constData()),
                                           gsize(bytes.size()), nullptr);
        EXPECT_STREQ(type, "image/svg+xml") << name.toStdString();
        g_free(type);
        for (const int size : {16, 22, 24}) {
            const QImage drawn = QIcon::fromTheme(name).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(drawn.size(), QSize(size, size)) << name.toStdString();
            const auto [visible, colours] = inks(drawn);
            EXPECT_GT(visible, size * size / 8) << name.toStdString() << " at " << size;
            EXPECT_LE(colours, 2) << name.toStdString() << " at " << size << " px draws more than one ink";
            EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << name.toStdString() << ": not on a transparent ground";
        }
    }
    EXPECT_GT(inks(QIcon::fromTheme("pondry").pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32)).second, 2) << "the program's own icon is the colour tile, which the tray must not name";
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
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
        // The page names the login switch as Settings shows it.
        if (program == QLatin1String("pondry"))
            EXPECT_TRUE(manual.contains(QStringLiteral("\"Launch at login\" is on"))) << "the login switch is misnamed";
    }
}

// Each page reads whole in an 80-column terminal (man formats for 78): no line wider than the
// page, an example's lines that are set as written among them; and in each synopsis no option
// split by a hyphenation, no line spread out by justification.
TEST_F(InstallTest, EveryPageFitsAnEightyColumnTerminal)
{
    ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
    for (const QString program : {"pondry", "pondry-share", "pondry-widget"}) {
        QProcess unzip;
        QProcess groff;
        unzip.setStandardOutputProcess(&groff);
        unzip.start("gzip", {"-dc", staged("usr/share/man/man1/" + program + ".1.gz")});
        // As man-db calls it at MANWIDTH=80, without bold, underline or colour.
        groff.start("groff", {"-Tutf8", "-man", "-rLL=78n", "-P-cbou"});
        ASSERT_TRUE(unzip.waitForFinished(60000) && groff.waitForFinished(60000)) << program.toStdString();
        ASSERT_EQ(groff.exitCode(), 0) << groff.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(groff.readAllStandardOutput()).split('\n');
        for (const QString &line : lines)
            EXPECT_LE(line.size(), 78) << program.toStdString() << ": " << line.toStdString();
        const qsizetype from = lines.indexOf("SYNOPSIS");
        const qsizetype to = lines.indexOf("DESCRIPTION");
        ASSERT_TRUE(from >= 0 && to > from) << program.toStdString();
        for (qsizetype i = from + 1; i < to; ++i) {
            const QString &line = lines.at(i);
            EXPECT_FALSE(line.endsWith(QChar(0x2010)) || line.endsWith('-')) << program.toStdString() << ": " << line.toStdString();
            EXPECT_FALSE(line.trimmed().contains("  ")) << program.toStdString() << ": " << line.toStdString();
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

// A file manager's entry counts only when that file manager's own loader takes it: Thunar's
// Send To entries go through GIO's GDesktopAppInfo, Nemo's actions and Dolphin's service menus
// through key files read by the rules of each. The share helper must be found on PATH (GIO
// refuses an entry whose program it cannot find) and must receive the selected files as they are.
class FileManagerEntryTest : public InstallTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(installed->exitCode, 0) << installed->err.toStdString();
        ASSERT_TRUE(bin.isValid());
        // A stand-in that writes each argument it got on a line of its own.
        log = bin.filePath("arguments.log");
        QFile helper(bin.filePath("pondry-share"));
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        helper.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >\"" + log.toUtf8() + ".part\" && mv \"" + log.toUtf8()
                     + ".part\" \"" + log.toUtf8() + "\"\n");
        helper.close();
        helper.setPermissions(helper.permissions() | QFileDevice::ExeOwner);
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    // The arguments a launch handed to the stand-in, once it has written them.
    QStringList launchedWith() const
    {
        for (int i = 0; i < 600 && !QFileInfo::exists(log); ++i)
            QThread::msleep(100);
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    struct KeyFile
    {
        GKeyFile *file = g_key_file_new();
        ~KeyFile() { g_key_file_free(file); }
        QString string(const char *group, const char *key) const
        {
            gchar *value = g_key_file_get_string(file, group, key, nullptr);
            const QString result = value ? QString::fromUtf8(value) : QString();
            g_free(value);
            return result;
        }
        QStringList list(const char *group, const char *key) const
        {
            gsize length = 0;
            gchar **values = g_key_file_get_string_list(file, group, key, &length, nullptr);
            QStringList result;
            for (gsize i = 0; i < length; ++i)
                result.append(QString::fromUtf8(values[i]));
            g_strfreev(values);
            return result;
        }
    };
    static bool load(KeyFile &keys, const QString &relative)
    {
        GError *error = nullptr;
        const bool loaded = g_key_file_load_from_file(keys.file, QFile::encodeName(staged(relative)).constData(),
                                                      G_KEY_FILE_NONE, &error);
        if (error) {
            ADD_FAILURE() << relative.toStdString() << ": " << error->message;
            g_error_free(error);
        }
        return loaded;
    }
    // The program of an Exec line as the file manager runs it: the first word, found on PATH.
    static QString programOf(const QString &exec)
    {
        gchar **argv = nullptr;
        if (!g_shell_parse_argv(exec.toUtf8().constData(), nullptr, &argv, nullptr))
            return {};
        gchar *found = g_find_program_in_path(argv[0]);
        const QString result = found ? QString::fromUtf8(found) : QString();
        g_free(found);
        g_strfreev(argv);
        return result;
    }

    QTemporaryDir bin;
    QTemporaryDir selected;
    QString log;
    QByteArray savedPath;
};

TEST_F(FileManagerEntryTest, ThunarsSendToLoadsTheEntryThroughGioAndHandsOverEverySelectedFile)
{
    const QByteArray entry = QFile::encodeName(staged("usr/share/Thunar/sendto/pondry-share.desktop"));
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(entry.constData());
    ASSERT_NE(info, nullptr) << "GIO refuses the Send To entry:\n" << read("usr/share/Thunar/sendto/pondry-share.desktop").toStdString();
    GAppInfo *app = G_APP_INFO(info);
    EXPECT_STREQ(g_app_info_get_name(app), "Add to a Pondry Shelf");
    EXPECT_STREQ(g_app_info_get_executable(app), "pondry-share");
    gchar *icon = g_icon_to_string(g_app_info_get_icon(app));
    EXPECT_STREQ(icon, "pondry");
    g_free(icon);
    // No type list: Thunar offers it for every file, and for several at once.
    EXPECT_EQ(g_app_info_get_supported_types(app), nullptr);
    EXPECT_TRUE(g_app_info_supports_files(app));

    // Names that a shell or the entry's field codes would take apart.
    const QStringList names{"plain.txt", "two words.txt", "-starts-with-a-dash", "100%.txt", "quote'and\"dollar$.txt"};
    GList *files = nullptr;
    QStringList paths;
    for (const QString &name : names) {
        QFile file(selected.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        paths.append(file.fileName());
        files = g_list_append(files, g_file_new_for_path(QFile::encodeName(file.fileName()).constData()));
    }
    GError *error = nullptr;
    const bool launched = g_app_info_launch(app, files, nullptr, &error);
    g_list_free_full(files, g_object_unref);
    ASSERT_TRUE(launched) << (error ? error->message : "");
    EXPECT_EQ(launchedWith(), QStringList{"--"} + paths);
    g_object_unref(info);
}

TEST_F(FileManagerEntryTest, NemoFindsEveryKeyItsActionsNeed)
{
    KeyFile action;
    ASSERT_TRUE(load(action, "usr/share/nemo/actions/pondry.nemo_action"));
    const char *group = "Nemo Action";
    ASSERT_TRUE(g_key_file_has_group(action.file, group));
    EXPECT_EQ(action.string(group, "Name"), "Add to a Pondry Shelf");
    EXPECT_EQ(action.string(group, "Icon-Name"), "pondry");
    // Absent means active; anything but false keeps it.
    EXPECT_NE(action.string(group, "Active").toLower(), "false");
    // One of Nemo's selection words, or a count.
    static const QRegularExpression selection(QStringLiteral("^(s|m|any|none|notnone|\\d+)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(selection.match(action.string(group, "Selection")).hasMatch()) << action.string(group, "Selection").toStdString();
    // Nemo drops an action that names neither extensions nor MIME types; "any" covers folders too.
    const QStringList extensions = action.list(group, "Extensions");
    EXPECT_TRUE(extensions.contains("any")) << extensions.join(';').toStdString();
    const QString quote = action.string(group, "Quote");
    EXPECT_TRUE(quote.isEmpty() || QStringList({"single", "double", "backtick"}).contains(quote)) << quote.toStdString();
    const QString exec = action.string(group, "Exec");
    EXPECT_EQ(exec, "pondry-share -- %F");
    EXPECT_EQ(programOf(exec), bin.filePath("pondry-share"));
}

TEST_F(FileManagerEntryTest, DolphinFindsAServiceMenuWithItsActionForEveryFile)
{
    const QString relative = "usr/share/kio/servicemenus/pondry-add-to-shelf.desktop";
    KeyFile menu;
    ASSERT_TRUE(load(menu, relative));
    const char *entry = "Desktop Entry";
    EXPECT_EQ(menu.string(entry, "Type"), "Service");
    // KDE Frameworks 5 matches service menus by their service type, 6 by MimeType alone.
    EXPECT_TRUE(menu.list(entry, "X-KDE-ServiceTypes").contains("KonqPopupMenu/Plugin"));
    EXPECT_TRUE(menu.list(entry, "MimeType").contains("all/all"));
    const QStringList actions = menu.list(entry, "Actions");
    ASSERT_EQ(actions, QStringList{"AddToPondryShelf"});
    const QByteArray group = "Desktop Action " + actions.first().toUtf8();
    ASSERT_TRUE(g_key_file_has_group(menu.file, group.constData()));
    EXPECT_EQ(menu.string(group.constData(), "Name"), "Add to a Pondry Shelf");
    EXPECT_EQ(menu.string(group.constData(), "Icon"), "pondry");
    const QString exec = menu.string(group.constData(), "Exec");
    EXPECT_EQ(exec, "pondry-share -- %F");
    EXPECT_EQ(programOf(exec), bin.filePath("pondry-share"));
    // Dolphin runs a service menu outside the system's data folders only when it is executable;
    // ours is installed into the system's own (owned by root in the package).
    EXPECT_EQ(QFileInfo(staged(relative)).path(), staged("usr/share/kio/servicemenus"));
    EXPECT_TRUE(QFileInfo(staged(relative)).permissions().testFlag(QFileDevice::ReadOther));
}

} // namespace
