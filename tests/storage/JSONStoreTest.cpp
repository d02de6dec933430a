/*
 * These tests drive a store that keeps one value in memory and mirrors it to a JSON file, and
 * check both sides: what the store answers and which bytes, names and modes end up on disk. A
 * change starts a wait, the wait ends in a save, and a save reports its result to an observer.
 * Most tests pass in a manual clock, so time moves just when the test advances it, and the file
 * can be checked right before and right after a save is due. A file the store could not load must
 * survive under a new name before the first write replaces it. The last tests repeat the failure
 * cases on a small file system that is filled up on purpose.
 */
#include "storage/JSONStore.h"

#include "support/ManualScheduler.h"
#include "support/PrivateMounts.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pondry::JSONStore;
using pondry::StorageError;
using pondry::test::ManualScheduler;
using pondry::test::TempDataDir;

enum class Mood { calm, busy };

// Nested inside Prefs, so that the repair of missing keys is tested below the top level as well.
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

// The member initialisers double as the expected value in many tests: a key missing from the file
// must come back as the value given here, unless the test passes another default to the store.
struct Prefs
{
    bool askForEachUpload = false;
    QString name = QStringLiteral("Pondry");
    Mood mood = Mood::calm;
    // A whole second in UTC, because dates are written without fractions; a default with
    // milliseconds would not compare equal after a round trip.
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

// The element type for stores whose top-level JSON is an array. Objects inside an array get no
// missing keys filled in, so an element has to decode as it stands.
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

// Holds one chosen value in the middle of its encoding. The test calls arm, starts the save on
// another thread, waits in waitEntered until the save has arrived, and lets it go on with release.
// It works once, since nothing sets the two flags back.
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
        // Other values go straight through, so a save of a newer value is not held at the gate.
        if (value != m_armed)
            return;
        m_entered = true;
        m_changed.notify_all();
        // Waiting gives up the mutex, which lets waitEntered and release get in. The predicate
        // also covers a release that came first.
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
    // Matches none of the values the tests encode (0, 1 and 2), so an unarmed gate stops nothing.
    int m_armed = -1;
    bool m_entered = false;
    bool m_released = false;
};

// Codec<Gated>::encode is static and has no other way to reach the gate. While this is null,
// encoding runs through without stopping.
Gate *activeGate = nullptr;

} // namespace

// A specialisation cannot be declared inside the unnamed namespace and has to come before the
// first use that would instantiate the template, so the namespace closes here and opens again
// below.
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
        // The save stops here with its value already taken but nothing yet encoded.
        if (activeGate)
            activeGate->pass(g.n);
        return QJsonObject{{QStringLiteral("n"), g.n}};
    }
    static bool decode(const QJsonValue &j, Gated &out, QString &error)
    {
        // JSON that is not an object gives an empty object here, so "n" is then undefined and the
        // int codec decides the result.
        return Codec<int>::decode(j.toObject().value(QStringLiteral("n")), out.n, error);
    }
};

