#include "DragDrop/GroupDropTarget.h"
#include "DragDrop/PasteboardImporter.h"
#include "DragDrop/ShelfDropTarget.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QMimeData>
#include <QTest>

namespace pondry::test {
namespace {

// A source that promises two files and, asked for them, writes the first and fails the second
// at once, as a source answering within the drop would.
class HalfDeliveringSource final : public PromiseReceiver
{
public:
    int asked = 0;
    QStringList fileNames() const override { return {QStringLiteral("kept.txt"), QStringLiteral("lost.txt")}; }
    void receive(const QString &folder, Reader reader) override
    {
        ++asked;
        QFile file(QDir(folder).filePath(QStringLiteral("kept.txt")));
        if (file.open(QIODevice::WriteOnly))
            file.write("kept");
        file.close();
        reader(file.fileName(), std::nullopt);
        reader(QString(), QStringLiteral("the source gave up"));
    }
};

// Every drop target that imports (the shelf's body, a group, a quick-action cell) goes through
// the same promise-receiving import: what arrived lands where the target puts it, and the lost
// file is counted on the shelf.
class PromisedDropTargetsTest : public ShelfViewModelTest
{
protected:
    std::shared_ptr<HalfDeliveringSource> source = std::make_shared<HalfDeliveringSource>();
    PasteboardImporter realImport{[this](const QMimeData *) { return QList<std::shared_ptr<PromiseReceiver>>{source}; }};
    std::unique_ptr<ShelfDropTarget> shelfTarget;
    std::unique_ptr<GroupDropTarget> groupTarget;
    const ItemGroup group{QUuid::createUuid(), QStringLiteral("Pair"), {}};

    void SetUp() override
    {
        ShellServices::shared().pasteboardImport = &realImport;
        editSettings([](AppSettings &s) {
            s.quickActions = {QStringLiteral("copy")};
            s.quickActionsEnabled = true;
            s.quickActionsKeepShelfOpen = true;
            s.groupDrops = false;
        });
        open({});
        ShelfDropTarget::Environment env;
        env.scheduler = clock;
        env.size = [] { return QSizeF(250, 290); };
        env.promises = [this](const QMimeData *) { return QList<std::shared_ptr<PromiseReceiver>>{source}; };
        shelfTarget = std::make_unique<ShelfDropTarget>(*vm, env);
        groupTarget = std::make_unique<GroupDropTarget>(*vm, clock, GroupDropTarget::Callbacks{});
    }
    void TearDown() override
    {
        groupTarget.reset();
        shelfTarget.reset();
    }
};

TEST_F(PromisedDropTargetsTest, WhatArrivedLandsWhereTheTargetPutsItAndTheLostFileIsCounted)
{
    enum class Target { shelf, group, quickAction };
    for (const Target kind : {Target::shelf, Target::group, Target::quickAction}) {
        SCOPED_TRACE(int(kind));
        host.added.clear();
        actions.performed.clear();
        vm->dismissNotification();
        const QMimeData onlyPromises;

        if (kind == Target::group) {
            EXPECT_TRUE(groupTarget->dropped(group, &onlyPromises, nullptr));
        } else {
            if (kind == Target::quickAction) {
                vm->setDragActions(true);
                const QPointF cell = QuickActionGrid(QSizeF(250, 290), 1).cells.at(0).toRect().center();
                shelfTarget->moved(cell, &onlyPromises, nullptr);
            }
            EXPECT_TRUE(shelfTarget->dropped(&onlyPromises, nullptr));
        }
        // The drop stays open while the promises are received: everything is there on return.
        QList<ShelfItem> arrived;
        if (kind == Target::quickAction) {
            EXPECT_TRUE(host.added.isEmpty());
            ASSERT_EQ(actions.performed.size(), 1);
            EXPECT_EQ(actions.performed[0].action, ActionID::copy);
            arrived = actions.performed[0].items;
        } else {
            ASSERT_EQ(host.added.size(), 1);
            arrived = host.added[0];
        }
        ASSERT_EQ(arrived.size(), 1);
        EXPECT_EQ(arrived[0].fileName(), QStringLiteral("kept.txt"));
        EXPECT_EQ(arrived[0].origin, ShelfItem::Origin::promise);
        EXPECT_EQ(arrived[0].groupID, kind == Target::group ? std::optional<QUuid>(group.id) : std::nullopt);
        EXPECT_EQ(vm->notification(), QStringLiteral("1 item(s) could not be received from the source app."));
    }
    EXPECT_EQ(source->asked, 3);
}

} // namespace
} // namespace pondry::test
