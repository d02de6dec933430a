// The stores that parts of the real pondry program other than its model keep in the data
// folder, each changed the way a user changes it while the data folder is on a full disk: the
// file stays as it was, the user is told which file could not be saved, and the change reaches
// the file once there is room again, with nothing else done. Those failures used to go to the
// log alone. And what the user copies or pastes there: a copy the clipboard history cannot
// write, and a "Paste into New Shelf" whose text cannot be written, used to be lost without a
// word, the paste answering success with an empty shelf.

#include "model/FileBookmark.h"
#include "model/Json.h"
#include "monitoring/WatchedFolder.h"
#include "support/PrivateMounts.h"
#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QByteArrayList>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>


namespace {

using pondry::test::RunningPondry;
using pondry::test::xdotool;

class FullDiskEndToEndTest;

// One store: what it needs before the program starts, the user's change, and whether the file
// holds that change; and, where its part of the program gets ready only after the start, when
// it is.
struct StoreChange
{
    const char *name;
    const char *file;
    std::function<void(FullDiskEndToEndTest &)> prepare;
    std::function<void(FullDiskEndToEndTest &)> change;
    std::function<bool(const FullDiskEndToEndTest &)> saved;
    std::function<bool(const FullDiskEndToEndTest &)> ready = {};
};

void PrintTo(const StoreChange &store, std::ostream *out)
{
    *out << store.file;
}

// Another program's copy: xclip offers it until the process returned ends; null when xclip did
// not start.
std::unique_ptr<QProcess> offerCopy(const QByteArray &type, const QByteArray &bytes)
{
    auto xclip = std::make_unique<QProcess>();
    xclip->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                           QStringLiteral("clipboard"), QStringLiteral("-t"),
                                           QString::fromLatin1(type), QStringLiteral("-i")});
    if (!xclip->waitForStarted(5000))
        return nullptr;
    xclip->write(bytes);
    xclip->closeWriteChannel();
    return xclip;
}

class FullDiskEndToEndTest : public ::testing::TestWithParam<StoreChange>
{
public:
    // The file as it is on disk, or nothing when there is none.
    std::optional<QByteArray> stored(const QString &name) const
    {
        QFile file(m_pondry.dataPath(name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    QJsonDocument json(const QString &name) const { return QJsonDocument::fromJson(stored(name).value_or(QByteArray())); }

    // Whether the program told the user it could not save `name`.
    bool toldAbout(const QString &name) const
    {
        const QString message = QStringLiteral("Pondry could not save “%1”.").arg(name);
        for (const QJsonObject &alert : m_pondry.alerts()) {
            if (alert.value(QStringLiteral("message")).toString() == message)
                return true;
        }
        return false;
    }

    // Another program's copy, offered until the test ends.
    void copy(const QByteArray &type, const QByteArray &bytes)
    {
        auto xclip = offerCopy(type, bytes);
        ASSERT_TRUE(xclip) << "xclip did not start";
        m_copies.push_back(std::move(xclip));
    }

    // A call to the Devices pane's test hook.
    QDBusMessage devicesHook(const QString &method, const QVariantList &arguments = {}) const
    {
        QDBusInterface hook(QStringLiteral("org.pondry.Pondry"), QStringLiteral("/org/pondry/Pondry/DevicesTest"),
                            QStringLiteral("org.pondry.Pondry.DevicesTest"), m_pondry.bus());
        return hook.callWithArgumentList(QDBus::Block, method, arguments);
    }

    void keys(const QStringList &names)
    {
        for (const QString &key : names) {
            xdotool({QStringLiteral("key"), key});
            QTest::qWait(60);
        }
    }

    RunningPondry m_pondry{R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": "1.0",
                               "clipboardHistoryEnabled": true})"};
    std::vector<std::unique_ptr<QProcess>> m_copies;
};

TEST_P(FullDiskEndToEndTest, AChangeIsKeptToldAboutAndSavedOnceThereIsRoom)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    const StoreChange &store = GetParam();
    const QString file = QString::fromLatin1(store.file);
    // The settings the constructor wrote are under the small file system: written again on it.
    const QByteArray settings = m_pondry.read(QStringLiteral("data/settings.json"));
    pondry::test::SmallFileSystem disk(m_pondry.dataPath(), 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    m_pondry.writeSettings(settings);
    ASSERT_NO_FATAL_FAILURE(store.prepare(*this));
    ASSERT_TRUE(m_pondry.start());
    if (store.ready)
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.ready(*this); }, 15000)) << "the store's part did not start";
    const std::optional<QByteArray> before = stored(file);

    ASSERT_TRUE(disk.fill());
    ASSERT_NO_FATAL_FAILURE(store.change(*this));
    EXPECT_TRUE(QTest::qWaitFor([&] { return toldAbout(file); }, 15000)) << "the failed save reaches the user";
    EXPECT_EQ(stored(file), before) << "the file stays as it was";
    EXPECT_FALSE(store.saved(*this));

    disk.makeRoom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.saved(*this); }, 20000))
        << "the change is saved once there is room, with no further change";
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_TRUE(store.saved(*this));
}

