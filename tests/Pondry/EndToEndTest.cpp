// The real pondry program, started under the test's X server and session bus, each test with
// its own data, config and alert-log folders.

#include "support/PrivateMounts.h"
#include "support/RunningPondry.h"
#include "support/TrayHost.h"
#include "support/XDoTool.h"
#include "support/XEmbedTray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

using namespace pondry;
using test::RunningPondry;
using test::TrayHost;
using test::XEmbedTray;
using Outcome = RunningPondry::Outcome;

// Each test starts as a first launch: no settings file.
// How long Pondry waits for a tray before it says there is none.
constexpr int trayGraceMs = 5000;

class EndToEndTest : public ::testing::Test
{
protected:
    QString dataPath() const { return m_pondry.dataPath(); }
    QString data(const QString &name) const { return m_pondry.dataPath(name); }
    QByteArray read(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString &path, const QByteArray &bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QDBusConnection bus() const { return m_pondry.bus(); }
    bool nameOwned() const { return m_pondry.nameOwned(); }
    Outcome pondry(const QStringList &arguments) { return m_pondry.pondry(arguments); }

    RunningPondry m_pondry{QByteArray()};
};

TEST_F(EndToEndTest, ALaterStartHandsItsRequestToTheRunningOneAndExitsZero)
{
    ASSERT_TRUE(m_pondry.start());
    const Outcome url = pondry({"pondry://settings"});
    EXPECT_EQ(url.exitCode, 0) << url.err.data();
    const Outcome reopen = pondry({});
    EXPECT_EQ(reopen.exitCode, 0) << reopen.err.data();

    // The running instance's answer comes back, naming the path it could not take.
    const Outcome add = pondry({"--add", "/no/such/file"});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_EQ(add.err, "pondry: Nothing can go on a shelf: “/no/such/file” is not an existing file or folder named "
                       "by its full path.\n");

    EXPECT_EQ(m_pondry.process()->state(), QProcess::Running);
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_FALSE(nameOwned());
}

// Visible top-level windows with exactly this title, as the X server has them.
QStringList windowsTitled(const QString &title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    search.waitForFinished(10000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST_F(EndToEndTest, TheSettingsWindowOpensOnceHoweverOftenItIsAsked)
{
    ASSERT_TRUE(m_pondry.start());
    for (int i = 0; i < 3; ++i) {
        const Outcome open = pondry({"pondry://settings"});
        EXPECT_EQ(open.exitCode, 0) << open.err.data();
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return !windowsTitled("Pondry Settings").isEmpty(); }, 10000));
    // Every request has been answered, so every window it could make has been mapped.
    EXPECT_EQ(windowsTitled("Pondry Settings").size(), 1);
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(EndToEndTest, QuitWritesTheThreeStoresBeforeItAnswers)
{
    ASSERT_TRUE(m_pondry.start());
    for (const char *name : {"settings.json", "history.json"})
        QFile::remove(data(QString::fromLatin1(name)));
    const Outcome quit = pondry({"--quit"});
    ASSERT_EQ(quit.exitCode, 0) << quit.err.data();
    // Checked before waiting for the process: the answer means saved.
    EXPECT_TRUE(QFile::exists(data("settings.json")));
    EXPECT_TRUE(QFile::exists(data("shelves.json")));
    EXPECT_TRUE(QFile::exists(data("history.json")));
    EXPECT_TRUE(m_pondry.process()->waitForFinished(15000));
    EXPECT_EQ(QJsonDocument::fromJson(read(data("history.json"))).object().value("records").toArray().size(), 0);
}

// The library is read on a thread of its own while the application object is made. Held back
// until that read is done, the application object must still belong to the main thread: Qt
// takes the first thread that asks for the one it runs on.
TEST(StartUpEndToEndTest, TheApplicationBelongsToTheMainThreadHoweverFarTheLibraryReadGot)
{
#ifndef PONDRY_TEST_HOOKS
    GTEST_SKIP() << "needs the program's test hooks";
#endif
    RunningPondry pondry;
    ASSERT_TRUE(pondry.start());
    ASSERT_TRUE(pondry.quit());
    ASSERT_TRUE(QFile::exists(pondry.dataPath(QStringLiteral("shelves.json"))));
    pondry.environment().insert(QStringLiteral("PONDRY_TEST_LATE_APPLICATION"), QStringLiteral("1"));
    ASSERT_TRUE(pondry.start());
    ASSERT_TRUE(pondry.quit());
    const QByteArray errors = pondry.process()->readAllStandardError();
    EXPECT_FALSE(errors.contains("main() thread")) << errors.data();
}

TEST_F(EndToEndTest, RequestsThatDoNothingSayWhyAndFail)
{
    ASSERT_TRUE(m_pondry.start());
    const Outcome file = pondry({"/etc/hostname"});
    EXPECT_EQ(file.exitCode, 2);
    EXPECT_TRUE(file.err.contains("“/etc/hostname” is not a pondry:// URL")) << file.err.data();

    const Outcome url = pondry({"pondry://shelf/add?path=/etc/hostname"});
    EXPECT_EQ(url.exitCode, 1);
    EXPECT_TRUE(url.err.contains("names no file")) << url.err.data();

    // A name that is not UTF-8 cannot travel as text: it is named, escaped, not turned into
    // another name. (The shell passes the bytes; a QProcess argument could not.)
    QProcess shell;
    shell.setProcessEnvironment(m_pondry.environment());
    shell.start(QStringLiteral("/bin/sh"), {"-c", "exec \"$0\" --add \"$(printf '/tmp/caf\\351.txt')\"",
                                            QStringLiteral(PONDRY_EXECUTABLE)});
    ASSERT_TRUE(shell.waitForFinished(30000));
    EXPECT_NE(shell.exitCode(), 0);
    EXPECT_EQ(shell.readAllStandardError(),
              "pondry: “/tmp/caf\\xe9.txt” can't be added: its name is not valid UTF-8.\nTry \"pondry --help\".\n");
    ASSERT_TRUE(m_pondry.quit());
}

// A "#" written raw in a file URL would make the URL name the folder before it: the request is
// refused, naming the fragment, and nothing goes on a shelf. A file URL of "localhost" names
// the file, as it does when pasted.
TEST_F(EndToEndTest, AFileUrlIsTakenAsAPasteTakesItAndOneWithAFragmentIsRefused)
{
    m_pondry.writeSettings(RunningPondry::returningUser());
    const QString file = m_pondry.write("docs/#1 notes.txt", "x");
    const QString docs = QFileInfo(file).absolutePath();
    ASSERT_TRUE(m_pondry.start());

    const Outcome refused = pondry({"--add", QStringLiteral("file://") + docs + QStringLiteral("/#1 notes.txt")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("can't be added: a file URL has no fragment (“#1 notes.txt”)")) << refused.err.data();
    const Outcome empty = pondry({"--take-files-from-shelf"});
    EXPECT_EQ(empty.exitCode, 1) << "something went on a shelf: " << empty.out.data();

    const QString local = QStringLiteral("file://localhost")
                          + QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded(QUrl::RemoveScheme)).mid(2);
    const Outcome added = pondry({"--add", local});
    EXPECT_EQ(added.exitCode, 0) << added.err.data();
    const Outcome taken = pondry({"--take-files-from-shelf"});
    EXPECT_EQ(QString::fromUtf8(taken.out), file + "\n") << taken.err.data();
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(EndToEndTest, AnActionWithNoPondryRunningStartsItAndReturnsItsAnswer)
{
    ASSERT_FALSE(nameOwned());
    const Outcome take = pondry({"--take-files-from-shelf"});
    EXPECT_EQ(take.exitCode, 1) << "it answers instead of becoming the tray program";
    EXPECT_EQ(take.err, "pondry: There is no visible shelf.\n");
    ASSERT_TRUE(nameOwned()) << "the tray program runs on as a process of its own";

    // It answers later starts, and goes on quit.
    const Outcome settings = pondry({"pondry://settings"});
    EXPECT_EQ(settings.exitCode, 0) << settings.err.data();
    const Outcome quit = pondry({"--quit"});
    EXPECT_EQ(quit.exitCode, 0) << quit.err.data();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !nameOwned(); }, 15000));
}