namespace {

// Gives the permission bits alone, or -1 when the path cannot be examined, which equals no real
// mode and so fails the comparison.
int modeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

QStringList unreadableCopies(const QString &folder)
{
    // The wide filter matters: Qt lists pipes and dangling links as system entries, and the test
    // with such store files would otherwise find no copy.
    return QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

bool isRegularFile(const QString &path)
{
    struct stat st{};
    // Uses lstat so that a link to a regular file does not count as one.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// What a store reports about the saves it makes on its own, for tests to wait on.
class SaveLog
{
public:
    // An empty optional stands for a save that succeeded. The callback can come from a thread
    // other than the test's, so results are added under the lock and waiters are woken.
    pondry::JSONStoreBase::SaveObserver observer()
    {
        return [this](const std::optional<StorageError> &error) {
            std::lock_guard lock(m_mutex);
            m_results.push_back(error);
            m_changed.notify_all();
        };
    }
    // The results once there are at least `count`; a store that never reports fails the
    // test after a long while instead of hanging it.
    std::vector<std::optional<StorageError>> waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before the first wait, so results already there return at once.
        // After a timeout the shorter list is still returned, so callers check its size before
        // they use an element.
        EXPECT_TRUE(m_changed.wait_for(lock, 10s, [&] { return m_results.size() >= count; }))
            << "only " << m_results.size() << " of " << count << " saves reported";
        return m_results;
    }
    // A snapshot without waiting, for tests whose manual clock has already run the save.
    std::vector<std::optional<StorageError>> results()
    {
        std::lock_guard lock(m_mutex);
        return m_results;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<StorageError>> m_results;
};

// Qt's warnings while it lives.
class WarningCapture
{
public:
    // Qt takes a plain function pointer, so the handler cannot capture this object and collects
    // into static storage. That storage outlives the object, hence the clearing at the start.
    WarningCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            // Messages of other kinds are dropped while the capture lives, and nothing is passed
            // on to the previous handler.
            if (type == QtWarningMsg) {
                std::lock_guard lock(mutex());
                lines().append(text);
            }
        });
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    // Returns a copy and leaves the collected lines in place, so a second call gives them again.
    QStringList taken() const
    {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    QtMessageHandler m_previous = nullptr;
};

class JSONStoreTest : public ::testing::Test
{
protected:
    QString file(const QString &name = QStringLiteral("settings.json")) const
    {
        return dir.filePath(name);
    }
    // Decodes the bytes on disk without asking the store, so a value that is right in memory but
    // was never written does not pass. Bytes that do not decode fail the test, but the call still
    // returns.
    Prefs readBack(const QString &name = QStringLiteral("settings.json")) const
    {
        Prefs p;
        QString error;
        EXPECT_TRUE(pondry::json::fromBytes(dir.read(name), p, &error)) << error.toStdString();
        return p;
    }

    // Fixture members outlive the locals of a test body, so a store that saves in its destructor
    // still finds its folder and clock.
    TempDataDir dir;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
};

TEST_F(JSONStoreTest, NewStoreHoldsTheDefaultAndWritesNothingUntilAChange)
{
    Prefs defaults;
    defaults.name = QStringLiteral("Default");
    // The third argument is the wait after a change, in seconds: 0.5 here means a save is due 500
    // ms later.
    JSONStore<Prefs> store(file(), defaults, 0.5, clock);
    EXPECT_EQ(store.value(), defaults);
    EXPECT_EQ(store.url(), QUrl::fromLocalFile(file()));
    // Far longer than the wait, which shows that building a store schedules no save of its
    // default.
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
    // Each expected value sets just what the stored text changes. Here askForEachUpload is the
    // missing key, so it stays at its default of false.
    Prefs keptName;
    keptName.name = QStringLiteral("Mine");
    keptName.mood = Mood::busy;
    Prefs nested;
    nested.askForEachUpload = true;
    nested.uploadDefaults.service = QStringLiteral("ftp");
    nested.uploadDefaults.days = 3;
    // The unknown keys "future" and "new" are passed over. The object that holds "new" has none of
    // the known keys, so uploadDefaults comes out as the full default.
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
        EXPECT_FALSE(store.loadProblem().has_value());
        // Writes the repaired value back. A file that could be repaired counts as readable, so no
        // copy of it is set aside.
        store.flush();
        EXPECT_EQ(readBack(), c.expected);
        EXPECT_TRUE(unreadableCopies(dir.path()).isEmpty());
    }
}

// A file nothing can read gives the default value, but its bytes survive under a new name the
// moment the store first writes; they stay where they are until then.
TEST_F(JSONStoreTest, UndecodableFileFallsBackToDefaultAndIsSetAsideBeforeTheFirstWrite)
{
    // The texts fail at different stages: parsing, the type of a member, the name of an enum case,
    // an element of a list, and the type of the top level.
    const char *cases[] = {
        "{not json",
        R"({"name": 5})",                          // wrong type even after the repair
        R"({"mood": "angry"})",                    // no such case
        R"({"tags": ["a", 2]})",                   // an element that does not decode
        R"(["an", "array"])",                      // arrays are never repaired
        "null",
    };
    Prefs defaults;
    // Differs from what Prefs itself starts with, so the test can tell the default passed to the
    // store from a freshly made value.
    defaults.name = QStringLiteral("Fallback");
    for (const char *stored : cases) {
        SCOPED_TRACE(stored);
        // Each case needs its own folder and clock: copies are named after the time, and a second
        // case at the same time would find the first one's copy and get a different name.
        TempDataDir own;
        auto clock = std::make_shared<ManualScheduler>();
        const QString path = own.filePath(QStringLiteral("shelves.json"));
        own.write(QStringLiteral("shelves.json"), stored);
        {
            JSONStore<Prefs> store(path, defaults, 0.5, clock);
            EXPECT_EQ(store.value(), defaults);
            // Loading leaves the file alone; the move belongs to the first write.
            EXPECT_EQ(own.read(QStringLiteral("shelves.json")), QByteArray(stored));
            const auto problem = store.loadProblem();
            ASSERT_TRUE(problem.has_value());
            // The new name is announced at load, and the write half a second later has to use
            // exactly this name.
            EXPECT_EQ(problem->keptAs, path + QStringLiteral(".unreadable-20261216T093000Z"));
            EXPECT_FALSE(problem->partial);
            EXPECT_FALSE(problem->reason.isEmpty());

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
    // Neither text is valid JSON, yet unlike "{not json" they hold nothing worth saving, so the
    // next write simply replaces them.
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
    // save returns the error, if there was one, so an empty result means that both the move and
    // the write worked.
    EXPECT_FALSE(store.save().has_value());
    EXPECT_EQ(dir.read(QStringLiteral("settings.json.unreadable-20261216T093000Z")), "older");
    // The taken name gets "-2" added, and the older copy keeps its content.
    EXPECT_EQ(dir.read(QStringLiteral("settings.json.unreadable-20261216T093000Z-2")), "newer{");
}

TEST_F(JSONStoreTest, FolderWhereTheFileShouldBeIsSetAsideNotDeleted)
{
    // Creates settings.json as a folder with a file inside, at the path where the store expects
    // its file.
    dir.write(QStringLiteral("settings.json/keep.txt"), "precious");
    JSONStore<Prefs> store(file(), Prefs{}, 0, clock);
    EXPECT_EQ(store.value(), Prefs{});
    // The value equals the current one, but setting it still writes, and with a wait of 0 the
    // write is done when the call returns.
    store.setValue(Prefs{});
    EXPECT_EQ(readBack(), Prefs{});
    EXPECT_EQ(dir.read(QStringLiteral("settings.json.unreadable-20261216T093000Z/keep.txt")), "precious");
}

TEST_F(JSONStoreTest, ArrayValuesRoundTripAndABadElementKeepsTheFile)
{
    // The slash in the second text is written as "\/", so the round trip covers the escape too.
    const QList<Entry> entries{{QUuid::createUuid(), QStringLiteral("one")},
                               {QUuid::createUuid(), QStringLiteral("two/2")}};
    {
        // The inner scope destroys this store, so the next one can get the entries from nowhere
        // but the file.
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
    // The first element is good, but without a salvage function one bad element costs the whole
    // list.
    EXPECT_TRUE(store.value().isEmpty());
    store.flush();
    EXPECT_EQ(dir.read(QStringLiteral("clipboard.json.unreadable-20261216T093000Z")), bad);
    // An empty list is written as a bracket on each of two lines, not as "[]".
    EXPECT_EQ(dir.read(QStringLiteral("clipboard.json")), "[\n]\n");
}

// A large file is decoded from its mapped pages. At a size of whole pages nothing follows its
// last byte, so a decoder that looked one byte further would fault instead of failing cleanly.
TEST_F(JSONStoreTest, LargeFileOfWholePagesDecodesToItsLastByte)
{
    QList<Entry> entries;
    for (int i = 0; i < 40000; ++i)
        entries.append({QUuid::createUuid(), QStringLiteral("entry %1").arg(i)});
    QByteArray whole = pondry::json::toBytes(entries);
    ASSERT_GT(whole.size(), 1024 * 1024);
    const qsizetype page = ::sysconf(_SC_PAGESIZE);
    // With pages of 4096 bytes and a remainder of 96, 4000 spaces are added; with no remainder a
    // full page is added, which still ends on a page boundary. Trailing spaces are valid JSON, so
    // this version must load.
    whole.append(QByteArray(page - whole.size() % page, ' '));
    // Cut inside the last string, padded to the same whole pages.
    QByteArray cut = whole.left(whole.lastIndexOf("entry 39999") + 3);
    // The cut leaves "ent" of the last text with no closing quote, so the added letters carry that
    // string on to the last byte and the decoder meets the end of the data while still inside it.
    cut.append(QByteArray(page - cut.size() % page, 'x'));

    for (const auto &[bytes, readable] : {std::pair{whole, true}, std::pair{cut, false}}) {
        SCOPED_TRACE(readable);
        ASSERT_EQ(bytes.size() % page, 0);
        dir.write(QStringLiteral("clipboard.json"), bytes);
        // Reads and decodes without building a store, so no scheduler is involved and nothing is
        // written back.
        const auto loaded = JSONStore<QList<Entry>>::read(file(QStringLiteral("clipboard.json")), {});
        EXPECT_EQ(loaded.value, readable ? entries : QList<Entry>());
        EXPECT_EQ(loaded.problem.has_value(), !readable);
    }
}

TEST_F(JSONStoreTest, BurstOfChangesIsWrittenOnceAfterTheLastOne)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    for (int i = 1; i <= 10; ++i) {
        store.update([i](Prefs &p) { p.uploadDefaults.days = i; });
        // Each change starts the 500 ms again. The last one comes at 900 ms, so the file must
        // still be missing at 1399 ms and be there at 1400 ms. That is below the 2 s after which a
        // save no longer waits for a pause.
        clock->advance(i < 10 ? 100ms : 499ms);
        EXPECT_FALSE(QFileInfo::exists(file())) << "written after change " << i;
    }
    clock->advance(1ms);
    EXPECT_EQ(readBack().uploadDefaults.days, 10);
    // The earlier waits were replaced rather than left to run, so no further save is due.
    EXPECT_EQ(clock->pendingTasks(), 0u);
}

TEST_F(JSONStoreTest, ThrottleZeroIsOnDiskWhenTheChangeReturns)
{
    // The store's own timer scheduler and worker thread, as in the program.
    JSONStore<Prefs> store(file(QStringLiteral("direct.json")), Prefs{}, 0);
    for (int i = 1; i <= 3; ++i) {
        store.update([i](Prefs &p) { p.uploadDefaults.days = i; });
        // Read straight after update with no waiting, so a save still running on the worker would
        // show the previous number or no file.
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
    SaveLog saves;
    // Set before the change, so the report of the save 20 ms later cannot be missed.
    store.setSaveObserver(saves.observer());
    store.update([](Prefs &p) { p.note = QStringLiteral("timed"); });
    const auto results = saves.waitFor(1);
    // After a timeout the list may be empty, and front must not be called on an empty vector.
    ASSERT_FALSE(results.empty());
    EXPECT_FALSE(results.front().has_value());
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
    // Stands in for the flushed file: had the pending save survived the flush, it would run within
    // the next second and overwrite this text.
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
    // Runs on its own thread because the save it starts is held at the gate, while the test has to
    // go on and open that gate.
    std::thread timer([&] { clock->advance(500ms); });
    // From here on the save of value 1 is known to be inside its encoding.
    gate.waitEntered();

    store.setValue(Gated{2});
    SaveLog saves;
    // Installed while the first save is still held, so that save reports here as well and the
    // count below reaches 2.
    store.setSaveObserver(saves.observer());
    std::mutex started;
    std::condition_variable startedChanged;
    bool flushStarted = false;
    std::thread flusher([&] {
        {
            std::lock_guard lock(started);
            // Raised just before flush is called, so the gate opens with the flush about to start
            // or already waiting. The file must end with 2 either way.
            flushStarted = true;
            startedChanged.notify_all();
        }
        store.flush();
    });
    {
        std::unique_lock lock(started);
        startedChanged.wait(lock, [&] { return flushStarted; });
    }
    gate.release();
    // The running save and the flush each report once they are done.
    saves.waitFor(2);
    timer.join();
    flusher.join();
    // The gate is local to this test, so later encodings must no longer reach it.
    activeGate = nullptr;

    Gated onDisk;
    ASSERT_TRUE(pondry::json::fromBytes(dir.read(QStringLiteral("gated.json")), onDisk));
    EXPECT_EQ(onDisk.n, 2);
}

TEST_F(JSONStoreTest, WrittenFileIsSortedIndentedWithUtcDates)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    store.update([](Prefs &p) {
        // 11:30 at two hours ahead of UTC is 09:30 UTC, and the 999 ms are cut off rather than
        // rounded up to the next second.
        p.changedAt = QDateTime(QDate(2024, 5, 1), QTime(11, 30, 0, 999), Qt::OffsetFromUTC, 7200);
        p.tags = {QStringLiteral("a/b")};
        p.scale = 1.5;
    });
    ASSERT_FALSE(store.save().has_value());
    // Keys come in alphabetical order, not in the order of jsonFields. The unset note is missing,
    // the slash is escaped, and the text ends with a newline.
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
    // The test does not create this folder; the first save has to do it.
    const QString folder = dir.filePath(QStringLiteral("Pondry"));
    const QString path = folder + QStringLiteral("/settings.json");
    JSONStore<Prefs> store(path, Prefs{}, 0.5, clock);
    store.update([](Prefs &p) { p.uploadDefaults.days = 1; });
    clock->advance(500ms);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(modeOf(folder), 0700);

    // The store is still alive and has already saved once, so it must not rely on a folder it made
    // earlier.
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
    // Gives the existing file a wider mode, to show that the replacement does not take it over.
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    store.flush();
    EXPECT_EQ(modeOf(file()), 0600);
}

TEST_F(JSONStoreTest, SaveReportsWhatFailedAndKeepsTheValue)
{
    // A regular file with the name of the parent folder makes creating that folder fail.
    dir.write(QStringLiteral("blocker"), "a file, not a folder");
    const QString path = dir.filePath(QStringLiteral("blocker/settings.json"));
    JSONStore<Prefs> store(path, Prefs{}, 0.5, clock);
    Prefs changed;
    changed.name = QStringLiteral("kept");
    store.setValue(changed);
    const auto error = store.save();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, StorageError::Code::createFolder);
    // The path names the folder that could not be made, not the store file.
    EXPECT_EQ(error->path, dir.filePath(QStringLiteral("blocker")));
    EXPECT_EQ(store.value(), changed);
    clock->advance(1s); // the debounced attempt fails quietly

    QFile::remove(dir.filePath(QStringLiteral("blocker")));
    // Nothing was set again since the failure, so the value written here is the one the store kept
    // in memory.
    EXPECT_FALSE(store.save().has_value());
    EXPECT_EQ(readBack(QStringLiteral("blocker/settings.json")), changed);
}

// JSON has no NaN or infinity, and the loader takes back no empty or out-of-range date: such a
// value is refused before the file is touched, rather than written into a file that would be
// set aside at the next start.
TEST_F(JSONStoreTest, ValueJsonCannotHoldIsAnEncodingErrorNotACorruptFile)
{
    const struct
    {
        const char *what;
        std::function<void(Prefs &)> change;
    } cases[] = {
        {"NaN", [](Prefs &p) { p.scale = std::numeric_limits<double>::quiet_NaN(); }},
        {"infinity", [](Prefs &p) { p.scale = -std::numeric_limits<double>::infinity(); }},
        {"invalid date", [](Prefs &p) { p.changedAt = QDateTime(); }},
        {"date after 9999", [](Prefs &p) { p.changedAt = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC); }},
    };
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    // Puts a good file on disk first, so that each refused save has bytes it could have damaged.
    store.flush();
    const QByteArray before = dir.read(QStringLiteral("settings.json"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the bad field of the previous case, so that each case fails for its own reason.
        store.setValue(Prefs{});
        store.update(c.change);
        const auto error = store.save();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, StorageError::Code::encode);
        EXPECT_EQ(dir.read(QStringLiteral("settings.json")), before);
    }
}

TEST_F(JSONStoreTest, UnreadableFileStaysInPlaceWhileNoValidValueCanReplaceIt)
{
    dir.write(QStringLiteral("settings.json"), "{ broken");
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    store.update([](Prefs &p) { p.scale = std::numeric_limits<double>::infinity(); });
    // Encoding must be tried before the old file is moved. In the other order a refused value
    // would leave no file under the store's name.
    ASSERT_TRUE(store.save().has_value());
    EXPECT_EQ(dir.read(QStringLiteral("settings.json")), "{ broken");
    EXPECT_TRUE(unreadableCopies(dir.path()).isEmpty());

    // A finite value encodes, so this save does both steps: it moves the broken file away and
    // writes the new one.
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
    // A reloaded value came from the file, so it does not count as a change and no save is
    // scheduled.
    EXPECT_EQ(clock->pendingTasks(), 0u);

    dir.write(QStringLiteral("settings.json"), "broken");
    store.reload();
    // The store goes back to its default, not to the value it held before the reload.
    EXPECT_EQ(store.value(), Prefs{});
    EXPECT_EQ(dir.read(QStringLiteral("settings.json")), "broken");
    // A file found unreadable by reload gets the same care as one found at construction: it stays
    // put until a write and is then moved aside.
    store.flush();
    EXPECT_EQ(dir.read(QStringLiteral("settings.json.unreadable-20261216T093000Z")), "broken");
}

TEST_F(JSONStoreTest, ChangeStillPendingWhenTheStoreGoesIsSaved)
{
    {
        JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
        store.update([](Prefs &p) { p.note = QStringLiteral("last words"); });
        // The clock is never advanced in this test, so the save can come just from the destructor.
        EXPECT_FALSE(QFileInfo::exists(file()));
    }
    EXPECT_EQ(readBack().note, QStringLiteral("last words"));
    // The destructor also withdraws its scheduled task, so nothing is left on the clock that would
    // run for a store that is gone.
    EXPECT_EQ(clock->pendingTasks(), 0u);
}

// A change every 0.3 s would push a plain debounce back for ever and a crash would lose all of
// it: the first unsaved change is on disk 2 s after it was made, and the next change after that
// save starts a new wait.
TEST_F(JSONStoreTest, SteadyChangesAreWrittenTwoSecondsAfterTheFirstUnsavedOne)
{
    JSONStore<Prefs> store(file(), Prefs{}, 0.5, clock);
    for (int day = 0; day < 6; ++day) { // changes at 0, 0.3, ... 1.5 s
        store.update([day](Prefs &p) { p.uploadDefaults.days = day; });
        clock->advance(300ms);
        EXPECT_FALSE(QFileInfo::exists(file())) << "written after change " << day;
    }
    store.update([](Prefs &p) { p.uploadDefaults.days = 6; }); // at 1.8 s
    // The change at 1.8 s would by itself be saved at 2.3 s. The limit counted from the first
    // change is reached earlier, so there is no file at 1.999 s and there is one at 2.0 s.
    clock->advance(199ms);
    EXPECT_FALSE(QFileInfo::exists(file()));
    clock->advance(1ms);
    EXPECT_EQ(readBack().uploadDefaults.days, 6);

    // Removing the file makes the next save visible. It comes the full 500 ms after the new
    // change, so the limit is counted anew after a save.
    ASSERT_TRUE(QFile::remove(file()));
    store.update([](Prefs &p) { p.uploadDefaults.days = 7; });
    clock->advance(499ms);
    EXPECT_FALSE(QFileInfo::exists(file()));
    clock->advance(1ms);
    EXPECT_EQ(readBack().uploadDefaults.days, 7);
}

// A save that cannot be written reaches the owner and the log every time, and each later
// change tries again.
TEST_F(JSONStoreTest, FailedSavesAreReportedLoggedAndRetriedOnLaterChanges)
{
    dir.write(QStringLiteral("blocker"), "a file, not a folder");
    const QString path = dir.filePath(QStringLiteral("blocker/settings.json"));
    JSONStore<Prefs> store(path, Prefs{}, 0.5, clock);
    SaveLog saves;
    store.setSaveObserver(saves.observer());
    WarningCapture warnings;

    for (int day = 1; day <= 2; ++day) {
        store.update([day](Prefs &p) { p.uploadDefaults.days = day; });
        clock->advance(500ms);
    }
    // Makes the third attempt: two came from the timer, one for each change, and this one comes
    // from the owner.
    store.flush();
    auto results = saves.waitFor(3);
    ASSERT_EQ(results.size(), 3u);
    for (const auto &result : results) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->code, StorageError::Code::createFolder);
        EXPECT_EQ(result->path, dir.filePath(QStringLiteral("blocker")));
    }
    const QStringList logged = warnings.taken();
    // One warning for each failed save, and the first names the store file, although the error
    // itself carries the folder.
    ASSERT_EQ(logged.size(), 3);
    EXPECT_TRUE(logged.first().contains(path)) << logged.first().toStdString();

    // With the blocker gone, the next save can create the folder, with no need to build a new
    // store.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("blocker"))));
    store.update([](Prefs &p) { p.uploadDefaults.days = 3; });
    clock->advance(500ms);
    results = saves.waitFor(4);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_FALSE(results.back().has_value());
    EXPECT_EQ(readBack(QStringLiteral("blocker/settings.json")).uploadDefaults.days, 3);
}