// "watched.json" with `folder` as its one watched folder, with the folder's identity by which the
// program finds it again once it was renamed.
QByteArray watchedFolders(const QString &folder)
{
    const auto identity = pondry::FileBookmark::ofPath(folder);
    if (!identity)
        return {};
    pondry::WatchedFolder record;
    record.id = QUuid::createUuid();
    record.bookmark = identity->toData();
    record.path = folder;
    return QJsonDocument(pondry::json::encode(QList<pondry::WatchedFolder>{record}).toArray()).toJson();
}

const QString laptop = QStringLiteral("F0000000-0000-4000-8000-00000000000F");

const StoreChange stores[] = {
    {"ClipboardHistory", "clipboard.json",
     [](FullDiskEndToEndTest &t) { t.m_pondry.write(QStringLiteral("files/copied.txt"), "copied"); },
     [](FullDiskEndToEndTest &t) {
         // A file copied in a file manager: recorded without writing anything but the history.
         t.copy("text/uri-list", QUrl::fromLocalFile(t.m_pondry.path(QStringLiteral("files/copied.txt"))).toEncoded() + "\r\n");
     },
     [](const FullDiskEndToEndTest &t) { return t.stored(QStringLiteral("clipboard.json")).value_or("").contains("copied.txt"); }},

    {"WatchedFolders", "watched.json",
     [](FullDiskEndToEndTest &t) {
         ASSERT_TRUE(QDir().mkpath(t.m_pondry.path(QStringLiteral("inbox"))));
         const QByteArray folders = watchedFolders(t.m_pondry.path(QStringLiteral("inbox")));
         ASSERT_FALSE(folders.isEmpty());
         t.m_pondry.write(QStringLiteral("data/watched.json"), folders);
     },
     [](FullDiskEndToEndTest &t) {
         // Renamed in a file manager: the program follows it and keeps the new path.
         ASSERT_TRUE(QDir().rename(t.m_pondry.path(QStringLiteral("inbox")), t.m_pondry.path(QStringLiteral("renamed"))));
     },
     [](const FullDiskEndToEndTest &t) {
         return t.json(QStringLiteral("watched.json")).array().at(0)[QStringLiteral("path")].toString()
                == t.m_pondry.path(QStringLiteral("renamed"));
     }},

    {"Services", "services.json", [](FullDiskEndToEndTest &) {},
     [](FullDiskEndToEndTest &t) {
         // The S3 endpoint typed into the Services pane: the section's row in the sidebar, the
         // last service, then its first field.
         ASSERT_EQ(t.m_pondry.pondry({QStringLiteral("pondry://settings")}).exitCode, 0);
         QString window;
         ASSERT_TRUE(QTest::qWaitFor(
             [&] {
                 window = xdotool({"search", "--onlyvisible", "--name", "Pondry Settings"}).section(u'\n', 0, 0).trimmed();
                 return !window.isEmpty();
             },
             10000));
         const QRect frame = pondry::test::geometryOf(window);
         xdotool({"mousemove", QString::number(frame.left() + 60), QString::number(frame.top() + 40), "click", "1"});
         QTest::qWait(200);
         t.keys({"Home", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
         QTest::qWait(300);
         t.keys({"Tab", "End", "Tab", "Tab", "Tab", "ctrl+a"});
         xdotool({"type", "--delay", "5", "https://store.example.test"});
         t.keys({"Tab"});
     },
     [](const FullDiskEndToEndTest &t) {
         return t.json(QStringLiteral("services.json")).object()[QStringLiteral("s3")][QStringLiteral("endpoint")].toString()
                == QStringLiteral("https://store.example.test");
     }},

#ifdef PONDRY_TEST_HOOKS
    {"DeviceLink", "direct.json",
     [](FullDiskEndToEndTest &t) {
         // The Devices pane's test hook comes with a beacon on loopback alone.
         t.m_pondry.environment().insert(QStringLiteral("PONDRY_LINK_LOOPBACK_BEACON"),
                                         QString::number(42000 + QRandomGenerator::global()->bounded(20000)));
         t.m_pondry.write(QStringLiteral("data/direct.json"),
                          QStringLiteral(R"({"me": "10000000-0000-4000-8000-000000000001",
                                             "trusted": [{"id": "%1", "name": "Laptop", "kind": "mac"}]})")
                              .arg(laptop)
                              .toUtf8());
     },
     [](FullDiskEndToEndTest &t) {
         // Forgotten in the Devices pane (its test hook clicks the row's Forget).
         QDBusMessage reply;
         ASSERT_TRUE(QTest::qWaitFor(
             [&] {
                 reply = t.devicesHook(QStringLiteral("forget"), {laptop});
                 return reply.arguments().value(0).toBool();
             },
             10000))
             << reply.errorMessage().toStdString();
     },
     [](const FullDiskEndToEndTest &t) {
         const QJsonObject state = t.json(QStringLiteral("direct.json")).object();
         return state[QStringLiteral("me")].toString() == QStringLiteral("10000000-0000-4000-8000-000000000001")
                && state[QStringLiteral("trusted")].toArray().isEmpty();
     },
     // The link starts once its key is out of the keyring and its certificate written.
     [](const FullDiskEndToEndTest &t) {
         return !t.devicesHook(QStringLiteral("ownId")).arguments().value(0).toString().isEmpty();
     }},
#endif
};

INSTANTIATE_TEST_SUITE_P(Stores, FullDiskEndToEndTest, ::testing::ValuesIn(stores),
                         [](const ::testing::TestParamInfo<StoreChange> &info) { return std::string(info.param.name); });

// Copies and pastes of another program's content while the data folder's disk is full.
class ContentOnAFullDiskTest : public ::testing::Test
{
protected:
    // Another program's copy, offered until the test ends; returns once the clipboard holds it.
    void copy(const QByteArray &type, const QByteArray &bytes)
    {
        auto xclip = offerCopy(type, bytes);
        ASSERT_TRUE(xclip) << "xclip did not start";
        m_copies.push_back(std::move(xclip));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QProcess paste;
                paste.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                      QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                      QString::fromLatin1(type)});
                return paste.waitForFinished(5000) && paste.readAllStandardOutput() == bytes;
            },
            10000))
            << "the copy did not reach the clipboard";
    }

    // What the alerts that said content could not be saved named it ("a copied text"), in
    // order; a store's file is not content.
    QStringList notSaved() const
    {
        QStringList names;
        for (const QJsonObject &alert : notSavedAlerts())
            names.append(alert.value(QStringLiteral("message")).toString().mid(prefix().size()).chopped(1));
        return names;
    }
    QList<QJsonObject> notSavedAlerts() const
    {
        QList<QJsonObject> alerts;
        for (const QJsonObject &alert : m_pondry.alerts()) {
            const QString message = alert.value(QStringLiteral("message")).toString();
            if (message.startsWith(prefix()) && !message.endsWith(QStringLiteral(".json”.")))
                alerts.append(alert);
        }
        return alerts;
    }
    static QString prefix() { return QStringLiteral("Pondry could not save "); }
    bool toldNotSaved(const QString &name) const { return notSaved().contains(name); }

    // Every alert's texts and the diagnostic log, where no copied content may show.
    QString everythingTold() const
    {
        QString told;
        for (const QJsonObject &alert : m_pondry.alerts())
            told += alert.value(QStringLiteral("message")).toString() + u'\n'
                    + alert.value(QStringLiteral("informativeText")).toString() + u'\n';
        return told + QString::fromUtf8(m_pondry.read(QStringLiteral("data/Log Files/pondry.log")));
    }

    // The files of the history's entries, as "clipboard.json" has them.
    QStringList recorded() const
    {
        QStringList files;
        const QJsonArray entries = QJsonDocument::fromJson(m_pondry.read(QStringLiteral("data/clipboard.json"))).array();
        for (const QJsonValue &entry : entries)
            files.append(QUrl(entry[QStringLiteral("url")].toString()).toLocalFile());
        return files;
    }
    bool recordedText(const QByteArray &text) const
    {
        for (const QString &file : recorded()) {
            QFile written(file);
            if (written.open(QIODevice::ReadOnly) && written.readAll() == text)
                return true;
        }
        return false;
    }

    static QByteArray settings(bool history)
    {
        // Ctrl+Alt+N (key 45, Ctrl 0x400 and Alt 0x800) pastes into a new shelf.
        return QStringLiteral(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": "1.0",
                                  "clipboardHistoryEnabled": %1,
                                  "shortcuts": {"newClipboardShelf": {"keyCode": 45, "modifiers": 3072}}})")
            .arg(history ? QStringLiteral("true") : QStringLiteral("false"))
            .toUtf8();
    }

    RunningPondry m_pondry;
    std::vector<std::unique_ptr<QProcess>> m_copies;
};

