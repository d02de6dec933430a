#include "storage/JSONStore.h"

#include "support/ManualScheduler.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using pondry::JSONStore;
using pondry::StorageError;
using pondry::test::ManualScheduler;
using pondry::test::TempDataDir;

enum class Mood { calm, busy };

struct Upload
{
    bool createZip = true;
    QString service = QStringLiteral("s3");
    int days = 7;

    bool operator==(const Upload &) const = default;
    static auto jsonFields()
    {
        using pondry::json::field;
        return std::tuple{field("createZip", &Upload::createZip), field("service", &Upload::service),
                          field("days", &Upload::days)};
    }
};

struct Prefs
{
    bool askForEachUpload = false;
    QString name = QStringLiteral("Pondry");
    Mood mood = Mood::calm;
    QDateTime changedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);
    Upload uploadDefaults;
    QList<QString> tags;
    std::optional<QString> note;
    double scale = 1.0;

    bool operator==(const Prefs &) const = default;
    static auto jsonFields()
    {
        using namespace pondry::json;
        return std::tuple{field("askForEachUpload", &Prefs::askForEachUpload),
                          field("name", &Prefs::name),
                          field("mood", &Prefs::mood),
                          field("changedAt", &Prefs::changedAt),
                          field("uploadDefaults", &Prefs::uploadDefaults),
                          field("tags", &Prefs::tags),
                          field("note", &Prefs::note, Presence::Optional),
                          field("scale", &Prefs::scale)};
    }
};

struct Entry
{
    QUuid id;
    QString text;

    bool operator==(const Entry &) const = default;
    static auto jsonFields()
    {
        using pondry::json::field;
        return std::tuple{field("id", &Entry::id), field("text", &Entry::text)};
    }
};

// A value whose encoding can be held up, to catch a save in the middle of its work.
struct Gated
{
    int n = 0;
    bool operator==(const Gated &) const = default;
};

class Gate
{
public:
    void arm(int value)
    {
        std::lock_guard lock(m_mutex);
        m_armed = value;
    }
    void pass(int value)
    {
        std::unique_lock lock(m_mutex);
        if (value != m_armed)
            return;
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    void waitEntered()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_armed = -1;
    bool m_entered = false;
    bool m_released = false;
};

Gate *activeGate = nullptr;

} // namespace

template <>
struct pondry::json::EnumTraits<Mood>
{
    static constexpr std::array entries{std::pair{Mood::calm, "calm"}, std::pair{Mood::busy, "busy"}};
};

template <>
struct pondry::json::Codec<Gated>
{
    static QJsonValue encode(const Gated &g)
    {
        if (activeGate)
            activeGate->pass(g.n);
        return QJsonObject{{QStringLiteral("n"), g.n}};
    }
    static bool decode(const QJsonValue &j, Gated &out, QString &error)
    {
        return Codec<int>::decode(j.toObject().value(QStringLiteral("n")), out.n, error);
    }
};

namespace {

int modeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

QStringList unreadableCopies(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::AllEntries | QDir::Hidden);
}

class JSONStoreTest : public ::testing::Test
{
protected:
    QString file(const QString &name = QStringLiteral("settings.json")) const
    {
        return dir.filePath(name);
    }
    Prefs readBack(const QString &name = QStringLiteral("settings.json")) const
    {
        Prefs p;
        QString error;
        EXPECT_TRUE(pondry::json::fromBytes(dir.read(name), p, &error)) << error.toStdString();
        return p;
    }

    TempDataDir dir;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
};

TEST_F(JSONStoreTest, NewStoreHoldsTheDefaultAndWritesNothingUntilAChange)
{
    Prefs defaults;
    defaults.name = QStringLiteral("Default");
    JSONStore<Prefs> store(file(), defaults, 0.5, clock);
    EXPECT_EQ(store.value(), defaults);
    EXPECT_EQ(store.url(), QUrl::fromLocalFile(file()));
    clock->advance(10s);
    EXPECT_FALSE(QFileInfo::exists(file()));

    store.update([](Prefs &p) { p.askForEachUpload = true; });
    clock->advance(500ms);
    EXPECT_TRUE(readBack().askForEachUpload);
    EXPECT_EQ(readBack().name, QStringLiteral("Default"));
}