TEST_F(EndToEndTest, AFirstLaunchAnswersWhileTheLoginQuestionShows)
{
    // No alert hook: the question is a real message box, and nobody answers it.
    m_pondry.environment().remove("PONDRY_ALERT_LOG");
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(QTest::qWaitFor([] { return !windowsTitled("Pondry").isEmpty(); }, 15000))
        << "the question shows";
    const auto settings = [this] { return QJsonDocument::fromJson(read(data("settings.json"))).object(); };
    // Saved after the store's short delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings().value("askedLaunchAtLogin").toBool(); }, 10000));
    EXPECT_FALSE(settings().value("launchAtLogin").toBool()) << "not answered yet";

    const Outcome open = pondry({"pondry://settings"});
    EXPECT_EQ(open.exitCode, 0) << open.err.data();
    EXPECT_TRUE(QTest::qWaitFor([] { return !windowsTitled("Pondry Settings").isEmpty(); }, 10000));
    EXPECT_FALSE(windowsTitled("Pondry").isEmpty()) << "the question still waits for its answer";
    ASSERT_TRUE(m_pondry.quit());
}

// The program looks up its window icon in the icon theme at start; the symbols on its windows
// must still come from the theme that draws them (they were blank when that lookup came first).
TEST_F(EndToEndTest, TheWindowsSymbolsDrawInTheRunningProgram)
{
    ASSERT_TRUE(m_pondry.start());
    for (const char *symbol : {"arrow.left.and.right", "link", "list.clipboard", "xmark.circle", "gearshape"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.pondry.Pondry"), QStringLiteral("/org/pondry/Pondry/TestHooks"),
            QStringLiteral("org.pondry.Pondry.TestHooks"), QStringLiteral("SymbolDrawn"));
        call << QString::fromLatin1(symbol) << 26;
        const QDBusReply<bool> drawn = bus().call(call, QDBus::Block, 5000);
        ASSERT_TRUE(drawn.isValid()) << qPrintable(drawn.error().message());
        EXPECT_TRUE(drawn.value()) << symbol;
    }
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(EndToEndTest, TheExampleScriptIsInstalledAtLaunch)
{
    ASSERT_TRUE(m_pondry.start());
    // The data folder was moved, and the scripts with it.
    QFile example(data("Scripts/Duplicate Files.sh"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    EXPECT_TRUE(example.readAll().startsWith("#!/bin/sh\n"));
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(EndToEndTest, ShelvesLeftOpenMoveToTheRecentListAtLaunchAndTheWidgetFollows)
{
    const QString id = QStringLiteral("6F1B0C6E-3E8A-4C43-9C1E-7A6C2B7D9E01");
    const QString empty = QStringLiteral("0D4F5B1A-2C3D-4E5F-8091-A2B3C4D5E6F7");
    const QByteArray shelves = QStringLiteral(R"({"open": [
        {"id": "%1", "customName": "Work", "isPinned": false, "sort": "dateAdded",
         "createdAt": "2026-01-02T03:04:05Z", "isRetracted": false, "keepInOwnSpace": false,
         "alwaysShowIndicator": false, "items": [{"id": "11111111-2222-3333-4444-555555555555",
         "url": "file:///tmp/report.pdf", "addedAt": "2026-01-02T03:04:05Z", "origin": "file"}]},
        {"id": "%2", "isPinned": false, "sort": "dateAdded", "createdAt": "2026-01-02T03:04:05Z",
         "isRetracted": false, "keepInOwnSpace": false, "alwaysShowIndicator": false, "items": []}
        ], "recent": []})")
                                   .arg(id, empty)
                                   .toUtf8();
    write(data("shelves.json"), shelves);
    QDir().mkpath(m_pondry.path("xdg-data/pondry-widget"));

    ASSERT_TRUE(m_pondry.start());
    // The snapshot is written off the GUI thread, shortly after the launch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(data("widget.json")); }, 15000));
    const QJsonArray rows = QJsonDocument::fromJson(read(data("widget.json"))).array();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject().value("id").toString(), id);
    EXPECT_EQ(rows[0].toObject().value("name").toString(), "Work");
    EXPECT_EQ(rows[0].toObject().value("count").toInt(), 1);
    ASSERT_TRUE(m_pondry.quit());
    // With PONDRY_DATA_DIR set, nothing is written outside it, even where the widget looks.
    EXPECT_EQ(QDir(m_pondry.path("xdg-data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"pondry-widget"});
    EXPECT_TRUE(QDir(m_pondry.path("xdg-data/pondry-widget")).isEmpty());

    const QJsonObject library = QJsonDocument::fromJson(read(data("shelves.json"))).object();
    EXPECT_TRUE(library.value("open").toArray().isEmpty());
    const QJsonArray recent = library.value("recent").toArray();
    ASSERT_EQ(recent.size(), 1) << "the empty shelf is dropped";
    EXPECT_EQ(recent[0].toObject().value("id").toString(), id);
    EXPECT_TRUE(recent[0].toObject().contains("closedAt"));
}

// A FIFO parked on a shelf (from an older version or a watched folder): showing the shelf asks
// for its thumbnail, and opening a FIFO waits for a writer. That held a pool thread for ever,
// and the quit with it, so the program kept its bus name.
TEST_F(EndToEndTest, AFifoOnAShelfHoldsNeitherTheShelfNorTheQuit)
{
    const QString fifo = m_pondry.path(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray shelves = QStringLiteral(R"({"open": [
        {"id": "6F1B0C6E-3E8A-4C43-9C1E-7A6C2B7D9E01", "isPinned": false, "sort": "dateAdded",
         "createdAt": "2026-01-02T03:04:05Z", "isRetracted": false, "keepInOwnSpace": false,
         "alwaysShowIndicator": false, "items": [{"id": "11111111-2222-3333-4444-555555555555",
         "url": "%1", "addedAt": "2026-01-02T03:04:05Z", "origin": "file"}]}], "recent": []})")
                                   .arg(QString::fromUtf8(QUrl::fromLocalFile(fifo).toEncoded()))
                                   .toUtf8();
    write(data("shelves.json"), shelves);
    m_pondry.writeSettings(RunningPondry::returningUser());
    ASSERT_TRUE(m_pondry.start());
    ASSERT_EQ(pondry({"--bring-back-last-shelf"}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pondry.shelfWindows().size() == 1; }, 10000));
    // The shelf is drawn and its thumbnails asked for.
    QTest::qWait(1000);

    // Nothing ever writes to the FIFO: a thread that waits for a writer holds the quit for
    // good, past any limit the quit is given.
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_FALSE(nameOwned());
}

// The data folder on a full disk: a save used to replace "shelves.json" with an empty file and
// report success, and a quit left "settings.json" empty. Now the files stay whole, the user is
// told, and the change reaches the disk once there is room.
TEST_F(EndToEndTest, AFullDiskLosesNoShelfAndTheChangeIsSavedOnceThereIsRoom)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    test::SmallFileSystem disk(m_pondry.dataPath(), 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    m_pondry.writeSettings(RunningPondry::returningUser());
    const QString first = m_pondry.write(QStringLiteral("files/first.txt"), "first");
    const QString second = m_pondry.write(QStringLiteral("files/second.txt"), "second");
    const auto saved = [&] { return m_pondry.read(QStringLiteral("data/shelves.json")); };
    ASSERT_TRUE(m_pondry.start());
    ASSERT_EQ(pondry({"--put-files-on-shelf", "--new-shelf", first}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved().contains("first.txt"); }, 10000));
    const QByteArray before = saved();

    ASSERT_TRUE(disk.fill());
    ASSERT_EQ(pondry({"--put-files-on-shelf", second}).exitCode, 0);
    const auto told = [&] {
        for (const QJsonObject &alert : m_pondry.alerts()) {
            if (alert.value("message").toString() == QStringLiteral("Pondry could not save “shelves.json”."))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(told, 10000)) << "the failed save reaches the user";
    EXPECT_EQ(saved(), before);

    disk.makeRoom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved().contains("second.txt"); }, 15000))
        << "the change is saved again once there is room, with no further change";

    // Quitting on a full disk leaves every store as it was.
    const QByteArray settings = m_pondry.read(QStringLiteral("data/settings.json"));
    const QByteArray library = saved();
    ASSERT_TRUE(disk.fill());
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(m_pondry.read(QStringLiteral("data/settings.json")), settings);
    EXPECT_EQ(saved(), library);
}