// A store file that is a link, a pipe or a device is neither followed nor read: the store starts
// from its default, and its first write sets the entry aside as it is, leaving what a link
// points to alone and creating nothing outside the data folder.
TEST_F(JSONStoreTest, StoreFileThatIsNotARegularFileIsSetAsideUnread)
{
    // A second folder for link targets, so that anything written through a link would land outside
    // the store's own folder and be noticed.
    QTemporaryDir outside;
    Prefs elsewhere;
    elsewhere.name = QStringLiteral("elsewhere");
    const QByteArray elsewhereBytes = pondry::json::toBytes(elsewhere);
    const QString target = outside.filePath(QStringLiteral("target.json"));
    const QString missing = outside.filePath(QStringLiteral("missing.json"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(elsewhereBytes);
    }
    const struct
    {
        const char *what;
        // Puts the special entry at the store's path. Reading it would do harm in two cases:
        // /dev/zero never ends, and opening a pipe normally waits for a writer, so the constructor
        // might not return.
        std::function<bool(const QString &)> make;
        // Tells whether the entry set aside must still be a link; the pipe is the one case where
        // it is not.
        bool link;
    } cases[] = {
        {"link to a good file", [&](const QString &path) { return QFile::link(target, path); }, true},
        {"dangling link", [&](const QString &path) { return QFile::link(missing, path); }, true},
        {"link to /dev/zero", [](const QString &path) { return QFile::link(QStringLiteral("/dev/zero"), path); }, true},
        {"named pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDataDir own;
        auto ownClock = std::make_shared<ManualScheduler>();
        const QString path = own.filePath(QStringLiteral("settings.json"));
        ASSERT_TRUE(c.make(path));
        {
            JSONStore<Prefs> store(path, Prefs{}, 0.5, ownClock);
            EXPECT_EQ(store.value(), Prefs{});
            ASSERT_TRUE(store.loadProblem().has_value());
            EXPECT_EQ(store.loadProblem()->keptAs, path + QStringLiteral(".unreadable-20261216T093000Z"));
            store.update([](Prefs &p) { p.askForEachUpload = true; });
            ownClock->advance(500ms);
        }
        // The path itself must now be a plain file. Writing through the old entry would have left
        // the link or pipe in place.
        EXPECT_TRUE(isRegularFile(path));
        Prefs written;
        ASSERT_TRUE(pondry::json::fromBytes(own.read(QStringLiteral("settings.json")), written));
        EXPECT_TRUE(written.askForEachUpload);
        const QStringList aside = unreadableCopies(own.path());
        ASSERT_EQ(aside.size(), 1);
        const QFileInfo kept(own.filePath(aside.first()));
        EXPECT_EQ(kept.isSymLink(), c.link);
        // A write that followed the dangling link would have created this file.
        EXPECT_FALSE(QFileInfo::exists(missing));
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        EXPECT_EQ(t.readAll(), elsewhereBytes);
    }
}

// Where the owner knows how to keep the parts of a value that still decode, the store starts
// with them and says so; the file is set aside whole all the same.
TEST_F(JSONStoreTest, SalvageKeepsWhatDecodesAndSetsTheWholeFileAside)
{
    using Entries = QList<Entry>;
    // Gets the parsed JSON and fills in what can be kept. Returning false means that nothing was
    // worth keeping, and the store then starts from its default with partial left false.
    const JSONStore<Entries>::Salvage keepGoodEntries = [](const QJsonValue &stored, Entries &out) {
        out = pondry::json::decodeEach<Entry>(stored);
        return !out.isEmpty();
    };
    const QString first = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    const QString second = QStringLiteral("2B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    const struct
    {
        const char *what;
        // In the second case the lone byte E9 is not valid UTF-8 and comes back as the replacement
        // character. The entry decodes, but its text is no longer what the file held, so the load
        // still counts as partial.
        QByteArray stored;
        Entries expected;
        bool partial;
    } cases[] = {
        {"an element that does not decode",
         R"([{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","text":"ok"},{"id":"x"},)"
         R"({"id":"2B4E28BA-2FA1-11D2-883F-0016D3CCA427","text":"also"}])",
         {{QUuid::fromString(first), QStringLiteral("ok")}, {QUuid::fromString(second), QStringLiteral("also")}},
         true},
        {"bytes that are not UTF-8",
         "[{\"id\":\"1B4E28BA-2FA1-11D2-883F-0016D3CCA427\",\"text\":\"caf\xe9\"}]",
         {{QUuid::fromString(first), QStringLiteral("caf\uFFFD")}},
         true},
        {"nothing that decodes", R"([{"id":"x"}])", {}, false},
        {"not JSON at all", "[{", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDataDir own;
        auto ownClock = std::make_shared<ManualScheduler>();
        const QString path = own.filePath(QStringLiteral("clipboard.json"));
        own.write(QStringLiteral("clipboard.json"), c.stored);
        {
            JSONStore<Entries> store(path, {}, 0.5, ownClock, keepGoodEntries);
            EXPECT_EQ(store.value(), c.expected);
            ASSERT_TRUE(store.loadProblem().has_value());
            EXPECT_EQ(store.loadProblem()->partial, c.partial);
            store.flush();
        }
        // The copy holds the original bytes, including the element that was dropped and the byte
        // that was replaced.
        EXPECT_EQ(own.read(QStringLiteral("clipboard.json.unreadable-20261216T093000Z")), c.stored);
        Entries written;
        ASSERT_TRUE(pondry::json::fromBytes(own.read(QStringLiteral("clipboard.json")), written));
        EXPECT_EQ(written, c.expected);
    }
}

} // namespace

// A full disk: Qt's save file buffers, the write fails only when the buffer reaches the disk,
// and the rename used to put an empty or short file in place of the store.
class FullDiskTest : public ::testing::Test
{
protected:
    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        // The marker keeps a file that is gone or cannot be opened apart from one that is there
        // but empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QStringList entriesOf(const QString &folder)
    {
        // Includes hidden files, so a temporary file left behind by a failed write would show up
        // in the comparison.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(FullDiskTest, AnAtomicWriteThatFindsNoRoomKeepsTheOldFileWhole)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    pondry::test::SmallFileSystem disk(64 * 1024);
    ASSERT_TRUE(disk.mounted());
    const QString path = disk.filePath(QStringLiteral("widget.json"));
    // The old content differs from both replacements in letter and length: 2422 bytes against 1500
    // in one piece or 4500 in three. A file that was partly replaced cannot pass for it.
    const QByteArray old(2422, 'o');
    ASSERT_FALSE(pondry::PrivateFiles::writeAtomically(path, old));
    ASSERT_TRUE(disk.fill());

    const QByteArray longer(1500, 'n');
    // Ignores the result of each write and reports no error, so writeAtomically has to notice the
    // failure by itself.
    const std::function<std::optional<StorageError>(QIODevice &)> writeInPieces = [&](QIODevice &file) {
        for (int i = 0; i < 3; ++i)
            file.write(longer);
        return std::optional<StorageError>();
    };
    // Both writes run while this list is built, before the first pass of the loop, so the checks
    // see the disk after both failures.
    for (const auto &[name, error] : {std::pair{"bytes", pondry::PrivateFiles::writeAtomically(path, longer)},
                                      std::pair{"pieces", pondry::PrivateFiles::writeAtomically(path, writeInPieces)}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, StorageError::Code::write);
        EXPECT_EQ(bytesOf(path), old);
        // Besides the store's file just the filler remains, so neither attempt left a partial file
        // behind.
        EXPECT_EQ(entriesOf(disk.path()), (QStringList{QStringLiteral(".filler"), QStringLiteral("widget.json")}));
    }
    disk.makeRoom();
    EXPECT_FALSE(pondry::PrivateFiles::writeAtomically(path, longer));
    EXPECT_EQ(bytesOf(path), longer);
}

// The value stays in memory and reaches the disk once there is room again: on the retry timer,
// with the next change, or when the owner flushes it at quit.
TEST_F(FullDiskTest, AStoreKeepsItsFileReportsTheFailureAndSavesOnceThereIsRoom)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    pondry::test::SmallFileSystem disk(64 * 1024);
    ASSERT_TRUE(disk.mounted());
    const QString path = disk.filePath(QStringLiteral("shelves.json"));
    auto clock = std::make_shared<ManualScheduler>();
    SaveLog saves;
    // Held by pointer so that the test can destroy the store at a chosen moment and then look at
    // the disk.
    auto store = std::make_unique<JSONStore<Prefs>>(path, Prefs{}, 0.5, clock);
    store->setSaveObserver(saves.observer());
    const auto change = [&](int n) {
        // The number of tags shows which change is on disk: change n writes 40 + n of them, so 41
        // means change 1.
        store->update([n](Prefs &p) { p.tags = QList<QString>(40 + n, QStringLiteral("parked item %1").arg(n)); });
    };
    const auto stored = [&] {
        Prefs p;
        EXPECT_TRUE(pondry::json::fromBytes(bytesOf(path), p));
        return p.tags.size();
    };
    change(0);
    clock->advance(500ms);
    ASSERT_EQ(stored(), 40);
    const QByteArray before = bytesOf(path);

    // Retried on the timer: 5 s after the failure, and not before.
    ASSERT_TRUE(disk.fill());
    change(1);
    clock->advance(500ms);
    // One report for the successful save of change 0 and one for the failed save of change 1.
    ASSERT_EQ(saves.results().size(), 2u);
    ASSERT_TRUE(saves.results().back().has_value());
    EXPECT_EQ(saves.results().back()->code, StorageError::Code::write);
    EXPECT_EQ(bytesOf(path), before);
    // Stops 100 ms short of the retry; the next 200 ms cross the 5 s mark and bring the third
    // report, which is again a failure because the disk is still full.
    clock->advance(4900ms);
    EXPECT_EQ(saves.results().size(), 2u) << "the first retry comes 5 s after the failure";
    clock->advance(200ms);
    EXPECT_EQ(saves.results().size(), 3u) << "the first retry comes 5 s after the failure";
    EXPECT_EQ(bytesOf(path), before);
    disk.makeRoom();
    // Nothing was changed since the failure, so the 41 tags come from the retry timer alone, whose
    // next attempt has to fall within these 10 s.
    clock->advance(10s);
    EXPECT_EQ(stored(), 41);
    EXPECT_FALSE(saves.results().back().has_value());
    const std::size_t afterRetry = saves.results().size();
    // Long enough for further retries to show if the successful save had not stopped them.
    clock->advance(std::chrono::minutes(30));
    EXPECT_EQ(saves.results().size(), afterRetry) << "no timer runs while saves succeed";

    // Retried with the next change.
    ASSERT_TRUE(disk.fill());
    change(2);
    clock->advance(500ms);
    EXPECT_EQ(stored(), 41);
    disk.makeRoom();
    // A new change does not have to wait for the retry: it is on disk after the usual 500 ms. The
    // count goes from 41 to 43, since change 2 was replaced in memory before it could be written.
    change(3);
    clock->advance(500ms);
    EXPECT_EQ(stored(), 43);

    // Kept through a failed flush at quit, and written by the store's last save.
    ASSERT_TRUE(disk.fill());
    change(4);
    // The flush fails on the full disk, but the value must still count as unsaved, or the
    // destructor would have nothing to write.
    store->flush();
    EXPECT_EQ(stored(), 43);
    disk.makeRoom();
    // The clock does not move between the failed flush and this line, so the 44 tags are written
    // by the destructor.
    store.reset();
    EXPECT_EQ(stored(), 44);
}