// Files written before a field existed load with that field at its default; everything the
// file holds is kept, and the file is never set aside.
TEST_F(JSONStoreTest, RepairFillsMissingMembersFromTheDefaultAtAnyDepth)
{
    struct Case
    {
        const char *what;
        const char *stored;
        Prefs expected;
    };
    Prefs keptName;
    keptName.name = QStringLiteral("Mine");
    keptName.mood = Mood::busy;
    Prefs nested;
    nested.askForEachUpload = true;
    nested.uploadDefaults.service = QStringLiteral("ftp");
    nested.uploadDefaults.days = 3;
    Prefs unknown;
    unknown.tags = {QStringLiteral("x")};

    const Case cases[] = {
        {"top-level key missing",
         R"({"name":"Mine","mood":"busy","changedAt":"2024-05-01T09:30:00Z",
             "uploadDefaults":{"createZip":true,"service":"s3","days":7},"tags":[],"scale":1})",
         keptName},
        {"nested key missing",
         R"({"askForEachUpload":true,"name":"Pondry","mood":"calm","changedAt":"2024-05-01T09:30:00Z",
             "uploadDefaults":{"service":"ftp","days":3},"tags":[],"scale":1})",
         nested},
        {"only unknown extras and one known key", R"({"tags":["x"],"future":{"a":1},"uploadDefaults":{"new":2}})",
         unknown},
        {"empty object", "{}", Prefs{}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dir.write(QStringLiteral("settings.json"), c.stored);
        JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
        EXPECT_EQ(store.value(), c.expected);
        store.flush();
        EXPECT_EQ(readBack(), c.expected);
        EXPECT_TRUE(unreadableCopies(dir.path()).isEmpty());
    }
}

// A file nothing can read gives the default value, but its bytes survive under a new name the
// moment the store first writes; they stay where they are until then.
TEST_F(JSONStoreTest, UndecodableFileFallsBackToDefaultAndIsSetAsideBeforeTheFirstWrite)
{
    const char *cases[] = {
        "{not json",
        R"({"name": 5})",                          // wrong type even after the repair
        R"({"mood": "angry"})",                    // no such case
        R"({"tags": ["a", 2]})",                   // an element that does not decode
        R"(["an", "array"])",                      // arrays are never repaired
        "null",
    };
    Prefs defaults;
    defaults.name = QStringLiteral("Fallback");
    for (const char *stored : cases) {
        SCOPED_TRACE(stored);
        TempDataDir own;
        auto clock = std::make_shared<ManualScheduler>();
        const QString path = own.filePath(QStringLiteral("shelves.json"));
        own.write(QStringLiteral("shelves.json"), stored);
        {
            JSONStore<Prefs> store(path, defaults, 0.5, clock);
            EXPECT_EQ(store.value(), defaults);
            EXPECT_EQ(own.read(QStringLiteral("shelves.json")), QByteArray(stored));

            store.update([](Prefs &p) { p.askForEachUpload = true; });
            clock->advance(500ms);
        }
        EXPECT_EQ(unreadableCopies(own.path()),
                  QStringList{QStringLiteral("shelves.json.unreadable-20261216T093000Z")});
        EXPECT_EQ(own.read(QStringLiteral("shelves.json.unreadable-20261216T093000Z")), QByteArray(stored));
        Prefs written;
        ASSERT_TRUE(pondry::json::fromBytes(own.read(QStringLiteral("shelves.json")), written));
        EXPECT_TRUE(written.askForEachUpload);
        EXPECT_EQ(written.name, QStringLiteral("Fallback"));
    }
}