TEST_F(EndToEndTest, AnUnreadableLibraryIsSetAsideAndNeverOverwritten)
{
    const QByteArray garbage = "{\"open\": [{\"id\": \"not a shelf\"}], \"recent\": []}";
    write(data("shelves.json"), garbage);
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(m_pondry.quit());
    const QStringList kept = QDir(dataPath()).entryList({"shelves.json.unreadable-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read(data(kept.first())), garbage);
    EXPECT_TRUE(QJsonDocument::fromJson(read(data("shelves.json"))).object().value("open").isArray());
    // The user heard which file was kept, and under which name.
    bool told = false;
    for (const QJsonObject &alert : m_pondry.alerts()) {
        if (alert.value("message").toString() == "Some of Pondry's data could not be read.")
            told = alert.value("informativeText").toString().contains(kept.first());
    }
    EXPECT_TRUE(told);
}

TEST_F(EndToEndTest, TheFirstLaunchAsksAboutLoginOnce)
{
#ifndef PONDRY_TEST_HOOKS
    GTEST_SKIP() << "answering the question takes the alert hook, which this build leaves out";
#endif
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(m_pondry.quit());
    QList<QJsonObject> asked;
    for (const QJsonObject &alert : m_pondry.alerts()) {
        if (alert.value("message").toString() == "Open Pondry when you log in?")
            asked.append(alert);
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].value("answer").toString(), "Yes (Recommended)");
    const QByteArray entry = read(m_pondry.path("config/autostart/org.pondry.Pondry.desktop"));
    EXPECT_TRUE(entry.contains("Exec=")) << "answering yes writes the autostart entry";
    const QJsonObject settings = QJsonDocument::fromJson(read(data("settings.json"))).object();
    EXPECT_TRUE(settings.value("askedLaunchAtLogin").toBool());
    EXPECT_TRUE(settings.value("launchAtLogin").toBool());

    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(m_pondry.quit());
    int count = 0;
    for (const QJsonObject &alert : m_pondry.alerts())
        count += alert.value("message").toString() == "Open Pondry when you log in?";
    EXPECT_EQ(count, 1);
}

TEST_F(EndToEndTest, TheProgramPutsItsItemInTheTray)
{
    TrayHost tray;
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 10000));
    // The item is registered under a bus name of the program's own (or its connection's name
    // followed by the item's path).
    const QString service = tray.items().first().section(QLatin1Char('/'), 0, 0);
    const uint owner = bus().interface()->servicePid(service).value();
    EXPECT_EQ(qint64(owner), m_pondry.process()->processId());
    ASSERT_TRUE(m_pondry.quit());
}