TEST_F(ContentOnAFullDiskTest, ACopyTheHistoryCannotSaveIsToldOnceAndRecordedOnceThereIsRoom)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    pondry::test::SmallFileSystem disk(m_pondry.dataPath(), 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    m_pondry.writeSettings(settings(true));
    const QString file = m_pondry.write(QStringLiteral("files/copied.txt"), "copied");
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(disk.fill());

    ASSERT_NO_FATAL_FAILURE(copy("text/plain", "first words copied"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return toldNotSaved(QStringLiteral("a copied text")); }, 15000))
        << "the copy that could not be saved reaches the user";
    ASSERT_NO_FATAL_FAILURE(copy("text/plain", "second words copied"));
    // A file copied after it needs no room but the history's own file, which the history
    // saves only once it has handled the text before it: that file's notice says the second
    // text has been tried on the full disk too.
    ASSERT_NO_FATAL_FAILURE(copy("text/uri-list", QUrl::fromLocalFile(file).toEncoded() + "\r\n"));
    const QString storeNotice = QStringLiteral("Pondry could not save “clipboard.json”.");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QJsonObject> alerts = m_pondry.alerts();
            return std::any_of(alerts.cbegin(), alerts.cend(), [&](const QJsonObject &alert) {
                return alert.value(QStringLiteral("message")).toString() == storeNotice;
            });
        },
        15000));
    EXPECT_EQ(notSaved(), QStringList{"a copied text"}) << "told once, not once per copy";

    disk.makeRoom();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return recordedText("first words copied") && recordedText("second words copied") && recorded().contains(file); },
        30000))
        << "the copies kept while the disk was full are recorded once there is room, with no further copy";

    // Saved again: the next copy that finds the disk full is news.
    ASSERT_TRUE(disk.fill());
    ASSERT_NO_FATAL_FAILURE(copy("text/plain", "third words copied"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notSaved().size() == 2; }, 15000));
    EXPECT_EQ(notSaved().size(), 2);
    disk.makeRoom();
    ASSERT_TRUE(m_pondry.quit());
}

