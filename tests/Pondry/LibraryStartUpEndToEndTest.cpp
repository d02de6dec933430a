// A returning user's big library read by the real pondry while the first request arrives: the
// request started the program itself, so it is there from the first moment of the read.

#include "model/ShelfLibrary.h"
#include "support/RunningPondry.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

namespace {

using namespace pondry;
using test::RunningPondry;

constexpr int kShelves = 1000;
constexpr int kItems = 20;

class LibraryStartUpEndToEndTest : public ::testing::Test
{
protected:
    // kShelves closed, pinned shelves of kItems files each, as a long-time user keeps them. The
    // files of the first shelf exist, so that reopening it keeps every item.
    void SetUp() override
    {
        const QDateTime t0(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC);
        for (int s = 0; s < kShelves; ++s) {
            QList<ShelfItem> items;
            for (int i = 0; i < kItems; ++i) {
                const QString name = QStringLiteral("Client %1/draft %2 final.pdf").arg(s).arg(i);
                const QString path = s == 0 ? m_pondry.write(QStringLiteral("files/") + name, "draft")
                                                       : QStringLiteral("/home/someone/Projects/") + name;
                items.append(ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt,
                                       t0.addSecs(s * 60 + i), ShelfItem::Origin::file));
            }
            const QUuid id = m_library.newShelf(items, ShelfSort::dateAdded);
            m_library.setPinned(true, id);
        }
        m_library.closeAll(t0.addDays(1));
        ASSERT_EQ(m_library.recent.size(), kShelves);
        m_asked = m_library.recent.first().id;
    }

    RunningPondry::Outcome reopenAsked()
    {
        return m_pondry.pondry({QStringLiteral("pondry://shelf/reopen?id=%1").arg(m_asked.toString(QUuid::WithoutBraces))});
    }

    // The library the program saved, every shelf by its id.
    QHash<QUuid, Shelf> savedShelves(ShelfLibrary &saved) const
    {
        QHash<QUuid, Shelf> byID;
        EXPECT_TRUE(json::fromBytes(m_pondry.read(QStringLiteral("data/shelves.json")), saved));
        for (const QList<Shelf> *list : {&saved.open, &saved.recent}) {
            for (const Shelf &shelf : *list)
                byID.insert(shelf.id, shelf);
        }
        return byID;
    }

    RunningPondry m_pondry;
    ShelfLibrary m_library;
    QUuid m_asked;
};

TEST_F(LibraryStartUpEndToEndTest, ARequestForOneShelfWhileTheLibraryIsReadGetsItsItemsAndTheSaveLosesNoShelf)
{
    m_pondry.write(QStringLiteral("data/shelves.json"), json::toBytes(m_library));
    const RunningPondry::Outcome reopened = reopenAsked();
    ASSERT_EQ(reopened.exitCode, 0) << reopened.err.data();
    ASSERT_TRUE(m_pondry.quit());

    ShelfLibrary saved;
    const QHash<QUuid, Shelf> shelves = savedShelves(saved);
    ASSERT_EQ(saved.open.size(), 1);
    EXPECT_EQ(saved.open.first().id, m_asked);
    EXPECT_TRUE(saved.open.first().items == m_library.recent.first().items) << "every item, in its order";
    ASSERT_EQ(shelves.size(), kShelves);
    for (const Shelf &shelf : m_library.recent)
        EXPECT_TRUE(shelves.value(shelf.id).items == shelf.items) << qPrintable(shelf.id.toString());
    EXPECT_TRUE(QDir(m_pondry.dataPath()).entryList({QStringLiteral("shelves.json.unreadable-*")}).isEmpty());
}

// One item that no longer decodes, in a shelf near the end of the file (on another thread than
// the first shelves): the shelf keeps its other items, every other shelf is whole, the file as
// it was is kept aside and the user hears of it.
TEST_F(LibraryStartUpEndToEndTest, ADamagedShelfLateInABigLibraryKeepsTheRestAndTheFileIsKeptAside)
{
    const Shelf &damaged = m_library.recent.at(kShelves - 10);
    QByteArray stored = json::toBytes(m_library);
    const qsizetype shelfAt = stored.indexOf(json::Codec<QUuid>::format(damaged.id).toLatin1());
    ASSERT_GT(shelfAt, stored.size() / 2);
    // A shelf's id is written before its items: the next item is its first.
    const qsizetype originAt = stored.indexOf("\"origin\": \"file\"", shelfAt);
    ASSERT_GT(originAt, 0);
    stored.replace(originAt, 16, "\"origin\": \"nowhere\"");
    m_pondry.write(QStringLiteral("data/shelves.json"), stored);

    const RunningPondry::Outcome reopened = reopenAsked();
    ASSERT_EQ(reopened.exitCode, 0) << reopened.err.data();
    ASSERT_TRUE(m_pondry.quit());

    const QStringList kept = QDir(m_pondry.dataPath()).entryList({QStringLiteral("shelves.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(m_pondry.read(QStringLiteral("data/") + kept.first()), stored);
    bool told = false;
    for (const QJsonObject &alert : m_pondry.alerts()) {
        if (alert.value(QStringLiteral("message")).toString() == QStringLiteral("Some of Pondry's data could not be read."))
            told = alert.value(QStringLiteral("informativeText")).toString().contains(kept.first());
    }
    EXPECT_TRUE(told);

    ShelfLibrary saved;
    const QHash<QUuid, Shelf> shelves = savedShelves(saved);
    ASSERT_EQ(shelves.size(), kShelves);
    for (const Shelf &shelf : m_library.recent) {
        QList<ShelfItem> expected = shelf.items;
        if (shelf.id == damaged.id)
            expected.removeFirst();
        EXPECT_TRUE(shelves.value(shelf.id).items == expected) << qPrintable(shelf.id.toString());
    }
}

} // namespace