// The tray item sent only pixmaps; with Pondry installed it is named too, so that a panel can
// draw its theme's version, and the pixmaps still come. The name is the tray glyph's own, found
// in the tree the install rules write: the program's icon is a colour tile that a panel drew in
// full colour among one-ink tray icons.
TEST_F(EndToEndTest, TheTrayItemNamesTheInstalledStatusIcon)
{
    QTemporaryDir stage;
    QProcess install;
    QProcessEnvironment installEnvironment = QProcessEnvironment::systemEnvironment();
    installEnvironment.insert("DESTDIR", stage.path());
    install.setProcessEnvironment(installEnvironment);
    install.start(QStringLiteral(CMAKE_COMMAND), {"--install", QStringLiteral(PONDRY_BUILD_DIR), "--prefix", "/usr"});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    // The hicolor theme's index comes with the desktop, not with Pondry.
    ASSERT_TRUE(QFile::exists("/usr/share/icons/hicolor/index.theme")) << "the hicolor icon theme is not installed";
    m_pondry.environment().insert("XDG_DATA_DIRS", stage.filePath("usr/share") + ":/usr/share");
    m_pondry.writeSettings(RunningPondry::returningUser());
    TrayHost tray;
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 10000));
    const QString item = tray.items().first();
    const QString service = item.section(QLatin1Char('/'), 0, 0);
    const QString path = item.contains(QLatin1Char('/')) ? QLatin1Char('/') + item.section(QLatin1Char('/'), 1)
                                                         : QStringLiteral("/StatusNotifierItem");
    const auto property = [&](const QString &name) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusReply<QDBusVariant> reply = bus().call(get);
        return reply.isValid() ? reply.value().variant() : QVariant();
    };
    // A host may recolour a symbolic icon to its panel's text and cannot be asked whether it
    // does: the item names the symbolic glyph whatever the scheme, its pixmaps in the scheme's ink.
    EXPECT_EQ(property("IconName").toString(), "pondry-status-symbolic");
    const QDBusArgument pixmaps = property("IconPixmap").value<QDBusArgument>();
    int drawn = 0;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray argb;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> argb;
        pixmaps.endStructure();
        drawn += width > 0 && argb.size() == width * height * 4;
    }
    pixmaps.endArray();
    EXPECT_GT(drawn, 0) << "the item sent no pixmaps besides its name";
    ASSERT_TRUE(m_pondry.quit());
}

