#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "Common/CountBadge.h"
#include "ShelfViews/ItemInteraction.h"
#include "ShelfViews/SizeStore.h"
#include "ShelfViews/StackView.h"
#include "Shelves/ShelfWindowController.h"
#include "model/FileSize.h"

#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace pondry;
using namespace pondry::test;
using Mode = ShelfViewModel::Mode;

namespace {

class StackViewTest : public ShelfViewModelTest
{
protected:
    ~StackViewTest() override
    {
        stack.reset();
        ShelfWindowController::contextMenuBuilder = nullptr;
    }

    void show(const QList<ShelfItem> &items)
    {
        open(items);
        stack = std::make_unique<StackView>(*vm);
        stack->resize(250, 256);
        stack->show();
        stack->interaction()->setDelaySingleClick(true, clock);
    }
    QList<ShelfItem> files(int count)
    {
        QList<ShelfItem> items;
        for (int i = 0; i < count; ++i)
            items.append(fileItem(QStringLiteral("photo-%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
        return items;
    }
    void mouse(QEvent::Type type)
    {
        QWidget *target = stack->interaction();
        const QPointF at = QRectF(target->rect()).center();
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    std::unique_ptr<StackView> stack;
};

struct CardCase
{
    int items;
    QList<int> shown; // indexes into the items, bottom to top
    QList<qreal> degrees;
    QList<QPointF> offsets;
};

TEST_F(StackViewTest, PileFansOutTheLastThreeItemsAndBadgesTheCount)
{
    const CardCase cases[] = {
        {1, {0}, {0}, {{0, 0}}},
        {2, {0, 1}, {-4.5, 4.5}, {{-11, 2.5}, {11, 2.5}}},
        {3, {0, 1, 2}, {-9, 0, 9}, {{-22, 5}, {0, 0}, {22, 5}}},
        {12, {9, 10, 11}, {-9, 0, 9}, {{-22, 5}, {0, 0}, {22, 5}}},
    };
    for (const CardCase &c : cases) {
        SCOPED_TRACE(c.items);
        const QList<ShelfItem> items = files(c.items);
        show(items);
        const QList<StackView::Card> &cards = stack->shownCards();
        ASSERT_EQ(cards.size(), c.shown.size());
        for (qsizetype k = 0; k < cards.size(); ++k) {
            EXPECT_EQ(cards[k].item.id, items[c.shown[k]].id) << k;
            EXPECT_DOUBLE_EQ(cards[k].degrees, c.degrees[k]) << k;
            EXPECT_EQ(cards[k].offset, c.offsets[k]) << k;
        }
        EXPECT_EQ(stack->badge()->isVisibleTo(stack.get()), c.items >= 2);
        EXPECT_EQ(stack->badge()->count(), c.items);
        EXPECT_EQ(stack->titleText(), vm->title());
        // The badge sits 64 right of and 60 above the pile's centre.
        if (c.items >= 2) {
            const QPointF badge = QRectF(stack->badge()->geometry()).center();
            const QPointF wanted = stack->pileCentre() + QPointF(64, -60);
            // Within the half pixel that whole-pixel widget geometry allows.
            EXPECT_NEAR(badge.x(), wanted.x(), 0.5);
            EXPECT_NEAR(badge.y(), wanted.y(), 0.5);
        }
        stack.reset();
        vm.reset();
    }
}

TEST_F(StackViewTest, SortOrderChoosesWhichItemsFormThePileAndWhichLiesOnTop)
{
    const QList<ShelfItem> items = files(5);
    show(items);
    EXPECT_EQ(stack->shownCards().last().item.id, items[4].id);
    vm->setSort(ShelfSort::nameDescending);
    ASSERT_EQ(stack->shownCards().size(), 3);
    EXPECT_EQ(stack->shownCards()[0].item.id, items[2].id);
    EXPECT_EQ(stack->shownCards()[2].item.id, items[0].id) << "photo-00 sorts last, on top";
}

TEST_F(StackViewTest, ClickOpensTheDetailViewAfterTheDoubleClickInterval)
{
    show(files(2));
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    EXPECT_EQ(vm->mode(), Mode::stack) << "held back for a possible second click";
    advance(ItemInteraction::doubleClickInterval());
    EXPECT_EQ(vm->mode(), Mode::detail);
    EXPECT_TRUE(actions.performed.isEmpty());
}

TEST_F(StackViewTest, DoubleClickOpensEveryItemWhateverTheSelectionAndStaysOnThePile)
{
    const QList<ShelfItem> items = files(3);
    show(items);
    vm->setSelection({items[1].id});
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    mouse(QEvent::MouseButtonDblClick);
    mouse(QEvent::MouseButtonRelease);
    advance(ItemInteraction::doubleClickInterval() * 2);
    EXPECT_EQ(vm->mode(), Mode::stack);
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].action, ActionID::open);
    EXPECT_EQ(actions.performed[0].items, items);
}

TEST_F(StackViewTest, MenuAndDragCarryEveryItem)
{
    const QList<ShelfItem> items = files(3);
    show(items);
    vm->setSelection({items[0].id});
    QList<ShelfItem> menuItems;
    ShelfWindowController::contextMenuBuilder = [&](ShelfViewModel &, const QList<ShelfItem> &forItems, QWidget *parent) {
        menuItems = forItems;
        return new QMenu(parent);
    };
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
    QCoreApplication::sendEvent(stack->interaction(), &event);
    EXPECT_EQ(menuItems, items);
    EXPECT_EQ(stack->interaction()->dragItems(), items);
}

TEST_F(StackViewTest, SizeLineSaysCalculatingUntilTheFolderIsMeasured)
{
    const ShelfItem file = fileItem("a.bin", QByteArray(2048, 'x'));
    const ShelfItem folder = folderItem("Pile folder");
    {
        QFile inside(filePath("Pile folder/b.bin"));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.write(QByteArray(4096, 'y'));
    }
    QSignalSpy arrived(&SizeStore::shared(), &SizeStore::versionChanged);
    show({file, folder});
    if (SizeStore::shared().totalSize({file.url, folder.url}).incomplete)
        EXPECT_EQ(stack->sizeText(), QStringLiteral("Calculating size…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SizeStore::shared().totalSize({file.url, folder.url}).incomplete; }, 5000));
    // The store tells the views on the turn after the measurement arrives.
    const QString total = FileSize::formatted(SizeStore::shared().totalSize({file.url, folder.url}).bytes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->sizeText() == total; }, 5000)) << stack->sizeText().toStdString();
}

} // namespace
