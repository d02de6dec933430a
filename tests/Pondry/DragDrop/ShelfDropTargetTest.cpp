#include "DragDrop/ShelfDragMarker.h"
#include "DragDrop/ShelfDropTarget.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"
#include "actions/ActionCatalog.h"

#include <QMimeData>
#include <QTest>

namespace pondry::test {
namespace {

const QSizeF panel(250, 290);
const QString nothingMessage = QStringLiteral("The source app didn't provide the files. Try the drop again.");

class ShelfDropTargetTest : public ShelfViewModelTest
{
protected:
    std::unique_ptr<ShelfDropTarget> target;
    int expands = 0;
    std::optional<QString> sourceApp;
    bool buttonHeld = true;
    QObject ownDragSource; // stands for the widget a drag of this process starts from

    void openTarget(const QList<ShelfItem> &items = {})
    {
        open(items);
        ShelfDropTarget::Environment env;
        env.scheduler = clock;
        env.size = [] { return panel; };
        env.expand = [this] { ++expands; };
        env.sourceApplication = [this] { return sourceApp; };
        env.buttonsHeld = [this] { return buttonHeld; };
        target = std::make_unique<ShelfDropTarget>(*vm, env);
    }
    void TearDown() override { target.reset(); }

    QPointF zone() const { return QuickActionGrid::dropZone(panel).toRect().center(); }
    QPointF cell(int index) const
    {
        const auto count = ActionCatalog::descriptors(model->settings().quickActions).size();
        return QuickActionGrid(panel, count).cells.at(index).toRect().center();
    }
    std::unique_ptr<QMimeData> filesDrag(const QStringList &names)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &name : names)
            urls.append(fileItem(name).url);
        data->setUrls(urls);
        return data;
    }
    std::unique_ptr<QMimeData> shelfDrag(const QUuid &from, const QStringList &names)
    {
        auto data = filesDrag(names);
        ShelfDragMarker::write(*data, {from, {QUuid::createUuid()}});
        return data;
    }
    bool waitForAdded(qsizetype count) { return QTest::qWaitFor([&] { return host.added.size() >= count; }); }
};

TEST_F(ShelfDropTargetTest, RestingOnTheTriggerZoneOpensTheGridAfterTheDwell)
{
    openTarget();
    const auto drag = filesDrag({QStringLiteral("a.txt")});
    EXPECT_EQ(target->entered(drag.get(), nullptr), Qt::CopyAction);
    EXPECT_TRUE(vm->isDropTargeted());
    EXPECT_EQ(expands, 1);

    EXPECT_EQ(target->moved(zone(), drag.get(), nullptr), Qt::CopyAction);
    EXPECT_TRUE(vm->dragOverTrigger());
    clock->advance(ShelfDropTarget::dwell - 1ms);
    // Moving inside the zone does not restart the wait.
    target->moved(zone() + QPointF(5, 2), drag.get(), nullptr);
    EXPECT_FALSE(vm->dragActions());
    clock->advance(1ms);
    EXPECT_TRUE(vm->dragActions());
    EXPECT_FALSE(vm->dragOverTrigger());
    EXPECT_EQ(vm->dragActionHover(), QuickActionGrid::Hit::none());

    target->moved(cell(2), drag.get(), nullptr);
    EXPECT_EQ(vm->dragActionHover(), QuickActionGrid::Hit::action(2));
    // Once open the grid stays for the rest of the drag, wherever the pointer goes.
    target->moved(zone(), drag.get(), nullptr);
    EXPECT_TRUE(vm->dragActions());

    target->exited();
    EXPECT_FALSE(vm->dragActions());
    EXPECT_FALSE(vm->isDropTargeted());
    EXPECT_EQ(vm->dragActionHover(), QuickActionGrid::Hit::none());
}

TEST_F(ShelfDropTargetTest, LeavingTheZoneOrTheShelfRestartsTheWait)
{
    openTarget();
    const auto drag = filesDrag({QStringLiteral("a.txt")});
    target->entered(drag.get(), nullptr);
    target->moved(zone(), drag.get(), nullptr);
    clock->advance(200ms);
    target->moved(QPointF(125, 40), drag.get(), nullptr);
    EXPECT_FALSE(vm->dragOverTrigger());
    clock->advance(200ms);
    target->moved(zone(), drag.get(), nullptr);
    clock->advance(200ms);
    EXPECT_FALSE(vm->dragActions());

    target->exited();
    clock->advance(1s);
    EXPECT_FALSE(vm->dragActions());
    EXPECT_FALSE(vm->dragOverTrigger());

    target->entered(drag.get(), nullptr);
    target->moved(zone(), drag.get(), nullptr);
    clock->advance(ShelfDropTarget::dwell);
    EXPECT_TRUE(vm->dragActions());
}