// The device link's multicast group, as /proc/net/igmp writes it (the address's bytes as a
// little- or big-endian word).
bool isBeaconGroup(const QByteArray &hex)
{
    return hex == "4450FFEF" || hex == "EFFF5044";
}

// The interfaces of the program's network namespace on which it listens for the beacon.
QStringList beaconInterfaces(const QString &pid)
{
    QFile igmp(QStringLiteral("/proc/%1/net/igmp").arg(pid));
    if (!igmp.open(QIODevice::ReadOnly))
        return {};
    QStringList joined;
    QString device;
    for (const QByteArray &line : igmp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (line.startsWith('\t') && !fields.isEmpty() && isBeaconGroup(fields.first()))
            joined.append(device);
        else if (!line.startsWith('\t') && fields.size() > 1 && fields[0] != "Idx")
            device = QString::fromLatin1(fields[1]);
    }
    return joined;
}

// Whether the program holds a UDP socket on `port`: its descriptors' socket numbers against the
// namespace's table of UDP sockets.
bool holdsUdpPort(const QString &pid, quint16 port)
{
    QSet<QString> mine;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.contains(QLatin1String("socket:[")))
            mine.insert(target.section(QLatin1Char('['), 1).chopped(1));
    }
    const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"udp", "udp6"}) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid, QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1].endsWith(local.toLatin1()) && mine.contains(QString::fromLatin1(fields[9])))
                return true;
        }
    }
    return false;
}

QByteArray link(const QByteArray &path)
{
    char target[256];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

QStringList interfacesUpBesidesLoopback()
{
    QStringList up;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {QStringLiteral("(cannot list)")};
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        if ((it->ifa_flags & IFF_UP) && !(it->ifa_flags & IFF_LOOPBACK) && !up.contains(QString::fromLatin1(it->ifa_name)))
            up.append(QString::fromLatin1(it->ifa_name));
    }
    freeifaddrs(list);
    return up;
}

// A test run must never announce anything beyond this machine: the tests run in a network
// namespace with only loopback up, and where they cannot, the programs they start keep their
// discovery to loopback.
TEST_F(EndToEndTest, TheProgramsDiscoveryNeverLeavesLoopback)
{
    m_pondry.writeSettings(RunningPondry::returningUser());
    ASSERT_TRUE(m_pondry.start());
    const QString pid = m_pondry.pid();
    const quint16 port = quint16(m_pondry.environment().value("PONDRY_LINK_LOOPBACK_BEACON", "41746").toUInt());
    ASSERT_TRUE(QTest::qWaitFor([&] { return holdsUdpPort(pid, port); }, 20000))
        << "the device link's discovery did not start";
    // Joining the group follows the bind at once.
    QTest::qWait(200);

    const QStringList joined = beaconInterfaces(pid);
    for (const QString &device : joined)
        EXPECT_EQ(device, "lo") << "the discovery beacon listens, and so announces, on " << qPrintable(device);
    if (qgetenv("PONDRY_TEST_NETNS") == "1") {
        EXPECT_EQ(link("/proc/self/ns/net"), link("/proc/" + pid.toLatin1() + "/ns/net"));
        EXPECT_EQ(interfacesUpBesidesLoopback(), QStringList())
            << "the tests' network namespace has only loopback up";
    } else {
        EXPECT_EQ(joined, QStringList{"lo"});
    }
    ASSERT_TRUE(m_pondry.quit());
}


// At login the tray host often starts after Pondry. Qt chooses its kind of tray icon once, and an
// icon made before the host was there stayed an XEmbed icon nobody could see.
TEST_F(EndToEndTest, ATrayHostThatStartsAfterPondryStillGetsItsItem)
{
    ASSERT_TRUE(m_pondry.start());
    // The login race, as it happens: the desktop's tray host a few seconds late.
    QTest::qWait(5000);
    TrayHost tray;
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 15000)) << "the item never registered";
    const QString service = tray.items().first().section(QLatin1Char('/'), 0, 0);
    EXPECT_EQ(qint64(bus().interface()->servicePid(service).value()), m_pondry.process()->processId());
    ASSERT_TRUE(m_pondry.quit());
}