TEST_F(JSONStoreTest, EmptyFileLoadsAsDefaultWithNothingToKeep)
{
    for (const QByteArray &stored : {QByteArray(), QByteArray(" \n")}) {
        dir.write(QStringLiteral("settings.json"), stored);
        JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
        EXPECT_EQ(store.value(), Prefs{});
        store.flush();
        EXPECT_EQ(readBack(), Prefs{});
        EXPECT_TRUE(unreadableCopies(dir.path()).isEmpty());
    }
}

TEST_F(JSONStoreTest, SecondUnreadableFileInTheSameSecondGetsItsOwnName)
{
    dir.write(QStringLiteral("settings.json.unreadable-20261216T093000Z"), "older");
    dir.write(QStringLiteral("settings.json"), "newer{");
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    EXPECT_FALSE(store.save().has_value());
    EXPECT_EQ(dir.read(QStringLiteral("settings.json.unreadable-20261216T093000Z")), "older");
    EXPECT_EQ(dir.read(QStringLiteral("settings.json.unreadable-20261216T093000Z-2")), "newer{");
}

TEST_F(JSONStoreTest, FolderWhereTheFileShouldBeIsSetAsideNotDeleted)
{
    dir.write(QStringLiteral("settings.json/keep.txt"), "precious");
    JSONStore<Prefs> store(file(), Prefs{}, 0, clock);
    EXPECT_EQ(store.value(), Prefs{});
    store.setValue(Prefs{});
    EXPECT_EQ(readBack(), Prefs{});
    EXPECT_EQ(dir.read(QStringLiteral("settings.json.unreadable-20261216T093000Z/keep.txt")), "precious");
}

TEST_F(JSONStoreTest, ArrayValuesRoundTripAndABadElementKeepsTheFile)
{
    const QList<Entry> entries{{QUuid::createUuid(), QStringLiteral("one")},
                               {QUuid::createUuid(), QStringLiteral("two/2")}};
    {
        JSONStore<QList<Entry>> store(file(QStringLiteral("clipboard.json")), {}, 0.5, clock);
        EXPECT_TRUE(store.value().isEmpty());
        store.setValue(entries);
        store.flush();
    }
    EXPECT_TRUE(dir.read(QStringLiteral("clipboard.json")).startsWith("[\n"));
    {
        JSONStore<QList<Entry>> store(file(QStringLiteral("clipboard.json")), {}, 0.5, clock);
        EXPECT_EQ(store.value(), entries);
    }

    const QByteArray bad = R"([{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","text":"ok"},{"id":"x"}])";
    dir.write(QStringLiteral("clipboard.json"), bad);
    JSONStore<QList<Entry>> store(file(QStringLiteral("clipboard.json")), {}, 0.5, clock);
    EXPECT_TRUE(store.value().isEmpty());
    store.flush();
    EXPECT_EQ(dir.read(QStringLiteral("clipboard.json.unreadable-20261216T093000Z")), bad);
    EXPECT_EQ(dir.read(QStringLiteral("clipboard.json")), "[\n]\n");
}

TEST_F(JSONStoreTest, BurstOfChangesIsWrittenOnceAfterTheLastOne)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    for (int i = 1; i <= 10; ++i) {
        store.update([i](Prefs &p) { p.uploadDefaults.days = i; });
        clock->advance(i < 10 ? 100ms : 499ms);
        EXPECT_FALSE(QFileInfo::exists(file())) << "written after change " << i;
    }
    clock->advance(1ms);
    EXPECT_EQ(readBack().uploadDefaults.days, 10);
    EXPECT_EQ(clock->pendingTasks(), 0u);
}