// A source that dies, or loses the drag off the screen, never says the drag left: the open grid
// and the panel's grid size would stay. The button let go anywhere ends the drag over the shelf.
TEST_F(ShelfDropTargetTest, ADragWhoseButtonIsLetGoWithoutAWordClosesTheGrid)
{
    openTarget();
    const auto drag = filesDrag({QStringLiteral("a.txt")});
    target->entered(drag.get(), nullptr);
    target->moved(zone(), drag.get(), nullptr);
    clock->advance(ShelfDropTarget::dwell);
    ASSERT_TRUE(vm->dragActions());

    // A drag that rests with its button held stays, however long.
    clock->advance(5s);
    EXPECT_TRUE(vm->dragActions());
    EXPECT_TRUE(vm->isDropTargeted());

    // The button up at one check only may be a drop on its way: it stays until the next.
    buttonHeld = false;
    clock->advance(ShelfDropTarget::dragCheck);
    EXPECT_TRUE(vm->dragActions());
    clock->advance(ShelfDropTarget::dragCheck);
    EXPECT_FALSE(vm->dragActions());
    EXPECT_FALSE(vm->isDropTargeted());
    EXPECT_FALSE(vm->dragOverTrigger());

    // The next drag is watched afresh; one that ends with a drop or a leave leaves no check behind.
    buttonHeld = true;
    target->entered(drag.get(), nullptr);
    target->moved(zone(), drag.get(), nullptr);
    clock->advance(ShelfDropTarget::dwell);
    ASSERT_TRUE(vm->dragActions());
    target->exited();
    buttonHeld = false;
    target->entered(drag.get(), nullptr);
    EXPECT_TRUE(vm->isDropTargeted());
    clock->advance(ShelfDropTarget::dragCheck);
    EXPECT_TRUE(vm->isDropTargeted()) << "the new drag got the old drag's first check";
}

TEST_F(ShelfDropTargetTest, TheZoneDoesNothingWithoutQuickActionsNorForShelfDrags)
{
    openTarget();
    editSettings([](AppSettings &s) { s.quickActionsEnabled = false; });
    const auto drag = filesDrag({QStringLiteral("a.txt")});
    target->entered(drag.get(), nullptr);
    target->moved(zone(), drag.get(), nullptr);
    clock->advance(1s);
    EXPECT_FALSE(vm->dragOverTrigger());
    EXPECT_FALSE(vm->dragActions());
    target->exited();

    editSettings([](AppSettings &s) { s.quickActionsEnabled = true; });
    const auto fromShelf = shelfDrag(QUuid::createUuid(), {QStringLiteral("b.txt")});
    EXPECT_EQ(target->entered(fromShelf.get(), &ownDragSource), Qt::CopyAction);
    EXPECT_EQ(target->moved(zone(), fromShelf.get(), &ownDragSource), Qt::CopyAction);
    clock->advance(1s);
    EXPECT_FALSE(vm->dragOverTrigger());
    EXPECT_FALSE(vm->dragActions());
    target->exited();

    // The marker alone, on a drag another program started, is not taken as a shelf's.
    target->entered(fromShelf.get(), nullptr);
    target->moved(zone(), fromShelf.get(), nullptr);
    EXPECT_TRUE(vm->dragOverTrigger());
}

TEST_F(ShelfDropTargetTest, DragsWithNothingToImportAreNotTaken)
{
    openTarget();
    QMimeData other;
    other.setData(QStringLiteral("application/x-other"), "bytes");
    EXPECT_EQ(target->entered(&other, nullptr), Qt::IgnoreAction);
    EXPECT_FALSE(vm->isDropTargeted());
    EXPECT_FALSE(target->dropped(nullptr, nullptr));
}

