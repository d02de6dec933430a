#include "Common/AppModel.h"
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
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pondry;
using namespace std::chrono_literals;

namespace {

Shelf makeShelf(const QString &name, int items, bool pinned)
{
    QList<ShelfItem> list;
    for (int i = 0; i < items; ++i)
        list.append(ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/%1-%2.txt").arg(name).arg(i))));
    return Shelf(QUuid::createUuid(), name, list, std::nullopt, pinned, ShelfSort::dateAdded,
                 QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

class AppModelTest : public ::testing::Test
{
protected:
    AppModelTest()
    {
        m_previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_xdgData.path().toUtf8());
    }
    ~AppModelTest() override { qputenv("XDG_DATA_HOME", m_previousData); }

    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(m_data.path(), m_clock); }
    bool exists(const QString &name) const { return QFile::exists(m_data.filePath(name)); }
    QJsonValue readJson(const QString &name) const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(m_data.read(name));
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }

    test::TempDataDir m_data;
    QTemporaryDir m_xdgData;
    QByteArray m_previousData;
    std::shared_ptr<test::ManualScheduler> m_clock = std::make_shared<test::ManualScheduler>();
};

TEST_F(AppModelTest, StartsFromDefaultsInAnEmptyFolderAndWritesTheLibraryHalfASecondAfterLaunch)
{
    auto model = makeModel();
    EXPECT_EQ(model->settings(), AppSettings());
    EXPECT_EQ(model->library(), ShelfLibrary());
    EXPECT_TRUE(model->history().records.isEmpty());
    EXPECT_EQ(model->folders().root(), m_data.path());
    EXPECT_EQ(model->version(), QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("1.0")
                                                                                 : QCoreApplication::applicationVersion());

    m_clock->advance(499ms);
    EXPECT_FALSE(exists("shelves.json"));
    m_clock->advance(1ms);
    EXPECT_TRUE(exists("shelves.json"));
    // No recent or pinned shelf changed: the widget is left alone.
    EXPECT_FALSE(exists("widget.json"));
    EXPECT_FALSE(exists("settings.json"));
}

TEST_F(AppModelTest, ShelvesLeftOpenGoToTheRecentListAtLaunchAndTheWidgetFollows)
{
    ShelfLibrary stored;
    const Shelf withItems = makeShelf("Work", 2, false);
    const Shelf empty = makeShelf("Empty", 0, false);
    stored.open = {withItems, empty};
    m_data.write("shelves.json", json::toBytes(stored));

    auto model = makeModel();
    EXPECT_TRUE(model->library().open.isEmpty());
    ASSERT_EQ(model->library().recent.size(), 1);
    EXPECT_EQ(model->library().recent.first().id, withItems.id);
    EXPECT_TRUE(model->library().recent.first().closedAt.has_value());

    const QJsonArray widget = readJson("widget.json").toArray();
    ASSERT_EQ(widget.size(), 1);
    EXPECT_EQ(widget[0].toObject().value("name").toString(), "Work");

    m_clock->advance(500ms);
    ShelfLibrary saved;
    ASSERT_TRUE(json::fromBytes(m_data.read("shelves.json"), saved));
    EXPECT_EQ(saved, model->library());
}

TEST_F(AppModelTest, TheWidgetIsRewrittenOnlyWhenRecentOrPinnedShelvesChange)
{
    auto model = makeModel();
    ShelfLibrary library = model->library();
    const QUuid plain = library.newShelf({}, ShelfSort::dateAdded);
    const QUuid pinned = library.newShelf({}, ShelfSort::dateAdded);
    library.setPinned(true, pinned);
    model->setLibrary(library); // pinning changed the pinned shelves
    ASSERT_TRUE(exists("widget.json"));
    QFile::remove(m_data.filePath("widget.json"));

    library = model->library();
    library.add({ShelfItem::make(QUrl::fromLocalFile("/tmp/a.txt"))}, plain);
    model->setLibrary(library);
    EXPECT_FALSE(exists("widget.json")) << "adding to an unpinned open shelf";

    library = model->library();
    library.update(pinned, [](Shelf &shelf) { shelf.customName = QStringLiteral("Renamed"); });
    model->setLibrary(library);
    ASSERT_TRUE(exists("widget.json")) << "renaming a pinned shelf";
    EXPECT_EQ(readJson("widget.json").toArray().at(0).toObject().value("name").toString(), "Renamed");
}

TEST_F(AppModelTest, AnUnchangedSettingsValueSavesNothingAndNotifiesNobody)
{
    auto model = makeModel();
    int calls = 0;
    model->addSettingsObserver([&](const AppSettings &, const AppSettings &) { ++calls; });
    model->setSettings(model->settings());
    m_clock->advance(1s);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(exists("settings.json"));
}

TEST_F(AppModelTest, FileLoggingSwitchesBeforeTheObserversRun)
{
    auto model = makeModel();
    bool seen = false;
    model->addSettingsObserver([&](const AppSettings &, const AppSettings &) { seen = DiagnosticLog::isEnabled().value(); });
    AppSettings settings = model->settings();
    settings.fileLogging = true;
    model->setSettings(settings);
    EXPECT_TRUE(seen);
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
    const auto describe = [](const AppSettings &s) {
        return s.deviceName + (s.fileLogging ? QStringLiteral("+log") : QString());
    };
    AppModel *m = model.get();
    model->addSettingsObserver([&, m](const AppSettings &from, const AppSettings &to) {
        first.append({describe(from), describe(to)});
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

    const QList<std::pair<QString, QString>> expected{{"", "Desk"}, {"Desk", "Desk+log"}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_TRUE(model->settings().fileLogging);
}

TEST_F(AppModelTest, OldIdentifiersAreMigratedAtLoadButTheFileKeepsThemUntilAChange)
{
    QJsonObject stored = json::encode(AppSettings()).toObject();
    stored["favoriteActions"] = QJsonArray{"cloud.share", "copy"};
    stored["quickActions"] = QJsonArray{"cloud.share", "link.copy"};
    stored["enabledServices"] = QJsonArray{"cloud", "dropbox"};
    stored["linkService"] = "cloud";
    m_data.write("settings.json", QJsonDocument(stored).toJson());

    auto model = makeModel();
    EXPECT_EQ(model->settings().favoriteActions, (QStringList{"link.copy", "copy"}));
    EXPECT_EQ(model->settings().quickActions, (QStringList{"link.copy", "link.copy"}));
    EXPECT_EQ(model->settings().enabledServices, QStringList{"dropbox"});
    EXPECT_EQ(model->settings().linkService, "icloud");
    m_clock->advance(1s);
    EXPECT_EQ(readJson("settings.json").toObject().value("linkService").toString(), "cloud");

    AppSettings changed = model->settings();
    changed.deviceName = QStringLiteral("Desk");
    model->setSettings(changed);
    m_clock->advance(1s);
    EXPECT_EQ(readJson("settings.json").toObject().value("linkService").toString(), "icloud");
}

TEST_F(AppModelTest, HistoryIsSavedOnEveryWriteAndFlushWritesAllThreeStores)
{
    auto model = makeModel();
    m_clock->advance(1s);
    model->setHistory(model->history());
    EXPECT_EQ(m_clock->pendingTasks(), 1u) << "an equal history still schedules a save";

    model->flushStores();
    EXPECT_TRUE(exists("settings.json"));
    EXPECT_TRUE(exists("shelves.json"));
    EXPECT_TRUE(exists("history.json"));
    EXPECT_EQ(readJson("history.json").toObject().value("records").toArray().size(), 0);
}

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
    ShareHistory full;
    for (int i = 0; i < ShareHistory::capacity; ++i)
        full.records << shareRecord(QString::number(i), i == 7 ? std::optional(now.addDays(-1)) : std::nullopt);
    for (const ShareRecord &r : full.records)
        secrets.keyring->plant(ShareHistory::passwordKey(r.id), "pw-" + r.title.toUtf8());
    model->setHistory(full);
    const auto hasPassword = [&](const ShareRecord &r) {
        return secrets.keyring->item(ShareHistory::passwordKey(r.id)).has_value();
    };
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

    model->removeExpiredShares(now);
    EXPECT_FALSE(model->history().records.contains(full.records[7]));
    EXPECT_TRUE(settled(full.records[7]));

    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(model->history().records.size(), ShareHistory::capacity - 2);
    for (const ShareRecord &r : model->history().records) {
        if (r.title != "new") {
            EXPECT_TRUE(hasPassword(r)) << r.title.toStdString();
        }
    }
    m_clock->advance(1s);
    EXPECT_EQ(readJson("history.json").toObject().value("records").toArray().size(), ShareHistory::capacity - 2);
}

TEST_F(AppModelTest, AnUnreadableLibraryIsKeptAsideAndNeverOverwritten)
{
    m_data.write("shelves.json", "{\"open\": [{\"id\": 42}], \"recent\": []}");
    auto model = makeModel();
    EXPECT_TRUE(model->library().open.isEmpty());
    model->flushStores();
    const QStringList kept = QDir(m_data.path()).entryList({"shelves.json.unreadable-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(m_data.read(kept.first()), "{\"open\": [{\"id\": 42}], \"recent\": []}");
}

} // namespace