// "Paste into New Shelf" by each road that reaches it: the text cannot be written, so no shelf
// opens, the user is told, and a caller that waits for an answer hears the failure. A clipboard
// with nothing usable still beeps and opens an empty shelf, full disk or not.
TEST_F(ContentOnAFullDiskTest, APasteThatCannotBeSavedOpensNoShelfAndFailsByEveryRoad)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    pondry::test::SmallFileSystem disk(m_pondry.dataPath(), 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    m_pondry.writeSettings(settings(false));
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(disk.fill());

    struct Road
    {
        const char *name;
        QStringList commandLine; // empty: the hot key, which answers no one
    };
    const Road roads[] = {
        {"bus PasteIntoNewShelf", {QStringLiteral("--paste-into-new-shelf")}},
        {"bus OpenUrl", {QStringLiteral("pondry://shelf/new-clipboard")}},
        {"hot key", {}},
    };
    qsizetype told = 0;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        const QByteArray text = QByteArray("pasted by ") + road.name;
        ASSERT_NO_FATAL_FAILURE(copy("text/plain", text));
        if (road.commandLine.isEmpty()) {
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
        } else {
            const RunningPondry::Outcome outcome = m_pondry.pondry(road.commandLine);
            EXPECT_NE(outcome.exitCode, 0) << "the paste that could not be saved does not answer success";
            EXPECT_TRUE(outcome.err.contains("a copied text")) << outcome.err.constData();
            EXPECT_FALSE(outcome.err.contains(text)) << "the answer names what was copied: " << outcome.err.constData();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return notSaved().size() == told + 1; }, 15000)) << "the user is told";
        told = notSaved().size();
        EXPECT_EQ(notSaved().value(told - 1), QStringLiteral("a copied text"));
        EXPECT_FALSE(everythingTold().contains(QString::fromUtf8(text))) << "an alert names what was copied";
        EXPECT_EQ(m_pondry.shelfWindows(), QStringList()) << "no empty shelf passes for the paste";
    }

    // Nothing usable on the clipboard: the empty shelf, and the call succeeds.
    ASSERT_NO_FATAL_FAILURE(copy("application/x-pondry-test", "nothing to paste"));
    EXPECT_EQ(m_pondry.pondry({QStringLiteral("--paste-into-new-shelf")}).exitCode, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pondry.shelfWindows().size() == 1; }, 10000));
    EXPECT_EQ(notSaved().size(), 3);
    disk.makeRoom();
    ASSERT_TRUE(m_pondry.quit());
}

