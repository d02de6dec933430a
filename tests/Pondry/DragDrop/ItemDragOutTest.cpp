#include "DragDrop/ItemDragOut.h"
#include "DragDrop/ShelfDragMarker.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QDrag>
#include <QMimeData>
#include <QWidget>

namespace pondry::test {
namespace {

TEST(ItemDragOutGeometryTest, APressBecomesADragOnlyBeyondThreePoints)
{
    struct Case
    {
        QPointF to;
        bool drag;
    };
    const std::vector<Case> cases{{{3, 0}, false}, {{0, -3}, false}, {{2, 2}, false},
                                  {{3.1, 0}, true}, {{0, 3.01}, true}, {{2.2, 2.2}, true}};
    for (const Case &c : cases)
        EXPECT_EQ(ItemDragOut::movedFarEnough(QPointF(10, 10), QPointF(10, 10) + c.to), c.drag) << c.to.x() << "," << c.to.y();
}

TEST(ItemDragOutGeometryTest, ImagesFormASquareGridAroundThePointer)
{
    EXPECT_TRUE(ItemDragOut::imageOrigins(0).isEmpty());
    EXPECT_EQ(ItemDragOut::imageOrigins(1), QList<QPoint>{QPoint(-32, -32)});
    EXPECT_EQ(ItemDragOut::imageOrigins(4),
              (QList<QPoint>{{-32, -32}, {58, -32}, {-32, 58}, {58, 58}}));
    const QList<QPoint> five = ItemDragOut::imageOrigins(5);
    EXPECT_EQ(five.at(2), QPoint(148, -32));
    EXPECT_EQ(five.at(3), QPoint(-32, 58));

    // One picture for all of them, the pointer over the middle of the first.
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QList<QPixmap> images;
    for (const QColor &colour : colours) {
        QPixmap image(64, 64);
        image.fill(colour);
        images.append(image);
    }
    QPoint hotSpot;
    const QImage composed = ItemDragOut::composedImage(images, &hotSpot).toImage();
    EXPECT_EQ(composed.size(), QSize(154, 154));
    EXPECT_EQ(hotSpot, QPoint(32, 32));
    EXPECT_EQ(composed.pixelColor(hotSpot), QColor(Qt::red));
    EXPECT_EQ(composed.pixelColor(hotSpot + QPoint(90, 0)), QColor(Qt::green));
    EXPECT_EQ(composed.pixelColor(hotSpot + QPoint(0, 90)), QColor(Qt::blue));
    EXPECT_EQ(composed.pixelColor(hotSpot + QPoint(90, 90)), QColor(Qt::yellow));
    EXPECT_EQ(composed.pixelColor(hotSpot + QPoint(45, 45)).alpha(), 0);
}

// An item whose picture came out empty (no icon theme, an icon that failed to draw) made a drag
// with nothing to show; without a compositor that is a square of solid colour under the pointer.
TEST(ItemDragOutGeometryTest, AnEmptyPictureShowsAPlainPageWithTransparentCorners)
{
    QPixmap transparent(64, 64);
    transparent.fill(Qt::transparent);
    const struct
    {
        const char *name;
        QPixmap image;
    } cases[] = {{"null", QPixmap()}, {"transparent", transparent}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPoint hotSpot;
        const QImage composed = ItemDragOut::composedImage({c.image}, &hotSpot).toImage();
        ASSERT_EQ(composed.size(), QSize(64, 64));
        EXPECT_EQ(composed.pixelColor(hotSpot).alpha(), 255);
        EXPECT_EQ(composed.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(composed.pixelColor(63, 63).alpha(), 0);
    }
}

class ItemDragOutTest : public ShelfViewModelTest
{
protected:
    ItemDragOutTest()
    {
        m_exec = ItemDragOut::exec;
        ItemDragOut::exec = [this](QDrag &drag, Qt::DropActions allowed, Qt::DropAction preferred) {
            ++drags;
            offered = allowed;
            this->preferred = preferred;
            urls = drag.mimeData()->urls();
            marker = ShelfDragMarker::read(drag.mimeData(), &drag);
            return answer;
        };
    }
    ~ItemDragOutTest() override { ItemDragOut::exec = m_exec; }

    int drags = 0;
    Qt::DropActions offered;
    Qt::DropAction preferred = Qt::IgnoreAction;
    QList<QUrl> urls;
    std::optional<ShelfViewModel::ShelfDrag> marker;
    Qt::DropAction answer = Qt::IgnoreAction;
    QWidget source;

private:
    decltype(ItemDragOut::exec) m_exec;
};

TEST_F(ItemDragOutTest, TheOfferedActionsFollowTheSettingAndShiftAtThePress)
{
    const ShelfItem item = fileItem(QStringLiteral("a.txt"));
    open({item});
    struct Case
    {
        bool copyOnDragOut;
        Qt::KeyboardModifiers press;
        Qt::DropActions offered;
    };
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const std::vector<Case> cases{
        {false, Qt::NoModifier, all},
        {false, Qt::ControlModifier, all},
        {false, Qt::AltModifier, all},
        {false, Qt::ShiftModifier, Qt::CopyAction},
        {false, Qt::ShiftModifier | Qt::ControlModifier, Qt::CopyAction},
        {true, Qt::NoModifier, Qt::CopyAction},
        {true, Qt::ShiftModifier, Qt::CopyAction},
    };
    for (const Case &c : cases) {
        editSettings([&](AppSettings &s) { s.copyOnDragOut = c.copyOnDragOut; });
        EXPECT_EQ(ItemDragOut::allowedActions(c.copyOnDragOut, c.press), c.offered);
        ItemDragOut::start(*vm, {item}, &source, c.press);
        EXPECT_EQ(offered, c.offered) << c.copyOnDragOut << " " << int(c.press);
        EXPECT_EQ(preferred, Qt::CopyAction);
    }
}

TEST_F(ItemDragOutTest, TheDragCarriesTheFilesAndTheShelfAndItsEndReachesTheShelf)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem b = fileItem(QStringLiteral("b.txt"));
    const ShelfItem c = fileItem(QStringLiteral("c.txt"));
    open({a, b, c});
    editSettings([](AppSettings &s) { s.outboundClose = AppSettings::OutboundClose::never; });
    vm->setPeekID(a.id);

    answer = Qt::CopyAction;
    EXPECT_EQ(ItemDragOut::start(*vm, {a, b}, &source, Qt::NoModifier), Qt::CopyAction);
    EXPECT_EQ(urls, (QList<QUrl>{a.url, b.url}));
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->shelfID, shelfID);
    EXPECT_EQ(marker->itemIDs, (QList<QUuid>{a.id, b.id}));
    EXPECT_FALSE(vm->peekID().has_value());
    EXPECT_EQ(shelfItemIDs().size(), 3) << "a copy keeps the items";

    answer = Qt::MoveAction;
    ItemDragOut::start(*vm, {a, b}, &source, Qt::NoModifier);
    EXPECT_EQ(shelfItemIDs(), QList<QUuid>{c.id}) << "a move takes them off";

    answer = Qt::IgnoreAction;
    ItemDragOut::start(*vm, {c}, &source, Qt::NoModifier);
    EXPECT_EQ(shelfItemIDs(), QList<QUuid>{c.id});

    const int before = drags;
    EXPECT_EQ(ItemDragOut::start(*vm, {}, &source, Qt::NoModifier), Qt::IgnoreAction);
    EXPECT_EQ(drags, before);
}

TEST_F(ItemDragOutTest, AShelfThatClosesDuringTheDragIsLeftAlone)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    ItemDragOut::exec = [this](QDrag &, Qt::DropActions, Qt::DropAction) {
        vm.reset();
        return Qt::MoveAction;
    };
    EXPECT_EQ(ItemDragOut::start(*vm, {a}, &source, Qt::NoModifier), Qt::MoveAction);
    EXPECT_EQ(shelfItemIDs(), QList<QUuid>{a.id});
}

} // namespace
} // namespace pondry::test