// With no tray at all nothing of Pondry would be visible once its first windows close: it says
// so, once, and its windows show in the taskbar.
TEST_F(EndToEndTest, WithNoTrayAtAllPondrySaysSoOnce)
{
    m_pondry.writeSettings(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "showInDock": false})");
    ASSERT_TRUE(m_pondry.start());
    const auto told = [&] {
        int count = 0;
        for (const QJsonObject &alert : m_pondry.alerts())
            count += alert.value("message").toString().contains("no system tray");
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return told() > 0; }, 15000));
    // A shelf opened now is listed in the taskbar, although the setting keeps windows out of it.
    EXPECT_EQ(pondry({"--new-shelf"}).exitCode, 0);
    QStringList shelves;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(shelves = m_pondry.shelfWindows()).isEmpty(); }, 10000));
    EXPECT_FALSE(test::runProgram("xprop", {"-id", shelves.first(), "_NET_WM_STATE"}).contains("SKIP_TASKBAR"));
    QTest::qWait(1000);
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(told(), 1);
}

// Whether the window manager keeps this window out of the taskbar.
bool skipsTaskbar(const QString &window)
{
    return test::runProgram("xprop", {"-id", window, "_NET_WM_STATE"}).contains("_NET_WM_STATE_SKIP_TASKBAR");
}

// Pondry's icons in the tray's window, as the X server has them: child windows of Pondry's.
QStringList iconsDockedIn(const XEmbedTray &tray, const RunningPondry &pondry)
{
    QStringList icons;
    const QString tree = test::runProgram("xwininfo", {"-children", "-id", QString::number(tray.window())});
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "), QRegularExpression::MultilineOption);
    for (auto it = child.globalMatch(tree); it.hasNext();) {
        const QString window = it.next().captured(1);
        if (test::runProgram("xprop", {"-id", window, "_NET_WM_PID"}).contains(" = " + pondry.pid()))
            icons.append(window);
    }
    return icons;
}

// How often Pondry said there was no tray, as its alert log has it.
int noTrayNotices(const RunningPondry &pondry)
{
    int count = 0;
    for (const QJsonObject &alert : pondry.alerts())
        count += alert.value("message").toString().contains("no system tray");
    return count;
}

// A tray that speaks only XEmbed and starts after Pondry has given up on a tray: the icon was
// never made, as only a StatusNotifierItem host was watched for after the grace period.
TEST_F(EndToEndTest, AnXEmbedTrayThatStartsAfterPondryGaveUpEmbedsTheIconAndTheWindowsLeaveTheTaskbar)
{
    m_pondry.writeSettings(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "showInDock": false})");
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QJsonObject &alert : m_pondry.alerts()) {
                if (alert.value("message").toString().contains("no system tray"))
                    return true;
            }
            return false;
        },
        15000))
        << "Pondry never said there was no tray";
    EXPECT_EQ(pondry({"--new-shelf"}).exitCode, 0);
    QStringList shelves;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(shelves = m_pondry.shelfWindows()).isEmpty(); }, 10000));
    ASSERT_FALSE(skipsTaskbar(shelves.first())) << "with no tray the shelf belongs in the taskbar";

    // Late by construction: Pondry has already said there is no tray.
    XEmbedTray tray;
    ASSERT_TRUE(tray.started()) << "another tray owns the display's tray selection";
    const auto embedded = [&] { return iconsDockedIn(tray, m_pondry); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !embedded().isEmpty(); }, 15000))
        << "the tray holds no icon of Pondry's (windows that asked to dock: " << tray.docked().size() << ")";
    // A picture of the tray for whoever looks at the run, kept when PONDRY_E2E_FRAMES names a folder.
    if (const QString frames = qEnvironmentVariable("PONDRY_E2E_FRAMES"); !frames.isEmpty()) {
        QTest::qWait(500); // the icon's first paint follows its embedding
        test::runProgram("import", {"-window", QString::number(tray.window()), frames + "/xembed-tray.png"});
    }
    // The setting keeps windows out of the taskbar, now that the tray is there to reach Pondry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return skipsTaskbar(shelves.first()); }, 10000));
    ASSERT_TRUE(m_pondry.quit());
}

// The program's message boxes on the display.
QStringList dialogBoxes(const RunningPondry &pondry)
{
    QStringList shown;
    for (const QString &window : pondry.windows()) {
        if (test::runProgram("xprop", {"-id", window, "_NET_WM_WINDOW_TYPE"}).contains("_NET_WM_WINDOW_TYPE_DIALOG"))
            shown.append(window);
    }
    return shown;
}