// Copies the history cannot save wait for room, as many as the history keeps: with the
// default limit of 50, all twelve copies made on a full disk are recorded once there is room,
// and with a limit of 10 the ten latest are, and the user hears that two were given up. The
// alert promises only what is kept, and neither the alerts nor the log show what was copied.
// The waiting copies used to be cut at ten whatever the limit, the ones past it lost without a
// word, after the alert had said what was copied was kept.
TEST_F(ContentOnAFullDiskTest, TheHistoryKeepsAsManyCopiesAsItsLimitAndSaysHowManyItGaveUp)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    // Only the copies' own folder is full: the history's file and the log are written on.
    pondry::test::SmallFileSystem disk(m_pondry.dataPath(QStringLiteral("Text Files")), 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    const QString sentinel = m_pondry.write(QStringLiteral("files/sentinel.txt"), "sentinel");

    struct Case
    {
        const char *what;
        const char *limit; // the setting as stored; empty: none stored
        int keptFrom;      // the first copy (from 0) that is recorded
        const char *kept;  // how many the alert says are kept
        const char *gaveUp; // the alert that says how many were given up; empty: none
    };
    const Case cases[] = {
        {"the default limit", "", 0, "50", ""},
        {"a limit of 10", R"(, "clipboardHistoryLimit": 10)", 2, "10", "Pondry gave up 2 copies it could not save."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_pondry.writeSettings(QStringLiteral(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true,
                                                 "lastSeenVersion": "1.0", "clipboardHistoryEnabled": true,
                                                 "fileLogging": true%1})")
                                   .arg(QLatin1String(c.limit))
                                   .toUtf8());
        QFile::remove(m_pondry.dataPath(QStringLiteral("clipboard.json")));
        QFile::remove(m_pondry.dataPath(QStringLiteral("Log Files/pondry.log")));
        QFile::remove(m_pondry.path(QStringLiteral("alerts.jsonl")));
        ASSERT_TRUE(m_pondry.start());
        ASSERT_TRUE(disk.fill());

        // Each copy is made once the program has read the one before, so that none of them
        // passes unseen or is read in part from the next.
        std::vector<std::unique_ptr<QProcess>> owners;
        QByteArrayList texts;
        for (int i = 0; i < 12; ++i) {
            texts.append("secret words " + QByteArray::number(i + 1));
            auto owner = std::make_unique<QProcess>();
            owner->start(QStringLiteral(COPY_HELPER), {QStringLiteral("--report"), QString::fromLatin1(texts.last())});
            QByteArray said;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    said += owner->readAllStandardOutput();
                    return said.contains("served");
                },
                15000))
                << "the program did not read copy " << i + 1;
            // The program reads every format of a copy in one go on its main thread; an answer
            // from that thread means it has read them all before the next copy takes the clipboard.
            const QDBusMessage introspect =
                QDBusMessage::createMethodCall(QStringLiteral("org.pondry.Pondry"), QStringLiteral("/org/pondry/Pondry"),
                                               QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                               QStringLiteral("Introspect"));
            ASSERT_EQ(m_pondry.bus().call(introspect, QDBus::Block, 15000).type(), QDBusMessage::ReplyMessage);
            owners.push_back(std::move(owner));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return toldNotSaved(QStringLiteral("a copied text")); }, 15000));
        // A file copied after them is recorded only once every copy before it was tried.
        ASSERT_NO_FATAL_FAILURE(copy("text/uri-list", QUrl::fromLocalFile(sentinel).toEncoded() + "\r\n"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorded().contains(sentinel); }, 30000));
        for (const QByteArray &text : texts)
            EXPECT_FALSE(recordedText(text)) << text.constData() << " recorded on a full disk";

        disk.makeRoom();
        // The next copy, with nothing in it to keep, has the waiting ones tried at once.
        ASSERT_NO_FATAL_FAILURE(copy("application/x-pondry-test", "nothing to keep"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return recordedText(texts.last()); }, 20000));
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_EQ(recordedText(texts.at(i)), i >= c.keptFrom) << texts.at(i).constData();

        const QList<QJsonObject> told = notSavedAlerts();
        ASSERT_EQ(told.size(), 1) << "told once, not once per copy";
        const QString promise = told.first().value(QStringLiteral("informativeText")).toString();
        EXPECT_TRUE(promise.contains(QStringLiteral("keeps up to your last %1 copies").arg(QLatin1String(c.kept))))
            << promise.toStdString();
        const auto gaveUp = [this] {
            QStringList messages;
            for (const QJsonObject &alert : m_pondry.alerts()) {
                if (alert.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("Pondry gave up")))
                    messages.append(alert.value(QStringLiteral("message")).toString());
            }
            return messages;
        };
        const QStringList expected = *c.gaveUp ? QStringList{QLatin1String(c.gaveUp)} : QStringList();
        if (!expected.isEmpty())
            EXPECT_TRUE(QTest::qWaitFor([&] { return !gaveUp().isEmpty(); }, 10000));
        ASSERT_TRUE(m_pondry.quit());
        EXPECT_EQ(gaveUp(), expected);

        const QString everything = everythingTold();
        EXPECT_TRUE(everything.contains(QStringLiteral("could not save a copied text"))) << "the log names the kind";
        EXPECT_FALSE(everything.contains(QStringLiteral("secret words"))) << everything.toStdString();
        for (auto &owner : owners)
            owner->closeWriteChannel();
    }
}