TEST_F(ShelfDropTargetTest, DroppedFilesAreGroupedByCountSettingAndOpenGroup)
{
    struct Case
    {
        const char *what;
        QStringList names;
        bool groupDrops;
        bool openGroup;
        std::optional<QString> source;
        // The group name the items get; nothing: no group.
        std::optional<QString> group;
    };
    const std::vector<Case> cases{
        {"three files form a group named after their folder", {"Trip/a.jpg", "Trip/b.jpg", "Trip/c.jpg"}, true, false, std::nullopt, QStringLiteral("Trip")},
        {"files of different folders are named after their source", {"x/a.txt", "y/b.txt"}, true, false, QStringLiteral("Files"), QStringLiteral("From Files")},
        {"one file stays alone", {"one/a.txt"}, true, false, std::nullopt, std::nullopt},
        {"grouping drops turned off", {"two/a.txt", "two/b.txt"}, false, false, std::nullopt, std::nullopt},
        {"an open group takes them in", {"three/a.txt"}, true, true, std::nullopt, QStringLiteral("Open")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.added.clear();
        const ShelfItem member = fileItem(QStringLiteral("member-%1").arg(c.what));
        const QUuid openID = QUuid::createUuid();
        ShelfItem grouped = member;
        grouped.groupID = openID;
        grouped.groupName = QStringLiteral("Open");
        openTarget({grouped});
        editSettings([&](AppSettings &s) { s.groupDrops = c.groupDrops; });
        if (c.openGroup)
            vm->setOpenGroup(openID);
        sourceApp = c.source;

        const auto drag = filesDrag(c.names);
        target->entered(drag.get(), nullptr);
        EXPECT_TRUE(target->dropped(drag.get(), nullptr));
        EXPECT_FALSE(vm->isDropTargeted());
        ASSERT_TRUE(waitForAdded(1));
        const QList<ShelfItem> &items = host.added.constFirst();
        ASSERT_EQ(items.size(), c.names.size());
        for (const ShelfItem &item : items) {
            EXPECT_EQ(item.groupName, c.group);
            EXPECT_EQ(item.groupID.has_value(), c.group.has_value());
            EXPECT_EQ(item.groupID, items.constFirst().groupID);
            if (c.openGroup) {
                EXPECT_EQ(item.groupID, openID);
            }
        }
    }
}

TEST_F(ShelfDropTargetTest, ShelvesTakeEachOthersItemsButNotTheirOwn)
{
    openTarget();
    const auto own = shelfDrag(shelfID, {QStringLiteral("mine.txt")});
    target->entered(own.get(), &ownDragSource);
    EXPECT_FALSE(target->dropped(own.get(), &ownDragSource));
    EXPECT_FALSE(vm->isDropTargeted());

    const auto other = shelfDrag(QUuid::createUuid(), {QStringLiteral("theirs.txt")});
    EXPECT_TRUE(target->dropped(other.get(), &ownDragSource));
    ASSERT_TRUE(waitForAdded(1));
    EXPECT_EQ(host.added.constFirst().constFirst().fileName(), QStringLiteral("theirs.txt"));
    drainEvents();
    EXPECT_EQ(host.added.size(), 1);
}

TEST_F(ShelfDropTargetTest, ADropThatYieldsNothingSaysSo)
{
    openTarget();
    QMimeData empty;
    empty.setText(QString());
    EXPECT_TRUE(target->dropped(&empty, nullptr));
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm->notification().has_value(); }));
    EXPECT_EQ(vm->notification(), nothingMessage);
    EXPECT_TRUE(host.added.isEmpty());

    // Text beyond the import's limit is refused, and the shelf says why.
    vm->dismissNotification();
    QMimeData huge;
    huge.setText(QString(PasteboardImportInterface::maxTextBytes + 1, QLatin1Char('x')));
    EXPECT_TRUE(target->dropped(&huge, nullptr));
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm->notification().has_value(); }));
    EXPECT_EQ(vm->notification(), QStringLiteral("The text is larger than 16 MB and was not added."));
    EXPECT_TRUE(host.added.isEmpty());
}

TEST_F(ShelfDropTargetTest, ADropOnAGridCellRunsThatActionAndAddsNothing)
{
    openTarget();
    editSettings([](AppSettings &s) { s.quickActions = {QStringLiteral("copy"), QStringLiteral("reveal")}; });
    const ShelfItem dropped = fileItem(QStringLiteral("dropped.txt"));
    importer.result = {dropped};
    const auto drag = filesDrag({QStringLiteral("dropped.txt")});
    auto openGridOver = [&](const QPointF &point) {
        target->entered(drag.get(), nullptr);
        target->moved(zone(), drag.get(), nullptr);
        clock->advance(ShelfDropTarget::dwell);
        EXPECT_TRUE(vm->dragActions());
        target->moved(point, drag.get(), nullptr);
    };

    openGridOver(cell(1));
    EXPECT_TRUE(target->dropped(drag.get(), nullptr));
    EXPECT_FALSE(vm->dragActions());
    drainEvents();
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed.constFirst().action, ActionID::reveal);
    EXPECT_TRUE(host.added.isEmpty());

    // The settings lost that cell during the drag: refused, nothing added or run.
    openGridOver(cell(1));
    editSettings([](AppSettings &s) { s.quickActions = {QStringLiteral("copy")}; });
    EXPECT_FALSE(target->dropped(drag.get(), nullptr));
    drainEvents();
    EXPECT_EQ(actions.performed.size(), 1);

    // The keep strip: an ordinary drop.
    openGridOver(QuickActionGrid(panel, 1).keep.toRect().center());
    EXPECT_EQ(vm->dragActionHover(), QuickActionGrid::Hit::keep());
    EXPECT_TRUE(target->dropped(drag.get(), nullptr));
    ASSERT_TRUE(waitForAdded(1));
    EXPECT_EQ(actions.performed.size(), 1);
}

} // namespace
} // namespace pondry::test