TEST_F(JSONStoreTest, ThrottleZeroIsOnDiskWhenTheChangeReturns)
{
    // The store's own timer scheduler and worker thread, as in the program.
    JSONStore<Prefs> store(file(QStringLiteral("direct.json")), Prefs{}, 0);
    for (int i = 1; i <= 3; ++i) {
        store.update([i](Prefs &p) { p.uploadDefaults.days = i; });
        EXPECT_EQ(readBack(QStringLiteral("direct.json")).uploadDefaults.days, i);
    }
    Prefs p;
    p.name = QStringLiteral("set");
    store.setValue(p);
    EXPECT_EQ(readBack(QStringLiteral("direct.json")), p);
}

TEST_F(JSONStoreTest, RealTimerSavesOnTheWorkerAfterTheThrottle)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.02);
    store.update([](Prefs &p) { p.note = QStringLiteral("timed"); });
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(file()) && waited.elapsed() < 5000)
        QThread::msleep(2);
    EXPECT_EQ(readBack().note, QStringLiteral("timed"));
}

TEST_F(JSONStoreTest, FlushWritesNowAndCancelsThePendingSave)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);

    // Nothing pending: the file is rewritten with the current value all the same.
    dir.write(QStringLiteral("settings.json"), "stale");
    store.flush();
    EXPECT_EQ(readBack(), Prefs{});

    Prefs changed;
    changed.name = QStringLiteral("flushed");
    store.setValue(changed);
    store.flush();
    EXPECT_EQ(readBack(), changed);
    dir.write(QStringLiteral("settings.json"), "marker");
    clock->advance(1s);
    EXPECT_EQ(dir.read(QStringLiteral("settings.json")), "marker");
}

// The debounced save of an older value is running when the owner flushes a newer one: the
// newer value must be what the file ends up holding.
TEST_F(JSONStoreTest, FlushDuringARunningSaveLeavesTheNewestValue)
{
    Gate gate;
    activeGate = &gate;
    JSONStore<Gated> store(file(QStringLiteral("gated.json")), Gated{}, 0.5, clock);
    store.setValue(Gated{1});
    gate.arm(1);
    std::thread timer([&] { clock->advance(500ms); });
    gate.waitEntered();

    store.setValue(Gated{2});
    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        store.flush();
        flushed = true;
    });
    // A flush that does not wait for the running save finishes here at once.
    QElapsedTimer waited;
    waited.start();
    while (!flushed && waited.elapsed() < 100)
        QThread::msleep(1);
    gate.release();
    timer.join();
    flusher.join();
    activeGate = nullptr;

    Gated onDisk;
    ASSERT_TRUE(pondry::json::fromBytes(dir.read(QStringLiteral("gated.json")), onDisk));
    EXPECT_EQ(onDisk.n, 2);
}

TEST_F(JSONStoreTest, WrittenFileIsSortedIndentedWithUtcDates)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    store.update([](Prefs &p) {
        p.changedAt = QDateTime(QDate(2024, 5, 1), QTime(11, 30, 0, 999), Qt::OffsetFromUTC, 7200);
        p.tags = {QStringLiteral("a/b")};
        p.scale = 1.5;
    });
    ASSERT_FALSE(store.save().has_value());
    EXPECT_EQ(dir.read(QStringLiteral("settings.json")).toStdString(),
              R"({
    "askForEachUpload": false,
    "changedAt": "2024-05-01T09:30:00Z",
    "mood": "calm",
    "name": "Pondry",
    "scale": 1.5,
    "tags": [
        "a\/b"
    ],
    "uploadDefaults": {
        "createZip": true,
        "days": 7,
        "service": "s3"
    }
}
)");
}

TEST_F(JSONStoreTest, DeletedDataFolderIsCreatedAgainOwnerOnly)
{
    const QString folder = dir.filePath(QStringLiteral("Pondry"));
    const QString path = folder + QStringLiteral("/settings.json");
    JSONStore<Prefs> store(path, Prefs{}, 0.5, clock);
    store.update([](Prefs &p) { p.uploadDefaults.days = 1; });
    clock->advance(500ms);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(modeOf(folder), 0700);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    store.update([](Prefs &p) { p.uploadDefaults.days = 2; });
    clock->advance(500ms);
    EXPECT_EQ(readBack(QStringLiteral("Pondry/settings.json")).uploadDefaults.days, 2);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(path), 0600);
}