// A paste with Ctrl+V into an open shelf and a text dropped onto it, on a full disk: the user
// hears that what they pasted or dropped could not be saved, named by its kind, and the shelf
// keeps what it had. They used to be told that the clipboard held nothing usable and that the
// source app had not given the files.
TEST_F(ContentOnAFullDiskTest, APasteOrADropOnAnOpenShelfThatCannotBeSavedIsToldAsAFullDisk)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    pondry::test::SmallFileSystem disk(m_pondry.dataPath(QStringLiteral("Text Files")), 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    m_pondry.writeSettings(settings(false));
    const QString parked = m_pondry.write(QStringLiteral("files/parked.txt"), "parked");
    ASSERT_TRUE(m_pondry.start());
    // The shelf opens at the pointer: away from where the drag's source shows.
    xdotool({"mousemove", "1300", "500"});
    const QString shelf = m_pondry.newShelfWithKeyboard({parked});
    ASSERT_FALSE(shelf.isEmpty());
    ASSERT_FALSE(pondry::test::geometryOf(shelf).intersects(QRect(200, 200, 300, 300)))
        << "the shelf covers the drag's source";
    const auto shelfItems = [this] {
        const QJsonArray open = m_pondry.library().value(QStringLiteral("open")).toArray();
        return open.isEmpty() ? -1 : open.first()[QStringLiteral("items")].toArray().size();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelfItems() == 1; }, 10000));
    ASSERT_TRUE(disk.fill());

    ASSERT_NO_FATAL_FAILURE(copy("text/plain", "pasted words"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return toldNotSaved(QStringLiteral("a copied text")); }, 15000))
        << "the paste's failure reaches the user as a full disk";

    QProcess source;
    source.start(QStringLiteral(PONDRY_DRAG_HELPER), {QStringLiteral("--text"), QStringLiteral("dropped words")});
    ASSERT_TRUE(source.waitForReadyRead(10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !xdotool({"search", "--onlyvisible", "--name", "^drag-helper$"}).trimmed().isEmpty(); }, 10000));
    const QRect target = pondry::test::geometryOf(shelf);
    xdotool({"mousemove", "350", "350", "mousedown", "1", "sleep", "0.1", "mousemove_relative", "--", "15", "0",
             "sleep", "0.1", "mousemove", QString::number(target.center().x()), QString::number(target.center().y()),
             "sleep", "0.3", "mousemove_relative", "--", "3", "3", "sleep", "0.3", "mouseup", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return toldNotSaved(QStringLiteral("a dropped text")); }, 15000))
        << "the drop's failure reaches the user as a full disk";
    source.kill();
    source.waitForFinished(5000);

    for (const QJsonObject &alert : notSavedAlerts())
        EXPECT_TRUE(alert.value(QStringLiteral("informativeText"))
                        .toString()
                        .contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << "and why";
    const QString everything = everythingTold();
    EXPECT_FALSE(everything.contains(QStringLiteral("pasted words")) || everything.contains(QStringLiteral("dropped words")))
        << everything.toStdString();
    disk.makeRoom();
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(shelfItems(), 1) << "the shelf keeps what it had and gains nothing";
}

