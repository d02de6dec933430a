/*
 * Checks that a shelf entry takes its identifier, items, equality and hash from what it wraps,
 * either a single item or a group.
 */
#include "model/ShelfEntry.h"

#include <gtest/gtest.h>

using namespace pondry;

TEST(ShelfEntry, IdentityItemsAndEqualityFollowTheCase)
{
    const QDateTime t(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC);
    const ShelfItem a(QUuid::createUuid(), QUrl::fromLocalFile("/f/a"), std::nullopt, t, ShelfItem::Origin::file);
    const ShelfItem b(QUuid::createUuid(), QUrl::fromLocalFile("/f/b"), std::nullopt, t, ShelfItem::Origin::file);
    const ItemGroup group{QUuid::createUuid(), QStringLiteral("Pair"), {a, b}};

    const ShelfEntry single(a);
    const ShelfEntry grouped(group);
    EXPECT_EQ(single.id(), a.id);
    EXPECT_EQ(single.items(), QList<ShelfItem>{a});
    EXPECT_EQ(grouped.id(), group.id);
    EXPECT_EQ(grouped.items(), (QList<ShelfItem>{a, b}));

    // Equality looks at the group's content, so a new name alone makes the entries differ.
    EXPECT_EQ(grouped, ShelfEntry(group));
    ItemGroup renamed = group;
    renamed.name = QStringLiteral("Other");
    EXPECT_NE(grouped, ShelfEntry(renamed));
    // This group has the item's own identifier and holds just that item, yet it must not equal the
    // plain item entry. Code that compared only id() and items() would confuse the two.
    EXPECT_NE(single, ShelfEntry(ItemGroup{a.id, QString(), {a}}));
    EXPECT_EQ(qHash(grouped), qHash(ShelfEntry(group)));
    EXPECT_NE(qHash(single), qHash(ShelfEntry(ItemGroup{a.id, QString(), {a}})));
}