// A tray that goes away (its panel stopped) left Pondry with no icon anywhere and its windows
// out of the taskbar. They come back to the taskbar, as at a start with no tray, and leave it
// again when a tray is back and holds the icon; the notice is given once a run.
TEST_F(EndToEndTest, WhileTheXEmbedTrayIsGoneTheWindowsShowInTheTaskbarAndTheIconDocksWhenItIsBack)
{
    m_pondry.writeSettings(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "showInDock": false})");
    std::optional<XEmbedTray> tray(std::in_place);
    ASSERT_TRUE(tray->started()) << "another tray owns the display's tray selection";
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !iconsDockedIn(*tray, m_pondry).isEmpty(); }, 15000))
        << "the icon never docked in the tray";
    EXPECT_EQ(pondry({"--new-shelf"}).exitCode, 0);
    QStringList shelves;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(shelves = m_pondry.shelfWindows()).isEmpty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return skipsTaskbar(shelves.first()); }, 10000))
        << "with a tray and the setting off, the shelf stays out of the taskbar";

    for (int round = 1; round <= 2; ++round) {
        tray.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !skipsTaskbar(shelves.first()); }, trayGraceMs + 10000))
            << "round " << round << ": with the tray gone the shelf stayed out of the taskbar";
        EXPECT_TRUE(QTest::qWaitFor([&] { return noTrayNotices(m_pondry) > 0; }, 5000)) << "round " << round;

        tray.emplace();
        ASSERT_TRUE(tray->started()) << "round " << round;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !iconsDockedIn(*tray, m_pondry).isEmpty(); }, 15000))
            << "round " << round << ": the icon never docked in the tray that came back";
        EXPECT_TRUE(QTest::qWaitFor([&] { return skipsTaskbar(shelves.first()); }, 10000))
            << "round " << round << ": the shelf stayed in the taskbar with the tray back";
    }
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(noTrayNotices(m_pondry), 1) << "the notice is given once a run";
}

// The same for a desktop whose StatusNotifierItem watcher goes away and comes back: Qt registers
// the item with the new watcher, and the windows follow.
TEST_F(EndToEndTest, WhileTheStatusNotifierHostIsGoneTheWindowsShowInTheTaskbar)
{
    m_pondry.writeSettings(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "showInDock": false})");
    std::optional<TrayHost> tray(std::in_place);
    ASSERT_TRUE(tray->started());
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray->items().isEmpty(); }, 15000)) << "the item never registered";
    EXPECT_EQ(pondry({"--new-shelf"}).exitCode, 0);
    QStringList shelves;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(shelves = m_pondry.shelfWindows()).isEmpty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return skipsTaskbar(shelves.first()); }, 10000));

    tray.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !skipsTaskbar(shelves.first()); }, trayGraceMs + 10000))
        << "with the host gone the shelf stayed out of the taskbar";
    tray.emplace();
    ASSERT_TRUE(tray->started());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray->items().isEmpty(); }, 15000))
        << "the item never registered with the watcher that came back";
    EXPECT_TRUE(QTest::qWaitFor([&] { return skipsTaskbar(shelves.first()); }, 10000))
        << "the shelf stayed in the taskbar with the host back";
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(noTrayNotices(m_pondry), 1);
}

// The no-tray notice on screen, and then a tray: what the notice says is no longer so, and it
// goes (as a real box, not through the alert log, which answers at once).
TEST_F(EndToEndTest, ATrayThatComesWhileTheNoTrayNoticeShowsTakesTheNoticeAway)
{
    m_pondry.environment().remove("PONDRY_ALERT_LOG");
    // No login question to wait behind; the diagnostic log tells when the grace period ended.
    m_pondry.writeSettings(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "fileLogging": true})");
    ASSERT_TRUE(m_pondry.start());
    const auto log = [&] { return QString::fromUtf8(read(data("Log Files/pondry.log"))); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains("no system tray"); }, trayGraceMs + 10000))
        << "the grace period for a tray never ended";
    QString notice;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(notice = dialogBoxes(m_pondry).value(0)).isEmpty(); }, 10000))
        << "the no-tray notice never showed";
    EXPECT_EQ(dialogBoxes(m_pondry).size(), 1);

    XEmbedTray tray;
    ASSERT_TRUE(tray.started()) << "another tray owns the display's tray selection";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !iconsDockedIn(tray, m_pondry).isEmpty(); }, 15000))
        << "the icon never docked in the tray";
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogBoxes(m_pondry).isEmpty(); }, 10000))
        << "the notice stayed on screen with the icon in the tray\n" << log().toStdString();
    ASSERT_TRUE(m_pondry.quit());
}

