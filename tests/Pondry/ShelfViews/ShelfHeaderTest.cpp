/*
 * Drives a shelf header from both sides: it changes the view model or the library and reads the
 * header's title, buttons and symbols, or sends clicks and key events to the header and reads the
 * view model back. Each test begins with show(), which opens a shelf through the inherited fixture
 * and then builds the header on the resulting vm. After that the header is never told to refresh,
 * so each check also shows that it follows its view model by itself. Closing goes through the
 * fixture's host, whose closes list tells what was asked of it.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "Common/Palette.h"
#include "ShelfViews/ElidedLabel.h"
#include "ShelfViews/HeaderButton.h"
#include "ShelfViews/ShelfHeader.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>

using namespace pondry;
using namespace pondry::test;
using Mode = ShelfViewModel::Mode;

namespace {

class ShelfHeaderTest : public ShelfViewModelTest
{
protected:
    // The header was built on *vm, which belongs to the base fixture, so it has to go before the
    // base part is torn down.
    ~ShelfHeaderTest() override { header.reset(); }

    // open() has to come first, since the next step dereferences vm.
    void show(const QList<ShelfItem> &items, bool pinned = false)
    {
        open(items, pinned);
        header = std::make_unique<ShelfHeader>(*vm);
        header->resize(440, 34);
        header->show();
    }
    // Asks whether the widget would show if the header did, so the answer does not depend on the
    // window really being on screen. A hidden parent in between counts as hidden.
    bool shown(const QWidget *widget) const { return widget->isVisibleTo(header.get()); }

    std::unique_ptr<ShelfHeader> header;
};

TEST_F(ShelfHeaderTest, PileShowsNoTitleAndNoCollapseTheDetailViewShowsBoth)
{
    show({fileItem("Report.pdf")});
    EXPECT_TRUE(shown(header->closeButton()));
    EXPECT_FALSE(shown(header->backButton()));
    EXPECT_TRUE(header->title().isEmpty());
    EXPECT_FALSE(shown(header->collapseButton()));
    EXPECT_TRUE(shown(header->pinButton()));
    EXPECT_TRUE(shown(header->actionsButton()));

    vm->setMode(Mode::detail);
    EXPECT_EQ(header->title(), vm->title());
    EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("Report.pdf"));
    EXPECT_TRUE(shown(header->collapseButton()));
    EXPECT_EQ(header->collapseButton()->toolTip(), QStringLiteral("Collapse into a pile (Esc or Ctrl+E)"));

    QTest::mouseClick(header->collapseButton(), Qt::LeftButton);
    EXPECT_EQ(vm->mode(), Mode::stack);
}

// A screen reader announced each button by its whole tooltip sentence: the name is a few words,
// the sentence is the description.
TEST_F(ShelfHeaderTest, EachButtonIsNamedShortlyAndDescribedByItsTooltip)
{
    show({fileItem("Report.pdf")});
    // Back and Collapse are hidden in the pile but are checked all the same: their names must hold
    // whether or not they show.
    const struct
    {
        HeaderButton *button;
        const char *name;
    } cases[] = {
        {header->closeButton(), "Close Shelf"}, {header->backButton(), "Back"},
        {header->collapseButton(), "Collapse"},  {header->pinButton(), "Save Shelf"},
        {header->actionsButton(), "Actions"},
    };
    for (const auto &c : cases) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(c.button);
        ASSERT_NE(accessible, nullptr) << c.name;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_FALSE(c.button->toolTip().isEmpty()) << c.name;
        EXPECT_EQ(accessible->text(QAccessible::Description), c.button->toolTip()) << c.name;
    }
}

TEST_F(ShelfHeaderTest, BackGoesUpOneFolderAtATimeThenLeavesTheBrowser)
{
    const ShelfItem a = fileItem("a.txt"), b = fileItem("b.txt");
    const ShelfItem outer = folderItem("Outer");
    QDir().mkpath(filePath("Outer/Inner"));
    show({a, b, outer});
    const QUuid groupID = QUuid::createUuid();
    ShelfLibrary library = model->library();
    // The group is written into a copy of the library, so nothing changes until setLibrary() hands
    // it back. It must be there before setOpenGroup() refers to it.
    library.groupItems({a.id, b.id}, shelfID, groupID, QStringLiteral("Pair"));
    model->setLibrary(library);
    vm->setMode(Mode::detail);
    vm->setOpenGroup(groupID);
    // The path runs from the outermost folder inwards and the title is that of its last entry. The
    // three clicks below go from Outer/Inner to Outer, then to an empty path with the group Pair
    // still open, then to no group at all.
    vm->setFolderPath({outer.url, QUrl::fromLocalFile(filePath("Outer/Inner"))});
    EXPECT_EQ(header->title(), QStringLiteral("Inner"));
    EXPECT_TRUE(shown(header->backButton()));

    QTest::mouseClick(header->backButton(), Qt::LeftButton);
    EXPECT_EQ(header->title(), QStringLiteral("Outer"));
    QTest::mouseClick(header->backButton(), Qt::LeftButton);
    EXPECT_TRUE(vm->folderPath().isEmpty());
    EXPECT_EQ(header->title(), QStringLiteral("Pair"));

    QTest::mouseClick(header->backButton(), Qt::LeftButton);
    EXPECT_FALSE(vm->openGroup());
    EXPECT_FALSE(shown(header->backButton()));
    EXPECT_EQ(header->title(), vm->title());
}

TEST_F(ShelfHeaderTest, OpenGroupWithoutAStoredNameShowsTheShelfsTitle)
{
    ShelfItem a = fileItem("a.txt"), b = fileItem("b.txt");
    const QUuid groupID = QUuid::createUuid();
    // Setting the id on the items directly, without groupItems(), makes a group for which the
    // library has no name.
    a.groupID = groupID;
    b.groupID = groupID;
    show({a, b});
    vm->setMode(Mode::detail);
    vm->setOpenGroup(groupID);
    EXPECT_EQ(header->title(), vm->title());
}

TEST_F(ShelfHeaderTest, CloseEmptiesTheShelfOnlyWithAltHeldAndAltShowsTheTrash)
{
    show({fileItem("a.txt")});
    EXPECT_EQ(header->closeButton()->symbol(), QStringLiteral("xmark.circle.fill"));
    EXPECT_EQ(header->closeButton()->toolTip(), QStringLiteral("Close this shelf. Hold Alt to empty it as it closes."));
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(header.get(), &alt);
    EXPECT_EQ(header->closeButton()->symbol(), QStringLiteral("trash.circle.fill"));
    // The symbol follows the key events sent to the header, while the click carries its own Alt
    // modifier, so both have to be given.
    QTest::mouseClick(header->closeButton(), Qt::LeftButton, Qt::AltModifier);
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(header.get(), &altUp);
    EXPECT_EQ(header->closeButton()->symbol(), QStringLiteral("xmark.circle.fill"));
    QTest::mouseClick(header->closeButton(), Qt::LeftButton);
    // One entry for each click, in order: true for the one with Alt, false for the plain one.
    EXPECT_EQ(host.closes, (QList<bool>{true, false}));

    vm->setHost(nullptr);
    QTest::mouseClick(header->closeButton(), Qt::LeftButton);
    EXPECT_EQ(host.closes.size(), 2) << "without a window nothing closes";
}

TEST_F(ShelfHeaderTest, PinFollowsThePinnedFlagAtOnce)
{
    show({fileItem("a.txt")});
    EXPECT_EQ(header->pinButton()->symbol(), QStringLiteral("pin.circle"));
    QTest::mouseClick(header->pinButton(), Qt::LeftButton);
    EXPECT_TRUE(shelf()->isPinned);
    EXPECT_EQ(header->pinButton()->symbol(), QStringLiteral("pin.circle.fill"));
    EXPECT_EQ(header->pinButton()->color(), Palette::accent().resolve(header->palette()));
    QTest::mouseClick(header->pinButton(), Qt::LeftButton);
    EXPECT_FALSE(shelf()->isPinned);
    EXPECT_EQ(header->pinButton()->symbol(), QStringLiteral("pin.circle"));

    // The header outlives its shelf's place in the library and must still draw a pin, the unpinned
    // one.
    closeShelfInLibrary();
    EXPECT_EQ(header->pinButton()->symbol(), QStringLiteral("pin.circle"));
}

TEST_F(ShelfHeaderTest, DoubleClickOnTheTitleCollapsesTheDetailView)
{
    show({fileItem("a.txt")});
    vm->setMode(Mode::detail);
    // The double click aims at the middle of the label, so the label needs its geometry for the
    // new mode before the click is sent.
    header->layout()->activate();
    QTest::mouseDClick(header->titleLabel(), Qt::LeftButton);
    EXPECT_EQ(vm->mode(), Mode::stack);
    EXPECT_TRUE(header->title().isEmpty());
    // An empty title offers nothing to click.
    QTest::mouseDClick(header->titleLabel(), Qt::LeftButton);
    EXPECT_EQ(vm->mode(), Mode::stack);
}

} // namespace