// The hot key's paste on a full disk while the history's alert about the same copy is still on
// screen: the paste's failure is told too. It used to be swallowed, as an alert about a file of
// the same name was showing, and the hot key seemed to do nothing.
TEST_F(ContentOnAFullDiskTest, APasteIsToldWhileTheHistorysAlertAboutTheSameCopyShows)
{
#ifndef PONDRY_TEST_HOOKS
    GTEST_SKIP() << "alerts left open take the alert hook, which this build leaves out";
#endif
    PONDRY_IN_PRIVATE_MOUNTS();
    pondry::test::SmallFileSystem disk(m_pondry.dataPath(QStringLiteral("Text Files")), 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    m_pondry.writeSettings(settings(true));
    m_pondry.environment().insert(QStringLiteral("PONDRY_ALERT_KEEP_OPEN"), QStringLiteral("1"));
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(disk.fill());

    ASSERT_NO_FATAL_FAILURE(copy("text/plain", "words for both"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notSavedAlerts().size() == 1; }, 15000)) << "the history's alert";
    EXPECT_FALSE(notSavedAlerts().first().contains(QStringLiteral("answer"))) << "and it stays on screen";

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return notSavedAlerts().size() == 2; }, 15000))
        << "the paste's failure is told while the history's alert shows";
    if (notSavedAlerts().size() == 2) {
        EXPECT_TRUE(notSavedAlerts().at(1).value(QStringLiteral("informativeText")).toString().contains(
            QStringLiteral("Nothing was put on a shelf")));
    }
    EXPECT_EQ(m_pondry.shelfWindows(), QStringList());
    disk.makeRoom();
    ASSERT_TRUE(m_pondry.quit());
}

} // namespace