// A first start with no tray asks whether to open at login and says why there is no icon: two
// modal boxes, which came one over the other when the question was still unanswered as the
// tray's grace period ended. They come in turn, each as a real box on the display.
TEST_F(EndToEndTest, OnAFirstStartWithNoTrayTheLoginQuestionAndTheNoTrayNoticeComeInTurn)
{
    m_pondry.environment().remove("PONDRY_ALERT_LOG");
    ASSERT_TRUE(m_pondry.start());
    const auto boxes = [&] { return dialogBoxes(m_pondry); };
    int mostAtOnce = 0;
    // Waits for `ready`, noting how many boxes were ever shown together meanwhile.
    const auto watchUntil = [&](const std::function<bool(const QStringList &)> &ready, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const QStringList shown = boxes();
            mostAtOnce = std::max(mostAtOnce, int(shown.size()));
            if (ready(shown))
                return true;
            QTest::qWait(100);
        }
        return false;
    };
    // Return on the box, as a person answers it; again if another test's window took the focus.
    const auto answer = [&](const QString &box) {
        return watchUntil(
            [&](const QStringList &shown) {
                if (!shown.contains(box))
                    return true;
                test::xdotool({"windowactivate", "--sync", box});
                test::xdotool({"key", "Return"});
                QTest::qWait(600);
                return false;
            },
            10000);
    };

    QString question;
    ASSERT_TRUE(watchUntil([&](const QStringList &shown) { return !(question = shown.value(0)).isEmpty(); }, 10000))
        << "the login question never showed";
    // Well past the grace period the tray had, the question still waiting for the user.
    watchUntil([](const QStringList &) { return false; }, trayGraceMs + 3000);
    EXPECT_EQ(boxes(), QStringList{question});
    EXPECT_EQ(mostAtOnce, 1) << "the no-tray notice opened over the unanswered question";

    ASSERT_TRUE(answer(question));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject settings = QJsonDocument::fromJson(read(data("settings.json"))).object();
            return settings.value("launchAtLogin").toBool();
        },
        10000))
        << "the question's answer never reached the settings";
    QString notice;
    ASSERT_TRUE(watchUntil(
        [&](const QStringList &shown) {
            notice = shown.value(0);
            return !notice.isEmpty() && notice != question;
        },
        10000))
        << "the no-tray notice never followed the question";
    ASSERT_TRUE(answer(notice));
    EXPECT_TRUE(watchUntil([](const QStringList &shown) { return shown.isEmpty(); }, 10000));
    EXPECT_EQ(mostAtOnce, 1) << "two boxes were shown at once";
    ASSERT_TRUE(m_pondry.quit());
}

// On a first start the no-tray notice waits behind the login question; a tray that comes
// meanwhile shows the icon, and the notice, still shown after the answer, said there was no tray.
TEST_F(EndToEndTest, ANoTrayNoticeThatWaitedWhileATrayCameIsLeftOut)
{
    m_pondry.environment().remove("PONDRY_ALERT_LOG");
    // A first start, with the diagnostic log on: it tells when the tray's grace period ended.
    m_pondry.writeSettings(R"({"fileLogging": true})");
    ASSERT_TRUE(m_pondry.start());
    const auto logged = [&](const QString &text) {
        return QString::fromUtf8(read(data("Log Files/pondry.log"))).contains(text);
    };
    QString question;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(question = dialogBoxes(m_pondry).value(0)).isEmpty(); }, 10000))
        << "the login question never showed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged("no system tray"); }, 15000))
        << "the grace period for a tray never ended";

    TrayHost tray;
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 15000)) << "the icon never reached the tray";
    EXPECT_EQ(dialogBoxes(m_pondry), QStringList{question});

    // Return on the box, as a person answers it; again if another test's window took the focus.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!dialogBoxes(m_pondry).contains(question))
                return true;
            test::xdotool({"windowactivate", "--sync", question});
            test::xdotool({"key", "Return"});
            return false;
        },
        15000))
        << "the login question could not be answered";
    // The queue has moved on once the notice shows or the log says it was left out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return logged("left out a notice that no longer holds") || !dialogBoxes(m_pondry).isEmpty(); }, 10000))
        << "the queue never moved past the answered question";
    EXPECT_EQ(dialogBoxes(m_pondry), QStringList()) << "the no-tray notice showed with the icon in the tray";
    ASSERT_TRUE(m_pondry.quit());
}

// The launcher's "Add to a Pondry Shelf" runs `pondry --add` with no files when chosen from a
// menu; it used to exit 2 with nothing shown.
TEST_F(EndToEndTest, AddWithNoFilesOffersAChooserWhoseFilesGoOntoANewShelf)
{
    m_pondry.writeSettings(RunningPondry::returningUser());
    const QString file = m_pondry.write("files/chosen.txt", "x");
    // The chooser opens in the home folder: the file is picked there by its name, as a user
    // would, rather than through a path whose folders the chooser follows as they are typed.
    m_pondry.environment().insert(QStringLiteral("HOME"), QFileInfo(file).path());
    ASSERT_TRUE(m_pondry.start());
    // Answered (the command line has ended) while the chooser is still waiting for a person,
    // who chooses only below: a request that waited for the chooser would never end.
    const Outcome add = pondry({"--add"});
    EXPECT_EQ(add.exitCode, 0) << "the request waited for the chooser, or failed: " << add.err.data();

    QString chooser;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            chooser = test::xdotool({"search", "--onlyvisible", "--name", "Add to a Pondry Shelf"}).section('\n', 0, 0);
            return !chooser.isEmpty();
        },
        10000));
    test::xdotool({"windowactivate", "--sync", chooser});
    test::xdotool({"type", "--delay", "5", QFileInfo(file).fileName()});
    test::xdotool({"key", "Return"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return test::xdotool({"search", "--onlyvisible", "--name", "Add to a Pondry Shelf"}).trimmed().isEmpty(); },
        10000));
    ASSERT_TRUE(m_pondry.quit());

    QStringList onShelves;
    for (const QJsonValue &shelf : m_pondry.library().value("open").toArray()) {
        for (const QJsonValue &item : shelf.toObject().value("items").toArray())
            onShelves.append(QUrl(item.toObject().value("url").toString()).toLocalFile());
    }
    EXPECT_EQ(onShelves, QStringList{file}) << read(data("shelves.json")).toStdString();
}

} // namespace