TEST_F(JSONStoreTest, StoreFilesAreOwnerOnlyWhateverModeTheyHad)
{
    dir.write(QStringLiteral("settings.json"), pondry::json::toBytes(Prefs{}));
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    store.flush();
    EXPECT_EQ(modeOf(file()), 0600);
}

TEST_F(JSONStoreTest, SaveReportsWhatFailedAndKeepsTheValue)
{
    dir.write(QStringLiteral("blocker"), "a file, not a folder");
    const QString path = dir.filePath(QStringLiteral("blocker/settings.json"));
    JSONStore<Prefs> store(path, Prefs{}, 0.5, clock);
    Prefs changed;
    changed.name = QStringLiteral("kept");
    store.setValue(changed);
    const auto error = store.save();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, StorageError::Code::createFolder);
    EXPECT_EQ(error->path, dir.filePath(QStringLiteral("blocker")));
    EXPECT_EQ(store.value(), changed);
    clock->advance(1s); // the debounced attempt fails quietly

    QFile::remove(dir.filePath(QStringLiteral("blocker")));
    EXPECT_FALSE(store.save().has_value());
    EXPECT_EQ(readBack(QStringLiteral("blocker/settings.json")), changed);
}

TEST_F(JSONStoreTest, NumberThatJsonCannotHoldIsAnEncodingErrorNotACorruptFile)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    store.flush();
    const QByteArray before = dir.read(QStringLiteral("settings.json"));
    store.update([](Prefs &p) { p.scale = std::numeric_limits<double>::quiet_NaN(); });
    const auto error = store.save();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, StorageError::Code::encode);
    EXPECT_EQ(dir.read(QStringLiteral("settings.json")), before);
}

TEST_F(JSONStoreTest, UnreadableFileStaysInPlaceWhileNoValidValueCanReplaceIt)
{
    dir.write(QStringLiteral("settings.json"), "{ broken");
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    store.update([](Prefs &p) { p.scale = std::numeric_limits<double>::infinity(); });
    ASSERT_TRUE(store.save().has_value());
    EXPECT_EQ(dir.read(QStringLiteral("settings.json")), "{ broken");
    EXPECT_TRUE(unreadableCopies(dir.path()).isEmpty());

    store.update([](Prefs &p) { p.scale = 2; });
    EXPECT_FALSE(store.save().has_value());
    EXPECT_EQ(readBack().scale, 2);
    ASSERT_EQ(unreadableCopies(dir.path()).size(), 1);
    EXPECT_EQ(dir.read(unreadableCopies(dir.path()).first()), "{ broken");
}

TEST_F(JSONStoreTest, ReloadReadsTheFileAgainWithoutSaving)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    Prefs outside;
    outside.name = QStringLiteral("edited outside");
    dir.write(QStringLiteral("settings.json"), pondry::json::toBytes(outside));
    store.reload();
    EXPECT_EQ(store.value(), outside);
    EXPECT_EQ(clock->pendingTasks(), 0u);

    dir.write(QStringLiteral("settings.json"), "broken");
    store.reload();
    EXPECT_EQ(store.value(), Prefs{});
    EXPECT_EQ(dir.read(QStringLiteral("settings.json")), "broken");
    store.flush();
    EXPECT_EQ(dir.read(QStringLiteral("settings.json.unreadable-20261216T093000Z")), "broken");
}

TEST_F(JSONStoreTest, ChangeStillPendingWhenTheStoreGoesIsSaved)
{
    {
        JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
        store.update([](Prefs &p) { p.note = QStringLiteral("last words"); });
        EXPECT_FALSE(QFileInfo::exists(file()));
    }
    EXPECT_EQ(readBack().note, QStringLiteral("last words"));
    EXPECT_EQ(clock->pendingTasks(), 0u);
}

} // namespace
