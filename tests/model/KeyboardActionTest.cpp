/*
 * Fixes the list of keyboard actions and the names that identify them. Each action has a raw value
 * for storage, a title for display and a group; the tests check samples of these in both
 * directions, then count over the full list to catch duplicates and misplaced entries. Groups
 * differ from actions in being stored by their title.
 */
#include "model/KeyboardAction.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace pondry;
using Group = KeyboardAction::Group;

TEST(KeyboardAction, ThirtyActionsWithRawValuesTitlesAndGroups)
{
    // The order is part of the contract: selectShelf stands at index 17 although it belongs to the
    // shelves group, so the list is not simply sorted by group.
    const auto all = KeyboardAction::allCases();
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all.front(), KeyboardAction::newShelf);
    EXPECT_EQ(all[17], KeyboardAction::selectShelf);
    EXPECT_EQ(all.back(), KeyboardAction::shelf9);

    struct Case
    {
        KeyboardAction action;
        const char *raw;
        const char *title;
        Group group;
    };
    const Case cases[] = {
        {KeyboardAction::newShelf, "newShelf", "New Shelf", Group::shelves},
        {KeyboardAction::arrangeShelves, "arrangeShelves", "Arrange Shelves", Group::shelves},
        {KeyboardAction::openActionMenu, "openActionMenu", "Shelf Actions Menu", Group::frontShelf},
        {KeyboardAction::closeShelf, "closeShelf", "Close", Group::frontShelf},
        {KeyboardAction::quickLook, "quickLook", "Quick Look", Group::frontShelf},
        {KeyboardAction::selectShelf, "selectShelf", "Select Shelf", Group::shelves},
        {KeyboardAction::captureArea, "captureArea", "Capture Part of the Screen", Group::screenshots},
        {KeyboardAction::captureScreen, "captureScreen", "Capture the Whole Screen", Group::screenshots},
        {KeyboardAction::shelf1, "shelf1", "Go to Shelf 1", Group::goTo},
        {KeyboardAction::shelf9, "shelf9", "Go to Shelf 9", Group::goTo},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.action.rawValue(), QLatin1String(c.raw));
        EXPECT_EQ(c.action.title(), QLatin1String(c.title));
        EXPECT_EQ(c.action.group(), c.group) << c.raw;
        EXPECT_EQ(KeyboardAction::fromRawValue(QString::fromLatin1(c.raw)), c.action);
    }

    QSet<QString> titles;
    // Indexed by the numeric value of the group, which must stay within 0 to 3. The expected
    // counts 7, 11, 3 and 9 add up to the 30 actions.
    int perGroup[4] = {};
    for (const KeyboardAction a : all) {
        titles.insert(a.title());
        ++perGroup[static_cast<int>(a.group())];
    }
    // A set drops duplicates, so 30 entries mean that no two actions share a title.
    EXPECT_EQ(titles.size(), 30);
    EXPECT_EQ(perGroup[0], 7);
    EXPECT_EQ(perGroup[1], 11);
    EXPECT_EQ(perGroup[2], 3);
    EXPECT_EQ(perGroup[3], 9);
}

TEST(KeyboardAction, UnknownRawValuesGiveNothing)
{
    // The match is exact, including case, and the numbered names stop at shelf9.
    for (const char *raw : {"shelf10", "shelf0", "NewShelf", "newshelf", "", "shelf"})
        EXPECT_FALSE(KeyboardAction::fromRawValue(QString::fromLatin1(raw))) << raw;
}

TEST(KeyboardAction, ShelfNumberOnlyForTheGoToActions)
{
    // The enumerator is wrapped first because a member function cannot be called on it directly.
    EXPECT_EQ(KeyboardAction(KeyboardAction::shelf7).shelfNumber(), 7);
    EXPECT_EQ(KeyboardAction(KeyboardAction::shelf1).shelfNumber(), 1);
    EXPECT_FALSE(KeyboardAction(KeyboardAction::newShelf).shelfNumber());
    EXPECT_FALSE(KeyboardAction(KeyboardAction::selectShelf).shelfNumber());
}

TEST(KeyboardAction, GroupsAreStoredBySectionTitle)
{
    const auto groups = json::allCases<Group>();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(json::toString(Group::frontShelf), QStringLiteral("Front Shelf"));
    EXPECT_EQ(json::toString(Group::goTo), QStringLiteral("Go to Shelf"));
    EXPECT_EQ(json::fromString<Group>(u"Screenshots"), Group::screenshots);
    // The identifier used in code is not a stored name; "Go to Shelf" is.
    EXPECT_FALSE(json::fromString<Group>(u"goTo"));

    // Starts from a different action, so the check below can only hold if decoding overwrote it.
    KeyboardAction decoded = KeyboardAction::newShelf;
    ASSERT_TRUE(json::decode(QJsonValue("dockNearest"), decoded));
    EXPECT_EQ(decoded, KeyboardAction::dockNearest);
    EXPECT_EQ(json::encode(decoded), QJsonValue("dockNearest"));
    EXPECT_FALSE(json::decode(QJsonValue("DockNearest"), decoded));
}
