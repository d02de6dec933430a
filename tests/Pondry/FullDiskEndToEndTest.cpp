// The stores that parts of the real pondry program other than its model keep in the data
// folder, each changed the way a user changes it while the data folder is on a full disk: the
// file stays as it was, the user is told which file could not be saved, and the change reaches
// the file once there is room again, with nothing else done. Those failures used to go to the
// log alone.

#include "model/FileBookmark.h"
#include "model/Json.h"
#include "monitoring/WatchedFolder.h"
#include "support/PrivateMounts.h"
#include "support/RunningPondry.h"
#include "support/XDoTool.h"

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
        auto xclip = std::make_unique<QProcess>();
        xclip->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                               QStringLiteral("clipboard"), QStringLiteral("-t"),
                                               QString::fromLatin1(type), QStringLiteral("-i")});
        ASSERT_TRUE(xclip->waitForStarted(5000));
        xclip->write(bytes);
        xclip->closeWriteChannel();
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

} // namespace