// "Launch at login" turned on (the first start's question answered yes) while the configuration
// folder's disk is full: the switch stays on, the user hears that it did not take and why, and
// the entry is written at the first start that has room. It used to show on with no entry
// behind it, for good, with one line on standard error.
TEST(LaunchAtLoginOnAFullDiskTest, IsToldAndTheEntryIsWrittenAtAStartWithRoom)
{
#ifndef PONDRY_TEST_HOOKS
    GTEST_SKIP() << "answering the login question takes the alert hook, which this build leaves out";
#endif
    PONDRY_IN_PRIVATE_MOUNTS();
    RunningPondry pondry(R"({"hasSeenQuickStart": true, "lastSeenVersion": "1.0"})");
    pondry::test::SmallFileSystem disk(pondry.path(QStringLiteral("config")), 64 * 1024);
    ASSERT_TRUE(disk.mounted());
    ASSERT_TRUE(disk.fill());
    const QString entry = pondry.path(QStringLiteral("config/autostart/org.pondry.Pondry.desktop"));
    const auto told = [&pondry] {
        QStringList reasons;
        for (const QJsonObject &alert : pondry.alerts()) {
            if (alert.value(QStringLiteral("message")).toString() == QStringLiteral("Pondry could not be set to open at login."))
                reasons.append(alert.value(QStringLiteral("informativeText")).toString());
        }
        return reasons;
    };

    ASSERT_TRUE(pondry.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return told().size() == 1; }, 10000)) << "the failed change reaches the user";
    ASSERT_TRUE(pondry.quit());
    ASSERT_EQ(told().size(), 1);
    EXPECT_TRUE(told().constFirst().contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << "and why";
    EXPECT_TRUE(QJsonDocument::fromJson(pondry.read(QStringLiteral("data/settings.json")))
                    .object()
                    .value(QStringLiteral("launchAtLogin"))
                    .toBool())
        << "the setting keeps what the user chose";
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Still no room at the next start: tried again, and told again, once.
    ASSERT_TRUE(pondry.start());
    ASSERT_TRUE(pondry.quit());
    EXPECT_EQ(told().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(entry));

    disk.makeRoom();
    ASSERT_TRUE(pondry.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pondry.read(QStringLiteral("config/autostart/org.pondry.Pondry.desktop")).contains("\nExec="); }, 10000))
        << "the start with room writes the entry the setting asks for";
    ASSERT_TRUE(pondry.quit());
    EXPECT_EQ(told().size(), 2);
}
