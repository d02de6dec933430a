/*
 * Runs the program's model on a scratch data folder with a clock that is moved by hand, and judges
 * it by the JSON files it leaves there. Files planted before the model is built are what it loads;
 * a change then goes in through a setter, reaches observers or signals, and schedules a save. That
 * save reaches the disk only when the test advances the clock or flushes the stores. Widget
 * writes, log writes and keyring removals run in the background instead, so tests wait for those
 * before they look at the result.
 */
#include "Common/AppModel.h"
#include "Common/WidgetBridge.h"
#include "Common/DiagnosticLog.h"

#include "Pondry/Common/ShellDoubles.h"

#include "support/ManualScheduler.h"
#include "support/TempDataDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace pondry;
using namespace std::chrono_literals;

namespace {

// Item number i of a shelf "Work" points to /tmp/Work-i.txt, counting from 0; the files themselves
// are not created. The shelf's date is fixed, while its id is new on each call, so tests compare
// shelves by id or keep the one they made.
Shelf makeShelf(const QString &name, int items, bool pinned)
{
    QList<ShelfItem> list;
    for (int i = 0; i < items; ++i)
        list.append(ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/%1-%2.txt").arg(name).arg(i))));
    return Shelf(QUuid::createUuid(), name, list, std::nullopt, pinned, ShelfSort::dateAdded,
                 QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

// Each test gets an empty data folder and an XDG_DATA_HOME of its own, so neither the user's files
// nor another test's can leak in.
class AppModelTest : public ::testing::Test
{
protected:
    AppModelTest()
    {
        m_previousData = qgetenv("XDG_DATA_HOME");
        // Set before the test body runs, and thus before the model is built in it. The destructor
        // puts the old value back after the model has gone.
        qputenv("XDG_DATA_HOME", m_xdgData.path().toUtf8());
    }
    ~AppModelTest() override { qputenv("XDG_DATA_HOME", m_previousData); }

    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(m_data.path(), m_clock); }
    bool exists(const QString &name) const { return QFile::exists(m_data.filePath(name)); }
    // Text that does not parse comes back as an empty object, and toArray() on that is an empty
    // array. A wrong file therefore shows up as a wrong size or value and not as a crash.
    QJsonValue readJson(const QString &name) const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(m_data.read(name));
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }

    test::TempDataDir m_data;
    QTemporaryDir m_xdgData;
    QByteArray m_previousData;
    // Shared with the model, so that advancing it here is what makes the model's delayed saves
    // due.
    std::shared_ptr<test::ManualScheduler> m_clock = std::make_shared<test::ManualScheduler>();
};

TEST_F(AppModelTest, StartsFromDefaultsInAnEmptyFolderAndWritesTheLibraryHalfASecondAfterLaunch)
{
    auto model = makeModel();
    EXPECT_EQ(model->settings(), AppSettings());
    EXPECT_EQ(model->library(), ShelfLibrary());
    EXPECT_TRUE(model->history().records.isEmpty());
    EXPECT_EQ(model->folders().root(), m_data.path());
    // Without an application version set, the model falls back to 1.0.
    EXPECT_EQ(model->version(), QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("1.0")
                                                                                 : QCoreApplication::applicationVersion());

    // Checked on both sides of the delay: nothing at 499 ms, the file at 500 ms.
    m_clock->advance(499ms);
    EXPECT_FALSE(exists("shelves.json"));
    m_clock->advance(1ms);
    EXPECT_TRUE(exists("shelves.json"));
    // No recent or pinned shelf changed: the widget is left alone.
    WidgetBridge::waitForBackgroundWrites();
    EXPECT_FALSE(exists("widget.json"));
    EXPECT_FALSE(exists("settings.json"));
}

TEST_F(AppModelTest, ShelvesLeftOpenGoToTheRecentListAtLaunchAndTheWidgetFollows)
{
    ShelfLibrary stored;
    const Shelf withItems = makeShelf("Work", 2, false);
    const Shelf empty = makeShelf("Empty", 0, false);
    // Both shelves are stored as open, the way an earlier run would have left them.
    stored.open = {withItems, empty};
    m_data.write("shelves.json", json::toBytes(stored));

    auto model = makeModel();
    EXPECT_TRUE(model->library().open.isEmpty());
    // Closing at launch treats the two differently: the shelf with items moves to the recent list
    // and gets a closing date, the empty one is dropped.
    ASSERT_EQ(model->library().recent.size(), 1);
    EXPECT_EQ(model->library().recent.first().id, withItems.id);
    EXPECT_TRUE(model->library().recent.first().closedAt.has_value());

    // The clock has not moved yet: the widget's file does not wait for the library's delayed save.
    WidgetBridge::waitForBackgroundWrites();
    const QJsonArray widget = readJson("widget.json").toArray();
    ASSERT_EQ(widget.size(), 1);
    EXPECT_EQ(widget[0].toObject().value("name").toString(), "Work");

    // The save due after launch writes the library as the launch changed it, so the next start
    // finds no open shelf.
    m_clock->advance(500ms);
    ShelfLibrary saved;
    ASSERT_TRUE(json::fromBytes(m_data.read("shelves.json"), saved));
    EXPECT_EQ(saved, model->library());
}

// A file that already holds the library as the launch leaves it (no shelf was left open) is
// not written again; the first change after launch is saved as ever. Written compactly, so that
// any rewrite would show in its bytes.
TEST_F(AppModelTest, ALibraryWithNoShelfLeftOpenIsNotRewrittenAtLaunchAndAChangeIsStillSaved)
{
    ShelfLibrary stored;
    // Both shelves are already in the recent list, one pinned and one not, so the launch has
    // nothing to close.
    stored.recent = {makeShelf("Kept", 2, true), makeShelf("Also kept", 1, false)};
    const QByteArray compact = QJsonDocument(json::encode(stored).toObject()).toJson(QJsonDocument::Compact);
    m_data.write("shelves.json", compact);

    auto model = makeModel();
    EXPECT_EQ(model->library(), stored);
    // Twice the half second after which a launch save would be due.
    m_clock->advance(1s);
    EXPECT_EQ(m_data.read("shelves.json"), compact);
    model->flushChangedStores();
    EXPECT_EQ(m_data.read("shelves.json"), compact) << "quitting writes only what changed";

    ShelfLibrary changed = model->library();
    // The unpinned shelf goes, and this first real change has to replace the compact file.
    changed.removeRecent(stored.recent.last().id);
    model->setLibrary(changed);
    m_clock->advance(500ms);
    ShelfLibrary saved;
    ASSERT_TRUE(json::fromBytes(m_data.read("shelves.json"), saved));
    EXPECT_EQ(saved, changed);
}

TEST_F(AppModelTest, TheWidgetIsRewrittenOnlyWhenRecentOrPinnedShelvesChange)
{
    auto model = makeModel();
    ShelfLibrary library = model->library();
    const QUuid plain = library.newShelf({}, ShelfSort::dateAdded);
    const QUuid pinned = library.newShelf({}, ShelfSort::dateAdded);
    library.setPinned(true, pinned);
    model->setLibrary(library); // pinning changed the pinned shelves
    WidgetBridge::waitForBackgroundWrites();
    ASSERT_TRUE(exists("widget.json"));
    // Removed so that the file's mere existence tells whether the next change wrote it again.
    QFile::remove(m_data.filePath("widget.json"));

    library = model->library();
    // The shelf is open and not pinned, so its contents are no concern of the widget's.
    library.add({ShelfItem::make(QUrl::fromLocalFile("/tmp/a.txt"))}, plain);
    model->setLibrary(library);
    WidgetBridge::waitForBackgroundWrites();
    EXPECT_FALSE(exists("widget.json")) << "adding to an unpinned open shelf";

    library = model->library();
    // The pinned shelf is still open, yet its name is part of what the widget shows.
    library.update(pinned, [](Shelf &shelf) { shelf.customName = QStringLiteral("Renamed"); });
    model->setLibrary(library);
    WidgetBridge::waitForBackgroundWrites();
    ASSERT_TRUE(exists("widget.json")) << "renaming a pinned shelf";
    EXPECT_EQ(readJson("widget.json").toArray().at(0).toObject().value("name").toString(), "Renamed");
}

TEST_F(AppModelTest, AnUnchangedSettingsValueSavesNothingAndNotifiesNobody)
{
    auto model = makeModel();
    int calls = 0;
    model->addSettingsObserver([&](const AppSettings &, const AppSettings &) { ++calls; });
    // The value is equal to the one held, so the setter stops before observers and save. The file
    // would otherwise exist after the second that follows.
    model->setSettings(model->settings());
    m_clock->advance(1s);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(exists("settings.json"));
}

TEST_F(AppModelTest, FileLoggingSwitchesBeforeTheObserversRun)
{
    auto model = makeModel();
    bool seen = false;
    // The log's state is read inside the observer, since looking after setSettings() returned
    // could not show which of the two came first.
    model->addSettingsObserver([&](const AppSettings &, const AppSettings &) { seen = DiagnosticLog::isEnabled().value(); });
    AppSettings settings = model->settings();
    settings.fileLogging = true;
    model->setSettings(settings);
    EXPECT_TRUE(seen);
    // The log switch is shared by the whole process. Turning it off checks the other direction as
    // well.
    settings.fileLogging = false;
    model->setSettings(settings);
    EXPECT_FALSE(DiagnosticLog::isEnabled().value());
}

TEST_F(AppModelTest, ObserversSeeEveryChangeInOrderEvenWhenOneOfThemChangesSettings)
{
    // The first observer reacts to a device name by turning file logging on. The second must
    // not see that change before the one that caused it.
    auto model = makeModel();
    QList<std::pair<QString, QString>> first, second;
    // Shortens the settings to what the test changes: "Desk" with logging off, "Desk+log" with it
    // on, and an empty string for the defaults.
    const auto describe = [](const AppSettings &s) {
        return s.deviceName + (s.fileLogging ? QStringLiteral("+log") : QString());
    };
    AppModel *m = model.get();
    model->addSettingsObserver([&, m](const AppSettings &from, const AppSettings &to) {
        first.append({describe(from), describe(to)});
        // The guard ends the chain. The nested change has logging on, so when it is reported back
        // to this observer it causes no third one.
        if (!to.fileLogging) {
            AppSettings more = m->settings();
            more.fileLogging = true;
            m->setSettings(more);
        }
    });
    model->addSettingsObserver(
        [&](const AppSettings &from, const AppSettings &to) { second.append({describe(from), describe(to)}); });

    AppSettings named = model->settings();
    named.deviceName = QStringLiteral("Desk");
    model->setSettings(named);

    // The nested change has to wait until the first has reached both observers. Delivered at once,
    // it would give the second observer Desk to Desk+log before it had heard of Desk at all.
    const QList<std::pair<QString, QString>> expected{{"", "Desk"}, {"Desk", "Desk+log"}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_TRUE(model->settings().fileLogging);
}

TEST_F(AppModelTest, OldIdentifiersAreMigratedAtLoadButTheFileKeepsThemUntilAChange)
{
    // Starts from the encoded defaults, so that the file is complete and only the four overwritten
    // values are old.
    QJsonObject stored = json::encode(AppSettings()).toObject();
    stored["favoriteActions"] = QJsonArray{"cloud.share", "copy"};
    stored["quickActions"] = QJsonArray{"cloud.share", "link.copy"};
    stored["enabledServices"] = QJsonArray{"cloud", "dropbox"};
    stored["linkService"] = "cloud";
    m_data.write("settings.json", QJsonDocument(stored).toJson());

    auto model = makeModel();
    // The old action is renamed in its place, so the user's order is kept.
    EXPECT_EQ(model->settings().favoriteActions, (QStringList{"link.copy", "copy"}));
    // Renaming does not remove duplicates: cloud.share becomes link.copy next to the link.copy
    // that was already there.
    EXPECT_EQ(model->settings().quickActions, (QStringList{"link.copy", "link.copy"}));
    // The same old name is treated by context: dropped from the enabled services, but turned into
    // icloud as the link service.
    EXPECT_EQ(model->settings().enabledServices, QStringList{"dropbox"});
    EXPECT_EQ(model->settings().linkService, "icloud");
    // Migration alone schedules no save, so the file still has the old name after the delay.
    m_clock->advance(1s);
    EXPECT_EQ(readJson("settings.json").toObject().value("linkService").toString(), "cloud");

    AppSettings changed = model->settings();
    changed.deviceName = QStringLiteral("Desk");
    model->setSettings(changed);
    m_clock->advance(1s);
    // Any change writes the settings as a whole, and the migrated values go to the file with it.
    EXPECT_EQ(readJson("settings.json").toObject().value("linkService").toString(), "icloud");
}

TEST_F(AppModelTest, HistoryIsSavedOnEveryWriteAndFlushWritesAllThreeStores)
{
    auto model = makeModel();
    // Lets the save due after launch run first, so that the one task counted below can only be the
    // history's.
    m_clock->advance(1s);
    model->setHistory(model->history());
    EXPECT_EQ(m_clock->pendingTasks(), 1u) << "an equal history still schedules a save";

    // Unlike flushChangedStores(), this also writes stores that nothing has changed, here the
    // settings.
    model->flushStores();
    EXPECT_TRUE(exists("settings.json"));
    EXPECT_TRUE(exists("shelves.json"));
    EXPECT_TRUE(exists("history.json"));
    EXPECT_EQ(readJson("history.json").toObject().value("records").toArray().size(), 0);
}

// The title is also the last part of the link. Without a second argument the record does not
// expire.
ShareRecord shareRecord(const QString &title, std::optional<QDateTime> expires = std::nullopt)
{
    ShareRecord r;
    r.id = QUuid::createUuid();
    r.serviceID = QStringLiteral("dropbox");
    r.title = title;
    r.url = QUrl(QStringLiteral("https://share.example/s/") + title);
    r.date = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    r.expiresAt = expires;
    return r;
}

// Every way a record leaves the history takes its link password out of the keyring, and only
// the passwords of the records that left.
TEST_F(AppModelTest, RecordsLeavingTheHistoryTakeTheirLinkPasswordsWithThem)
{
    test::KeyringInUse secrets;
    auto model = makeModel();
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // Filled to the limit, so that one more record must push one out. Only record 7 has an expiry
    // date, one day before now.
    ShareHistory full;
    for (int i = 0; i < ShareHistory::capacity; ++i)
        full.records << shareRecord(QString::number(i), i == 7 ? std::optional(now.addDays(-1)) : std::nullopt);
    for (const ShareRecord &r : full.records)
        secrets.keyring->plant(ShareHistory::passwordKey(r.id), "pw-" + r.title.toUtf8());
    model->setHistory(full);
    const auto hasPassword = [&](const ShareRecord &r) {
        return secrets.keyring->item(ShareHistory::passwordKey(r.id)).has_value();
    };
    // Passwords are removed in the background, so their going is polled for and not checked at
    // once.
    const auto settled = [&](const ShareRecord &gone) {
        return QTest::qWaitFor([&] { return !hasPassword(gone); }, 5000);
    };

    // A new share pushes the oldest record out.
    model->addShare(shareRecord(QStringLiteral("new")));
    EXPECT_EQ(model->history().records.size(), ShareHistory::capacity);
    EXPECT_EQ(model->history().records.first().title, "new");
    EXPECT_TRUE(settled(full.records.last()));

    model->removeShare(full.records[3].id);
    EXPECT_FALSE(model->history().records.contains(full.records[3]));
    EXPECT_TRUE(settled(full.records[3]));

    // The time is passed in, so the result does not depend on the day the test runs.
    model->removeExpiredShares(now);
    EXPECT_FALSE(model->history().records.contains(full.records[7]));
    EXPECT_TRUE(settled(full.records[7]));

    // All removals must be finished before the remaining passwords are counted as kept, or one
    // wrongly deleted a moment later would go unnoticed.
    QThreadPool::globalInstance()->waitForDone();
    // The new share replaced one record and left the count at capacity. The removed record 3 and
    // the expired record 7 make it two fewer.
    EXPECT_EQ(model->history().records.size(), ShareHistory::capacity - 2);
    for (const ShareRecord &r : model->history().records) {
        // No password was ever planted for the new record.
        if (r.title != "new") {
            EXPECT_TRUE(hasPassword(r)) << r.title.toStdString();
        }
    }
    m_clock->advance(1s);
    EXPECT_EQ(readJson("history.json").toObject().value("records").toArray().size(), ShareHistory::capacity - 2);
}

TEST_F(AppModelTest, AnUnreadableLibraryIsKeptAsideAndNeverOverwritten)
{
    // The shelf's id is a number and its other fields are missing, so it cannot be decoded.
    m_data.write("shelves.json", "{\"open\": [{\"id\": 42}], \"recent\": []}");
    auto model = makeModel();
    EXPECT_TRUE(model->library().open.isEmpty());
    // This flush writes the model's empty library under the original name, and the old content
    // survives only because it was set aside at load.
    model->flushStores();
    const QStringList kept = QDir(m_data.path()).entryList({"shelves.json.unreadable-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(m_data.read(kept.first()), "{\"open\": [{\"id\": 42}], \"recent\": []}");
}

// A file with one bad value is kept aside whole and named at launch; of the shelves and the
// share history the model keeps what still decodes, of the settings nothing.
TEST_F(AppModelTest, DamagedFilesAreNamedAtLoadAndWhatStillDecodesIsKept)
{
    ShelfLibrary stored;
    stored.open = {makeShelf("good", 1, false), makeShelf("from a newer version", 1, false)};
    QJsonObject library = json::encode(stored).toObject();
    QJsonArray open = library.value("open").toArray();
    // Only the second shelf gets a sort order this program does not know. The first stays valid
    // and has to be rescued from the same file.
    QJsonObject newer = open.at(1).toObject();
    newer.insert("sort", "byMood");
    open.replace(1, newer);
    library.insert("open", open);
    const QByteArray shelvesBytes = QJsonDocument(library).toJson();
    m_data.write("shelves.json", shelvesBytes);

    const ShareRecord kept = shareRecord("kept");
    QJsonObject broken = json::encode(shareRecord("broken")).toObject();
    // A record without its link cannot be decoded, while the one beside it can.
    broken.remove("url");
    const QByteArray historyBytes =
        QJsonDocument(QJsonObject{{"records", QJsonArray{json::encode(kept), broken}}}).toJson();
    m_data.write("history.json", historyBytes);
    // A string where a boolean belongs.
    m_data.write("settings.json", "{\"showInDock\": \"yes\"}");

    auto model = makeModel();
    const auto problems = model->loadProblems();
    ASSERT_EQ(problems.size(), 3);
    // The stamp can be written out because the time in it does not follow the wall clock.
    const QString stamp = QStringLiteral(".unreadable-20261216T093000Z");
    // Problems come in a fixed order: settings, shelves, history. Settings are not partial because
    // one bad value costs the whole file.
    EXPECT_EQ(problems[0].fileName, "settings.json");
    EXPECT_EQ(problems[0].keptAs, m_data.filePath("settings.json") + stamp);
    EXPECT_FALSE(problems[0].partial);
    EXPECT_EQ(problems[1].fileName, "shelves.json");
    EXPECT_TRUE(problems[1].partial);
    EXPECT_EQ(problems[2].fileName, "history.json");
    EXPECT_TRUE(problems[2].partial);

    EXPECT_EQ(model->settings(), AppSettings());
    // The good shelf was stored as open, so the launch has closed it into the recent list.
    ASSERT_EQ(model->library().recent.size(), 1);
    EXPECT_EQ(model->library().recent.first().id, stored.open.first().id);
    EXPECT_EQ(model->history().records, QList<ShareRecord>{kept});

    // Writes what was kept under the original names. The copies set aside must still hold every
    // original byte, the undecodable parts included.
    model->flushStores();
    EXPECT_EQ(m_data.read("shelves.json" + stamp), shelvesBytes);
    EXPECT_EQ(m_data.read("history.json" + stamp), historyBytes);
    EXPECT_EQ(m_data.read("settings.json" + stamp), "{\"showInDock\": \"yes\"}");
}

// A save that fails is logged every time and announced once per store, until that store saves
// again; the changes stay in the model meanwhile.
TEST_F(AppModelTest, FailedSavesAreLoggedAndAnnouncedOncePerStoreUntilOneSucceeds)
{
    // A folder below the scratch folder, so that the test can take it away and put a file in its
    // place.
    const QString folder = m_data.filePath("Pondry");
    auto model = std::make_unique<AppModel>(folder, m_clock);
    AppSettings settings = model->settings();
    settings.fileLogging = true;
    model->setSettings(settings);
    // Creates the folder and gets the first saves out of the way before failures are counted.
    model->flushStores();
    QSignalSpy failures(model.get(), &AppModel::saveFailed);
    // Three seconds are well past the save delay. The events are processed because a failed save
    // is reported to this thread through the event loop.
    const auto settle = [&] {
        m_clock->advance(3s);
        QCoreApplication::processEvents();
    };
    const auto changeSettings = [&](int limit) {
        settings.clipboardHistoryLimit = limit;
        model->setSettings(settings);
        settle();
    };

    // The data folder turns into a file: nothing can be saved in it.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    m_data.write("Pondry", "in the way");
    changeSettings(10);
    // The second failure in a row adds no signal, so the count stays at 1.
    changeSettings(20);
    ASSERT_EQ(failures.size(), 1);
    // The signal carries the store's file name first and the reason for the failure second.
    EXPECT_EQ(failures.at(0).at(0).toString(), "settings.json");
    EXPECT_FALSE(failures.at(0).at(1).toString().isEmpty());

    // The settings have already been announced, but the shelves are another store and get an
    // announcement of their own.
    ShelfLibrary library = model->library();
    library.newShelf({}, ShelfSort::dateAdded);
    model->setLibrary(library);
    settle();
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures.at(1).at(0).toString(), "shelves.json");
    EXPECT_EQ(model->settings().clipboardHistoryLimit, 20);

    // With the file out of the way the next save makes the folder again by itself.
    ASSERT_TRUE(QFile::remove(m_data.filePath("Pondry")));
    changeSettings(30);
    EXPECT_EQ(failures.size(), 2);
    EXPECT_EQ(readJson("Pondry/settings.json").toObject().value("clipboardHistoryLimit").toInt(), 30);

    // Failing again after a success is news again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    m_data.write("Pondry", "in the way");
    changeSettings(40);
    ASSERT_EQ(failures.size(), 3);
    EXPECT_EQ(failures.at(2).at(0).toString(), "settings.json");

    DiagnosticLog::waitForPendingWrites();
    // The log lies beside the blocked folder and not in it, so it can still be written while the
    // saves fail.
    const QString log = QString::fromUtf8(m_data.read("Log Files/pondry.log"));
    // Three settings saves failed, those with the limits 10, 20 and 40; the one with 30 succeeded.
    // The signal came only for the first and the last of these failures.
    EXPECT_EQ(log.count("could not save settings.json"), 3) << log.toStdString();
    EXPECT_EQ(log.count("could not save shelves.json"), 1) << log.toStdString();
    ASSERT_TRUE(QFile::remove(m_data.filePath("Pondry")));
}

// The stores that other parts of the program keep in the data folder (the clipboard history,
// the watched folders, the services, the device link) reach the same announcement, once until
// they save again; a store outside the model's folder is none of its business.
TEST_F(AppModelTest, FailedSavesOfEveryStoreInTheDataFolderAreAnnounced)
{
    const QString folder = m_data.filePath("Pondry");
    auto model = std::make_unique<AppModel>(folder, m_clock);
    model->flushStores();
    QSignalSpy failures(model.get(), &AppModel::saveFailed);
    const QString elsewhere = m_data.filePath("Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // This store is made apart from the model and shares nothing with it but the folder and the
    // clock. The other has the same file name, so only the folder can tell them apart.
    JSONStore<AppSettings> own(folder + "/clipboard.json", AppSettings(), 0.5, m_clock);
    JSONStore<AppSettings> outside(elsewhere + "/clipboard.json", AppSettings(), 0.5, m_clock);
    const auto change = [&](int limit) {
        for (JSONStore<AppSettings> *store : {&own, &outside})
            store->update([limit](AppSettings &settings) { settings.clipboardHistoryLimit = limit; });
        m_clock->advance(3s);
        // The saves ran on the stores' workers before the advance came back; their reports
        // are queued to this thread.
        QCoreApplication::sendPostedEvents();
    };
    // Both folders turn into files: nothing can be saved in them.
    const auto block = [&] {
        for (const QString &path : {folder, elsewhere}) {
            ASSERT_TRUE(QDir(path).removeRecursively());
            m_data.write(QFileInfo(path).fileName(), "in the way");
        }
    };
    const auto unblock = [&] {
        for (const QString &path : {folder, elsewhere})
            ASSERT_TRUE(QFile::remove(path) && QDir().mkpath(path));
    };

    block();
    change(10);
    change(20);
    // Two stores failed twice each. The outside one is not announced, and the repeated failure of
    // the other is not either, which leaves one signal.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), "clipboard.json");
    EXPECT_FALSE(failures.at(0).at(1).toString().isEmpty());

    unblock();
    // This save succeeds and adds no signal, but it makes the next failure count as new.
    change(30);
    EXPECT_EQ(failures.size(), 1);
    block();
    change(40);
    ASSERT_EQ(failures.size(), 2) << "failing again after a save is news again";
    EXPECT_EQ(failures.at(1).at(0).toString(), "clipboard.json");
    unblock();
}

// JSON holds no NaN or infinity: a value carrying one would make every later save of its store
// fail, so the model refuses it where it comes in.
TEST_F(AppModelTest, NumbersJsonCannotHoldAreRefusedAtTheModel)
{
    auto model = makeModel();
    AppSettings settings = model->settings();
    settings.shakeSensitivity = std::numeric_limits<double>::quiet_NaN();
    model->setSettings(settings);
    // NaN does not even equal itself, so this comparison can only hold if an ordinary number is in
    // place, here the default that was there before.
    EXPECT_EQ(model->settings().shakeSensitivity, AppSettings().shakeSensitivity);

    ShelfLibrary library = model->library();
    const QUuid id = library.newShelf({}, ShelfSort::dateAdded);
    model->setLibrary(library);
    // Only the width is infinite, but a frame is of use only as a whole.
    library.open.first().frame = CodableRect{0, 0, std::numeric_limits<double>::infinity(), 100};
    model->setLibrary(library);
    ASSERT_NE(model->library().shelf(id), nullptr);
    // The shelf itself stays and loses just its frame.
    EXPECT_FALSE(model->library().shelf(id)->frame.has_value());
    model->flushStores();
    // The library can still be saved after the refused value, with the shelf in it.
    EXPECT_EQ(readJson("shelves.json").toObject().value("open").toArray().size(), 1);
}

} // namespace

// The program's model reads the library while the rest starts; whatever asks for it first waits
// and gets what the model that loads at once would have given.
TEST_F(AppModelTest, ALibraryReadInTheBackgroundIsTheSameOnceAskedFor)
{
    ShelfLibrary stored;
    const Shelf withItems = makeShelf("Work", 2, false);
    stored.open = {withItems, makeShelf("Empty", 0, false)};
    m_data.write("shelves.json", json::toBytes(stored));

    // Only the way of loading differs from the other tests; the outcome has to match that of a
    // model that reads the library in its constructor.
    auto model = std::make_unique<AppModel>(m_data.path(), m_clock, nullptr, AppModel::LibraryLoading::inBackground);
    QSignalSpy changes(model.get(), &AppModel::libraryChanged);
    // The first call to library() waits for the read and takes it in on the spot. No event loop
    // has run up to here.
    EXPECT_TRUE(model->library().open.isEmpty());
    ASSERT_EQ(model->library().recent.size(), 1);
    EXPECT_EQ(model->library().recent.first().id, withItems.id);
    EXPECT_EQ(changes.count(), 0) << "nobody saw the library before it was closed";

    WidgetBridge::waitForBackgroundWrites();
    EXPECT_EQ(readJson("widget.json").toArray().size(), 1);
    // The half second until the launch save applies to a library read in the background as well.
    m_clock->advance(500ms);
    ShelfLibrary saved;
    ASSERT_TRUE(json::fromBytes(m_data.read("shelves.json"), saved));
    EXPECT_EQ(saved, model->library());
}

// Once read, the library is taken in whether or not anything asked for it, so that what starts
// meanwhile (the tray) never waits for the file; taking it in is no change.
TEST_F(AppModelTest, ALibraryReadInTheBackgroundIsTakenInOnceReadAndSaysSo)
{
    ShelfLibrary stored;
    const Shelf pinned = makeShelf("Pinned", 3, true);
    stored.open = {pinned};
    m_data.write("shelves.json", json::toBytes(stored));

    auto model = std::make_unique<AppModel>(m_data.path(), m_clock, nullptr, AppModel::LibraryLoading::inBackground);
    EXPECT_FALSE(model->isLibraryLoaded()) << "taken in on the model's thread, never inside the constructor";
    QSignalSpy loaded(model.get(), &AppModel::libraryLoaded);
    QSignalSpy changes(model.get(), &AppModel::libraryChanged);
    // Waiting runs the event loop, through which the finished read reaches the model's thread.
    // Nothing has called library() yet, so the model must do this unasked.
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_TRUE(model->isLibraryLoaded());
    // Being pinned does not keep a shelf open over a restart: it goes to the recent list like
    // others with items.
    ASSERT_EQ(model->library().recent.size(), 1);
    EXPECT_EQ(model->library().recent.first().id, pinned.id);
    EXPECT_EQ(changes.count(), 0);
    // Asking for the library afterwards does not announce it a second time.
    EXPECT_EQ(loaded.count(), 1);
}

// The program begins reading the library before it has a model (or an application object); the
// model of that data folder takes the read over.
TEST_F(AppModelTest, ALibraryReadBegunBeforeTheModelIsTheOneItShows)
{
    ShelfLibrary stored;
    const Shelf pinned = makeShelf("Pinned", 3, true);
    stored.open = {pinned};
    m_data.write("shelves.json", json::toBytes(stored));
    // startReadingLibrary() takes no folder, so it has to learn it from this variable. The old
    // value is put back before the model is built, which gets the same folder as an argument.
    const QByteArray oldDataDir = qgetenv("PONDRY_DATA_DIR");
    qputenv("PONDRY_DATA_DIR", m_data.path().toUtf8());
    AppModel::startReadingLibrary();
    qputenv("PONDRY_DATA_DIR", oldDataDir);

    auto model = std::make_unique<AppModel>(m_data.path(), m_clock, nullptr, AppModel::LibraryLoading::inBackground);
    ASSERT_EQ(model->library().recent.size(), 1);
    EXPECT_EQ(model->library().recent.first().id, pinned.id);
    // All three items have to be there, not just the shelf.
    EXPECT_EQ(model->library().recent.first().items.size(), 3);
}

TEST_F(AppModelTest, ADamagedLibraryReadInTheBackgroundIsNamedInTheFilesOrderAndKept)
{
    const QByteArray damaged = "{\"open\": [{\"id\": 42}], \"recent\": []}";
    m_data.write("shelves.json", damaged);
    m_data.write("settings.json", "{\"showInDock\": \"yes\"}");
    auto model = std::make_unique<AppModel>(m_data.path(), m_clock, nullptr, AppModel::LibraryLoading::inBackground);
    // Asking for the problems has to include those of the library, so the answer is complete even
    // though nothing has called library() yet. The settings still come first.
    const auto problems = model->loadProblems();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0].fileName, "settings.json");
    EXPECT_EQ(problems[1].fileName, "shelves.json");
    // The only shelf in the file is damaged, so nothing of it was kept and the loss is not
    // partial.
    EXPECT_FALSE(problems[1].partial);
    // The first model must be gone before its folder is cleared for the second.
    model.reset();

    // Quitting before anything asked for the library keeps the unreadable file all the same.
    QDir(m_data.path()).removeRecursively();
    m_data.write("shelves.json", damaged);
    auto untouched = std::make_unique<AppModel>(m_data.path(), m_clock, nullptr, AppModel::LibraryLoading::inBackground);
    // The flush comes while the library may still be being read. It must not write an empty
    // library over the file before the unreadable content has been set aside.
    untouched->flushStores();
    const QStringList kept = QDir(m_data.path()).entryList({"shelves.json.unreadable-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(m_data.read(kept.first()), damaged);
}
