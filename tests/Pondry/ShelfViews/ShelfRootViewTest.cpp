/*
 * Checks how the shelf's root view turns the state of its view model into layers: which content
 * page shows, which toast or banner lies over it, where each sits and how it moves. Tests change
 * vm, the settings or the library, or send input to the widgets, and then read visibility and
 * geometry. Motion is off unless a test turns it on; tests that follow a movement use a stepped
 * clock or wait for its end. Most of the order that matters lies in setup: the shelf is opened
 * first, the view is built on its vm, and the view goes before that vm does.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"
#include "Pondry/ShelfViews/SteppedAnimationClock.h"

#include "ShelfViews/CommandBarView.h"
#include "ShelfViews/DesktopAnimationSetting.h"
#include "ShelfViews/CustomizeShelfView.h"
#include "ShelfViews/DetailView.h"
#include "ShelfViews/DragActionsView.h"
#include "ShelfViews/EmptyShelfView.h"
#include "ShelfViews/ItemInteraction.h"
#include "ShelfViews/NotificationBanner.h"
#include "ShelfViews/PeekBar.h"
#include "ShelfViews/PutBackPill.h"
#include "ShelfViews/QuickActionTrigger.h"
#include "ShelfViews/RecentActionsBar.h"
#include "ShelfViews/ShareOptionsView.h"
#include "ShelfViews/ShareProgressView.h"
#include "ShelfViews/ShelfBackground.h"
#include "ShelfViews/ShelfHeader.h"
#include "ShelfViews/ShelfMotion.h"
#include "ShelfViews/ShelfRootView.h"
#include "ShelfViews/StackView.h"
#include "ShelfViews/UndoToast.h"
#include "Shelves/ShelfPanel.h"
#include "support/AccessibleWalk.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QTest>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <vector>

using namespace pondry;
using namespace pondry::test;
using Mode = ShelfViewModel::Mode;
using ShareState = ShelfViewModel::ShareState;
using Content = ShelfRootView::Content;
using Toast = ShelfRootView::BottomToast;

namespace {

// Holds one root view on the view model of the inherited fixture. Tests that need the view inside
// a real panel leave root empty and build their own.
class ShelfRootViewTest : public ShelfViewModelTest
{
protected:
    // Which layer shows when is the rule tested here: layers come and go at once.
    ShelfRootViewTest() { DesktopAnimationSetting::shared().setOverride(false); }
    // The view goes first because it was built on the base fixture's vm. The override is lifted
    // because the setting is shared and would otherwise reach tests outside this fixture.
    ~ShelfRootViewTest() override
    {
        root.reset();
        DesktopAnimationSetting::shared().setOverride(std::nullopt);
    }

    // Needs no earlier setup, as open() provides the vm that the view is built on. The width of
    // 250 is counted on by the banner's placement test.
    void show(const QList<ShelfItem> &items, bool pinned = false)
    {
        open(items, pinned);
        root = std::make_unique<ShelfRootView>(*vm);
        root->resize(250, 290);
        root->show();
    }
    // Names run from photo-0.jpg upwards, which the accessibility test compares word for word. A
    // count of 0 gives an empty list and so an empty shelf.
    QList<ShelfItem> files(int count)
    {
        QList<ShelfItem> items;
        for (int i = 0; i < count; ++i)
            items.append(fileItem(QStringLiteral("photo-%1.jpg").arg(i)));
        return items;
    }
    // Looks at visibility below the root only. A layer that is still fading out counts as shown,
    // since it is hidden only when its fade ends.
    bool shown(const QWidget *widget) const { return widget->isVisibleTo(root.get()); }
    // The event goes straight to the root and is handled before this returns, so no keyboard focus
    // is needed.
    void sendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(type, key, modifiers);
        QCoreApplication::sendEvent(root.get(), &event);
    }

    std::unique_ptr<ShelfRootView> root;
};

// One shelf state and the content it must lead to. The three flags are applied after the mode, in
// the order they are listed.
struct ContentCase
{
    const char *name;
    int items;
    Mode mode;
    bool shareOptions;
    bool dragActions;
    bool closedInLibrary;
    Content expected;
};

TEST_F(ShelfRootViewTest, ContentFollowsTheFirstRuleThatApplies)
{
    // The rows that meet several conditions at once fix the order of the rules. Share options win
    // over an empty shelf and over the detail view, and the drag-over grid wins over share
    // options, leaving clear content behind it.
    const ContentCase cases[] = {
        {"empty shelf", 0, Mode::stack, false, false, false, Content::empty},
        {"one item in the pile", 1, Mode::stack, false, false, false, Content::stack},
        {"two items in the pile", 2, Mode::stack, false, false, false, Content::stack},
        {"twelve items in the pile", 12, Mode::stack, false, false, false, Content::stack},
        {"detail view", 2, Mode::detail, false, false, false, Content::detail},
        {"share options over the detail view", 2, Mode::detail, true, false, false, Content::shareOptions},
        {"share options on an empty shelf", 0, Mode::stack, true, false, false, Content::shareOptions},
        {"drag-over grid wins over share options", 2, Mode::detail, true, true, false, Content::clear},
        {"a shelf no longer open is empty", 2, Mode::stack, false, false, true, Content::empty},
    };
    for (const ContentCase &c : cases) {
        SCOPED_TRACE(c.name);
        show(files(c.items));
        vm->setMode(c.mode);
        if (c.shareOptions)
            vm->setShare(ShareState::options(QStringLiteral("s3"), ShareOptions()));
        if (c.dragActions)
            vm->setDragActions(true);
        // Closes the shelf underneath a view model and a view that both live on, so they must cope
        // with a shelf that is no longer among the open ones.
        if (c.closedInLibrary)
            closeShelfInLibrary();
        EXPECT_EQ(root->content(), c.expected);
        // Exactly the chosen page shows.
        const QList<std::pair<Content, QWidget *>> pages{{Content::shareOptions, root->shareOptionsView()},
                                                         {Content::empty, root->emptyView()},
                                                         {Content::stack, root->stackView()},
                                                         {Content::detail, root->detailView()}};
        // Content::clear has no page in this list, so for that row all four pages have to be
        // hidden.
        for (const auto &[content, page] : pages)
            EXPECT_EQ(shown(page), content == c.expected) << int(content);
        EXPECT_TRUE(shown(root->header()));
        EXPECT_EQ(shown(root->dragActionsView()), c.dragActions);
        // The view has to go before the view model it refers to. Clearing both lets the next row
        // start without mode, share or drag state from this one.
        root.reset();
        vm.reset();
    }
}

TEST_F(ShelfRootViewTest, ShareOptionsSheetStartsFromTheRequestedServiceAndOptions)
{
    show(files(1));
    ShareOptions options;
    options.title = QStringLiteral("Holiday");
    vm->setShare(ShareState::options(QStringLiteral("dropbox"), options));
    EXPECT_EQ(root->shareOptionsView()->serviceID(), QStringLiteral("dropbox"));
    EXPECT_EQ(root->shareOptionsView()->options(), options);
    EXPECT_TRUE(root->shareOptionsView()->error().isEmpty());
    // Sharing never touched the mode, so ending it uncovers the pile that was there before.
    vm->setShare(ShareState::idle());
    EXPECT_EQ(root->content(), Content::stack);
}

TEST_F(ShelfRootViewTest, UndoToastBeatsThePutBackPillWhichShowsOnceTheUndoHasExpired)
{
    const ShelfItem a = fileItem("a.txt"), b = fileItem("b.txt"), c = fileItem("c.txt");
    show({a, b, c});
    const QUuid groupID = QUuid::createUuid();
    ShelfLibrary library = model->library();
    library.groupItems({a.id, b.id}, shelfID, groupID, QStringLiteral("Pair"));
    model->setLibrary(library);
    vm->setMode(Mode::detail);
    ItemGroup group;
    // spread() takes a whole ItemGroup, and the one to pass is found among the entries the view
    // model built from the library.
    for (const ShelfEntry &entry : vm->entries()) {
        if (entry.group())
            group = *entry.group();
    }
    // A default group would carry another id, so this stops the test before spread() is called
    // with a group that was never found.
    ASSERT_EQ(group.id, groupID);
    EXPECT_EQ(root->bottomToast(), Toast::none);

    vm->spread(group);
    EXPECT_EQ(root->bottomToast(), Toast::putBack);
    EXPECT_TRUE(shown(root->putBackPill()));

    // The removal brings an undo offer while the put-back offer is still running. The pill is only
    // covered, not dropped, which is why it can return below.
    vm->remove({c});
    EXPECT_EQ(root->bottomToast(), Toast::undo);
    EXPECT_TRUE(shown(root->undoToast()));
    EXPECT_FALSE(shown(root->putBackPill()));

    // This must be long enough to end the undo offer and too short to end the put-back offer, so
    // the test depends on undoWindow being the shorter of the two.
    advance(ShelfViewModel::undoWindow);
    EXPECT_EQ(root->bottomToast(), Toast::putBack);
    EXPECT_TRUE(shown(root->putBackPill()));
    EXPECT_FALSE(shown(root->undoToast()));

    advance(ShelfViewModel::putBackWindow);
    EXPECT_EQ(root->bottomToast(), Toast::none);
    EXPECT_FALSE(shown(root->putBackPill()));
}

TEST_F(ShelfRootViewTest, PeekBarShowsOnlyInTheDetailViewOutsideTheFolderBrowser)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem folder = folderItem("Folder");
    show({a, folder});
    vm->peek(a.id, true);
    advance(ShelfViewModel::peekDelay);
    EXPECT_EQ(root->bottomToast(), Toast::none) << "never in the pile";

    vm->setMode(Mode::detail);
    // The same request and the same wait as above; only the mode differs, so the mode decides
    // whether the bar shows.
    vm->peek(a.id, true);
    advance(ShelfViewModel::peekDelay);
    ASSERT_TRUE(vm->peekID());
    EXPECT_EQ(root->bottomToast(), Toast::peek);
    EXPECT_TRUE(shown(root->peekBar()));

    // Nothing here ends the peek. Entering a folder is enough to take the bar away.
    vm->setFolderPath({folder.url});
    EXPECT_EQ(root->bottomToast(), Toast::none);
    EXPECT_FALSE(shown(root->peekBar()));
}

// The peek bar lay over the share sheet's Cancel and Create Link and over the line that tells an
// upload failed, taking their clicks.
TEST_F(ShelfRootViewTest, TheToastsKeepClearOfTheShareSheetAndTheUploadsLine)
{
    const ShelfItem a = fileItem("a.txt");
    show({a, fileItem("b.txt")});
    root->resize(440, 480);
    vm->setMode(Mode::detail);
    vm->peek(a.id, true);
    advance(ShelfViewModel::peekDelay);
    ASSERT_TRUE(shown(root->peekBar()));

    // The peek is left as it is while the sheet is open. That is why the bar is back after the
    // next share state without another call to peek().
    vm->setShare(ShareState::options(QStringLiteral("s3"), ShareOptions()));
    drainEvents();
    EXPECT_EQ(root->bottomToast(), Toast::none);
    EXPECT_FALSE(shown(root->peekBar()));

    vm->setShare(ShareState::failed(QStringLiteral("Upload failed"), QStringLiteral("NoSuchBucket")));
    drainEvents();
    ASSERT_TRUE(shown(root->peekBar()));
    const QWidget *line = root->shareProgressView();
    ASSERT_TRUE(shown(line));
    // The bar's geometry is in the root's coordinates, while the line may lie deeper in the tree,
    // so its top is mapped to the root before the two are compared.
    EXPECT_LT(root->peekBar()->geometry().bottom(), line->mapTo(root.get(), QPoint(0, 0)).y());

    vm->setShare(ShareState::idle());
    drainEvents();
    // QRect::bottom() is the last row inside the rectangle, so a bar flush with the edge ends at
    // height() - 1.
    EXPECT_EQ(root->peekBar()->geometry().bottom(), root->height() - 1) << "back on the bottom edge";
}

TEST_F(ShelfRootViewTest, BannerShowsTheMessageAndItsCloseButtonClearsIt)
{
    show(files(1));
    EXPECT_FALSE(shown(root->banner()));
    vm->notify(QStringLiteral("Copied 1 item"));
    EXPECT_TRUE(shown(root->banner()));
    EXPECT_EQ(root->banner()->geometry().top(), ShelfRootView::bannerTop);
    // A layer whose size hint changes is placed again.
    root->banner()->setFixedSize(180, 40);
    // The new size makes Qt post a layout request to the parent. Delivering it here places the
    // banner again without running the whole event loop.
    QCoreApplication::sendPostedEvents(root.get(), QEvent::LayoutRequest);
    // A banner of 180 in a panel of 250 leaves 70, so it is centred with its left edge at 35.
    EXPECT_EQ(root->banner()->geometry(), QRect((250 - 180) / 2, ShelfRootView::bannerTop, 180, 40));
    // Emits the banner's signal directly, so this covers the way from the request to the view
    // model and not the click on the button.
    Q_EMIT root->banner()->dismissRequested();
    EXPECT_FALSE(vm->notification());
    EXPECT_FALSE(shown(root->banner()));
}

// The banner and the peek bar span the panel less 8 on each side, whatever its width; the
// command bar's and the customize sheet's cards sit 8 from the panel's edges (their shadows
// lie in that margin).
TEST_F(ShelfRootViewTest, BarsSpanThePanelAndSheetCardsSitEightFromItsEdges)
{
    const QList<ShelfItem> items = files(3);
    show(items);
    vm->setMode(ShelfViewModel::Mode::detail);
    for (const int width : {250, 440, 600}) {
        SCOPED_TRACE(width);
        root->resize(width, 400);
        vm->notify(QStringLiteral("A message long enough to wrap onto a second line in a narrow panel, or not"));
        // Setting the id directly brings up the bar without the peek delay.
        vm->setPeekID(items[1].id);
        QCoreApplication::processEvents();
        ASSERT_TRUE(shown(root->banner()));
        ASSERT_TRUE(shown(root->peekBar()));
        // Both draw their plate 8 in from their own sides.
        EXPECT_EQ(root->banner()->geometry().left(), 0);
        EXPECT_EQ(root->banner()->width(), width);
        // The long message wraps differently at each width, so the height has to be worked out
        // anew from the current one.
        EXPECT_EQ(root->banner()->height(), root->banner()->heightForWidth(width));
        EXPECT_EQ(root->peekBar()->geometry().left(), 0);
        EXPECT_EQ(root->peekBar()->width(), width);

        vm->setShowCommandBar(true);
        QCoreApplication::processEvents();
        // The widget's geometry includes the margin for its shadow. Taking that off each side
        // leaves the card that is seen, whose distance from the edges is the one that counts.
        const QRect bar = root->commandBar()->geometry().adjusted(CommandBarView::shadowMargin, CommandBarView::shadowMargin,
                                                                  -CommandBarView::shadowMargin, -CommandBarView::shadowMargin);
        EXPECT_EQ(bar.top(), 8);
        EXPECT_GE(bar.left(), 8);
        // The gaps left and right must be equal. In a panel of 250, a card from 8 to 241 leaves
        // 250 - 1 - 241 = 8 on the right.
        EXPECT_EQ(bar.left(), width - 1 - bar.right());
        vm->setShowCommandBar(false);
        vm->setShowCustomize(true);
        QCoreApplication::processEvents();
        const QRect card = root->customizeSheet()->geometry().adjusted(
            CustomizeShelfView::shadowMargin, CustomizeShelfView::shadowMargin, -CustomizeShelfView::shadowMargin,
            -CustomizeShelfView::shadowMargin);
        EXPECT_EQ(card.top(), 8);
        EXPECT_GE(card.left(), 8);
        // Both sheets are closed again before the next width, so each round lays out the same set
        // of layers.
        vm->setShowCustomize(false);
    }
}

// With motion allowed the banner and the toasts fade in and out; a layer on its way out still
// shows (and takes no clicks) until its fade ends. Without motion they come and go at once.
TEST_F(ShelfRootViewTest, LayersFadeInAndOutUnlessTheDesktopAsksForNoMotion)
{
    show(files(2));
    QWidget *banner = root->banner();
    // The shelf was built with motion off, so nothing from its opening is still running when the
    // banner's fade begins.
    DesktopAnimationSetting::shared().setOverride(true);

    vm->notify(QStringLiteral("Copied 2 items"));
    EXPECT_TRUE(shown(banner)) << "a layer coming in shows at once, faint";
    // The lines below dereference the effect, so the test has to stop here if there is none.
    ASSERT_TRUE(banner->graphicsEffect());
    EXPECT_TRUE(banner->graphicsEffect()->isEnabled());
    // This runs on real time. The effect being switched off is the sign that the fade has ended,
    // and the wait gives up after two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->graphicsEffect()->isEnabled(); }, 2000));
    EXPECT_TRUE(shown(banner));
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect *>(banner->graphicsEffect())->opacity(), 1.0);

    vm->dismissNotification();
    EXPECT_TRUE(shown(banner)) << "still fading out";
    EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Back before the fade has ended: it turns round and stays.
    vm->notify(QStringLiteral("Copied 2 items"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->graphicsEffect()->isEnabled(); }, 2000));
    EXPECT_TRUE(shown(banner));
    // Turning round must also give the clicks back, or the banner would stay visible with a close
    // button that does nothing.
    EXPECT_FALSE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    vm->dismissNotification();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(banner); }, 2000));

    // Reduced motion: gone and back at once, with no effect drawn.
    DesktopAnimationSetting::shared().setOverride(false);
    vm->notify(QStringLiteral("Copied 2 items"));
    EXPECT_TRUE(shown(banner));
    // The effect object stays on the banner from the fades above and is merely disabled, so it can
    // still be asked here.
    EXPECT_FALSE(banner->graphicsEffect()->isEnabled());
    vm->dismissNotification();
    EXPECT_FALSE(shown(banner));
}

// The banner comes down from the top edge and the toasts come up from the bottom edge as they
// fade in, and go back the way they came.
TEST_F(ShelfRootViewTest, TheBannerAndTheToastsSlideInFromTheirEdges)
{
    const QList<ShelfItem> items = files(2);
    show(items);
    vm->setMode(ShelfViewModel::Mode::detail);
    DesktopAnimationSetting::shared().setOverride(true);
    // With this clock the animations are moved by hand. The steps add up, so the positions on the
    // way in are read at 20, 80 and 480 ms without waiting for real time.
    SteppedAnimationClock clock;

    vm->notify(QStringLiteral("Copied 2 items"));
    vm->setPeekID(items[0].id);
    clock.step(0);
    clock.step(20);
    QWidget *banner = root->banner();
    QWidget *peek = root->peekBar();
    EXPECT_LT(banner->y(), ShelfRootView::bannerTop) << "starts above its place";
    EXPECT_GT(peek->geometry().bottom(), root->height() - 1) << "starts below the panel's bottom edge";
    // Comparing with these early positions shows the direction of travel: the banner's y must grow
    // and the peek bar's must shrink.
    const int bannerEarly = banner->y();
    const int peekEarly = peek->y();
    clock.step(60);
    EXPECT_GT(banner->y(), bannerEarly);
    EXPECT_LT(peek->y(), peekEarly);
    clock.step(400);
    EXPECT_EQ(banner->y(), ShelfRootView::bannerTop);
    EXPECT_EQ(peek->geometry().bottom(), root->height() - 1);

    vm->dismissNotification();
    vm->setPeekID(std::nullopt);
    clock.step(0);
    clock.step(100);
    // After 100 ms on the way out both layers are past their resting places, towards the edges
    // they came from. Only after the longer step are they hidden.
    EXPECT_LT(banner->y(), ShelfRootView::bannerTop) << "leaves upwards";
    EXPECT_GT(peek->geometry().bottom(), root->height() - 1) << "leaves downwards";
    clock.step(400);
    EXPECT_FALSE(shown(banner));
    EXPECT_FALSE(shown(peek));
}

// The pile dissolves into the detail view (and back) when the change goes through the shelves'
// motion: what the content showed is drawn over the new content, fading, then goes. A change
// made otherwise, or under reduced motion, swaps the content at once.
TEST_F(ShelfRootViewTest, ThePileDissolvesIntoTheDetailViewOnTheShelvesMotion)
{
    show(files(3));
    // The parent that holds the content pages, where the fading picture of the old page is placed
    // too. Within this test the name hides the fixture's own host.
    QWidget *host = root->contentWidget()->parentWidget();
    // Counts visible child widgets that let the mouse through, which is how the fading picture is
    // told from a real page. Children that are not widgets come out of the cast as null and add 0.
    const auto overlays = [host] {
        int count = 0;
        for (QObject *child : host->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            count += widget && widget->isVisible() && widget->testAttribute(Qt::WA_TransparentForMouseEvents);
        }
        return count;
    };
    ASSERT_EQ(overlays(), 0);
    DesktopAnimationSetting::shared().setOverride(true);
    SteppedAnimationClock clock;
    ShelfMotion::animate([&] { vm->setMode(ShelfViewModel::Mode::detail); });
    EXPECT_EQ(root->contentWidget(), root->detailView()) << "the new content is there at once, under the old";
    clock.step(0);
    clock.step(30);
    EXPECT_EQ(overlays(), 1);
    clock.step(ShelfMotion::springDurationMs());
    // Widgets dropped with deleteLater() go only when their delete event is delivered, so that is
    // done by hand before counting again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(overlays(), 0);

    // Motion is still allowed here, but the change is made outside animate(), so nothing is drawn
    // over the new content.
    vm->setMode(ShelfViewModel::Mode::stack);
    EXPECT_EQ(overlays(), 0);
    DesktopAnimationSetting::shared().setOverride(false);
    // The reverse case: the change goes through animate(), but the desktop asks for no motion.
    ShelfMotion::animate([&] { vm->setMode(ShelfViewModel::Mode::detail); });
    EXPECT_EQ(overlays(), 0);
}

TEST_F(ShelfRootViewTest, SheetsAndTheDragOverLayersFollowTheirFields)
{
    show(files(2));
    vm->setShowCommandBar(true);
    EXPECT_TRUE(shown(root->commandBar()));
    vm->setShowCommandBar(false);
    EXPECT_FALSE(shown(root->commandBar()));
    vm->setShowCustomize(true);
    EXPECT_TRUE(shown(root->customizeSheet()));
    vm->setShowCustomize(false);

    EXPECT_FALSE(root->background()->isHighlighted());
    // One field drives both the highlighted border and the quick action trigger.
    vm->setDropTargeted(true);
    EXPECT_TRUE(root->background()->isHighlighted());
    EXPECT_TRUE(shown(root->quickActionTrigger()));

    // Without any quick action configured the trigger never comes.
    editSettings([](AppSettings &s) { s.quickActionsEnabled = false; });
    EXPECT_FALSE(shown(root->quickActionTrigger()));
    editSettings([](AppSettings &s) { s.quickActionsEnabled = true; });
    EXPECT_TRUE(shown(root->quickActionTrigger()));

    // Once the grid opens the trigger goes and the content behind the grid is empty.
    vm->setDragActions(true);
    EXPECT_FALSE(shown(root->quickActionTrigger()));
    EXPECT_TRUE(shown(root->dragActionsView()));
    EXPECT_EQ(root->content(), Content::clear);
    vm->setDragActions(false);
    vm->setDropTargeted(false);
    EXPECT_FALSE(shown(root->dragActionsView()));
    EXPECT_FALSE(root->background()->isHighlighted());
}

// The trigger sits over the panel's bottom, where the pile's title and size line or the empty
// box's lower edge would lie: while it shows they move up out of its way, at the panel's usual
// and smallest sizes; the detail view keeps its height and scrolls beneath it.
TEST_F(ShelfRootViewTest, TheQuickActionTriggerNeverCoversThePileOrTheEmptyBox)
{
    // Each size is tried with an empty shelf and with a full pile, because the empty box and the
    // pile make room in different views.
    for (const QSize size : {QSize(250, 290), QSize(210, 240)}) {
        for (const int count : {0, 12}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << ", " << count << " items");
            show(files(count));
            root->resize(size);
            drainEvents();
            // Taken before the drag begins, so that the end of each round can show that making
            // room left nothing displaced.
            const QRectF pileAtRest = root->stackView()->hitRect();
            const QRectF boxAtRest = root->emptyView()->dropBoxRect();

            vm->setDropTargeted(true);
            drainEvents();
            ASSERT_TRUE(shown(root->quickActionTrigger()));
            const QRectF capsule = root->quickActionTrigger()->capsuleRect();
            if (count == 0) {
                // The box is given in its own view's coordinates and has to be moved into the
                // root's. The capsule is compared as it comes, so its rectangle must already be in
                // the root's.
                const QRect box = root->emptyView()->dropBoxRect().translated(root->emptyView()->mapTo(root.get(), QPoint()));
                EXPECT_LT(box.bottom(), capsule.top());
                EXPECT_GT(box.height(), 80) << "the box stays a target worth aiming at";
            } else {
                StackView *stack = root->stackView();
                const QRectF pile = stack->hitRect().translated(stack->mapTo(root.get(), QPoint()));
                EXPECT_LE(pile.bottom(), capsule.top());
                // The pile is held from both sides: its bottom stays above the capsule and its top
                // must not slide under the header. Where the space is too small for that it
                // shrinks, but never below minimumPileScale.
                EXPECT_GE(pile.top(), root->header()->geometry().bottom());
                EXPECT_GE(stack->pileScale(), StackView::minimumPileScale);
            }

            vm->setDropTargeted(false);
            drainEvents();
            EXPECT_EQ(root->stackView()->hitRect(), pileAtRest) << "back in place once the drag has gone";
            EXPECT_EQ(QRectF(root->emptyView()->dropBoxRect()), boxAtRest);
        }
    }
    // At the usual size the pile has room for all of itself.
    show(files(3));
    drainEvents();
    EXPECT_EQ(root->stackView()->pileScale(), 1.0);

    vm->setMode(Mode::detail);
    drainEvents();
    // Measured at rest, so that the check during the drag would notice if the detail view gave up
    // height as the pile does.
    const int height = root->detailView()->height();
    vm->setDropTargeted(true);
    drainEvents();
    EXPECT_EQ(root->detailView()->height(), height);
    // Above the capsule the drag reaches the detail view, whose groups take drops of their own.
    const QRect trigger = root->quickActionTrigger()->geometry();
    const QRectF capsule = root->quickActionTrigger()->capsuleRect();
    EXPECT_TRUE(trigger.contains(capsule.toRect()));
    // The trigger may reach above its capsule by no more than the glow. A taller widget would
    // catch drags meant for the groups behind it.
    EXPECT_GE(trigger.top(), int(capsule.top()) - QuickActionTrigger::glowMargin);
}

// The drop highlight of the border and the empty box, and the trigger's hot look, ease into
// their new look while motion is allowed, from where they stand when turned round; without
// motion, and while not on screen, they take it at once.
TEST_F(ShelfRootViewTest, DragOverLooksEaseUnlessTheDesktopAsksForNoMotion)
{
    // One look that eases: set switches it on or off and level reads how far it has come, from 0
    // at rest to 1 when complete.
    struct Case
    {
        const char *name;
        int items;
        std::function<void(bool)> set;
        std::function<qreal()> level;
    };
    // The functions reach vm and root through this at the moment they are called, so they work on
    // the view that show() builds anew for each case.
    const std::vector<Case> cases = {
        {"border", 2, [this](bool on) { vm->setDropTargeted(on); }, [this] { return root->background()->highlightLevel(); }},
        {"empty box", 0, [this](bool on) { vm->setDropTargeted(on); }, [this] { return root->emptyView()->targetedLevel(); }},
        {"trigger", 2,
         [this](bool on) {
             // The drop stays targeted even when on is false, because the trigger has to be
             // showing before its heat can be read. That is also why the end of each round clears
             // the drop itself.
             vm->setDropTargeted(true);
             vm->setDragOverTrigger(on);
         },
         [this] { return root->quickActionTrigger()->heat(); }},
        // The pile moves up out of the trigger's way as the trigger fades in.
        {"room for the trigger", 2, [this](bool on) { vm->setDropTargeted(on); },
         [this] {
             // Dividing the bottom margin by the whole room turns it into the same scale as the
             // other levels: half the room reads as 0.5. The level reaches 1 only when the margin
             // equals this sum, so the two must be changed together.
             const qreal room = 40 + 12 + ShelfRootView::triggerGap;
             return root->stackView()->parentWidget()->contentsMargins().bottom() / room;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(files(c.items));
        c.set(false);
        EXPECT_EQ(c.level(), 0);

        DesktopAnimationSetting::shared().setOverride(true);
        c.set(true);
        // Read straight after the change, before any events run, so a look that jumped to its end
        // would be caught here.
        EXPECT_LT(c.level(), 1) << "eases in rather than switching";
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.level() == 1; }, 2000));
        c.set(false);
        // The same reading on the way back: it must leave from where it stood and not drop to 0 at
        // once.
        EXPECT_GT(c.level(), 0) << "eases out from where it stood";
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.level() == 0; }, 2000));

        DesktopAnimationSetting::shared().setOverride(false);
        c.set(true);
        EXPECT_EQ(c.level(), 1);
        c.set(false);
        EXPECT_EQ(c.level(), 0);

        // Off screen only the end would be seen.
        DesktopAnimationSetting::shared().setOverride(true);
        // Motion is allowed here, so it is only being hidden that makes the level jump to its end.
        root->hide();
        c.set(true);
        EXPECT_EQ(c.level(), 1);
        c.set(false);
        DesktopAnimationSetting::shared().setOverride(false);
        vm->setDropTargeted(false);
        // The view is dropped before show() opens the next shelf and builds a new one.
        root.reset();
    }
}

TEST_F(ShelfRootViewTest, RecentActionsBarNeedsAltTheKeyPanelItemsAndNoCommandBar)
{
    show(files(1));
    // The bar needs the panel to be the active window, so the test makes it so and stops at the
    // next line if that did not work.
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(root->isActiveWindow());
    sendKey(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    // Makes sure the key reached the view model, so that a failure below points to the rule for
    // the bar and not to the delivery of the event.
    ASSERT_TRUE(vm->optionKeyDown());
    EXPECT_TRUE(shown(root->recentActionsBar()));

    vm->setShowCommandBar(true);
    EXPECT_FALSE(shown(root->recentActionsBar()));
    vm->setShowCommandBar(false);
    EXPECT_TRUE(shown(root->recentActionsBar()));

    vm->setHost(nullptr);
    vm->setMode(Mode::detail); // any change redraws
    EXPECT_FALSE(shown(root->recentActionsBar())) << "no window controller";
    // The host returns before Alt is released, so the last check turns on the key and not on the
    // missing host.
    vm->setHost(&host);

    sendKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_FALSE(shown(root->recentActionsBar()));
}

// Alt is held and the window activated as in the test above, which leaves the lack of items as the
// reason for the bar to stay away.
TEST_F(ShelfRootViewTest, RecentActionsBarNeverShowsOnAnEmptyShelf)
{
    show({});
    QApplication::setActiveWindow(root.get());
    sendKey(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_FALSE(shown(root->recentActionsBar()));
    sendKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
}

// A shelf's colour settings and the strip they must give. An unset color is a shelf without a
// colour, and an unset expected means that no strip is drawn.
struct TintCase
{
    const char *name;
    bool colorLabels;
    bool alwaysShow;
    int openShelves;
    std::optional<ShelfColor> color;
    std::optional<QColor> expected;
};

TEST_F(ShelfRootViewTest, ColourStripShowsForColouredShelvesWhenSeveralAreOpenOrAlways)
{
    const QColor blue = ShelfBackground::color(ShelfColor::blue);
    const QColor gray = ShelfBackground::color(ShelfColor::graphite);
    // Taken together the rows give one rule: a strip needs a colour, and then either alwaysShow or
    // colour labels with at least two shelves open. With labels off, two open shelves give
    // nothing, but alwaysShow still draws the strip.
    const TintCase cases[] = {
        {"lone shelf", true, false, 1, ShelfColor::blue, std::nullopt},
        {"two shelves", true, false, 2, ShelfColor::blue, blue},
        {"lone shelf that always shows it", true, true, 1, ShelfColor::blue, blue},
        {"labels off", false, false, 2, ShelfColor::blue, std::nullopt},
        {"labels off, always shown", false, true, 2, ShelfColor::blue, blue},
        {"graphite draws gray", true, false, 2, ShelfColor::graphite, gray},
        {"no colour draws nothing", true, true, 2, std::nullopt, std::nullopt},
    };
    for (const TintCase &c : cases) {
        SCOPED_TRACE(c.name);
        editSettings([&](AppSettings &s) { s.colorLabels = c.colorLabels; });
        show(files(1));
        // Counts from 1 because show() has already opened the first shelf; a row with two shelves
        // adds just one more.
        for (int i = 1; i < c.openShelves; ++i)
            addShelf({});
        // The edit comes after the view has been built, so the colour has to reach a view that is
        // already showing.
        editShelf([&](Shelf &s) {
            s.color = c.color;
            s.alwaysShowIndicator = c.alwaysShow;
        });
        EXPECT_EQ(root->shelfTint(), c.expected);
        EXPECT_EQ(root->background()->stripColor(), c.expected);
        root.reset();
        vm.reset();
        // The library outlives the view and would keep the shelves of this row. Without emptying
        // it, the next lone shelf would be counted together with them.
        model->setLibrary(ShelfLibrary());
    }
}

// The magnification is a ratio where 1 means no change: above 1 the fingers moved apart, below 1
// together.
struct PinchCase
{
    const char *name;
    int items;
    Mode from;
    qreal magnification;
    Mode expected;
};

TEST_F(ShelfRootViewTest, PinchSwitchesModesOnlyBeyondItsStrictThresholds)
{
    // Both limits are strict, so 1.15 and 0.87 themselves do nothing. The other rows show that the
    // direction has to suit the mode and that an empty shelf never opens into the detail view.
    const PinchCase cases[] = {
        {"exactly 1.15 changes nothing", 1, Mode::stack, 1.15, Mode::stack},
        {"1.16 opens a pile", 1, Mode::stack, 1.16, Mode::detail},
        {"exactly 0.87 changes nothing", 1, Mode::detail, 0.87, Mode::detail},
        {"0.86 collapses the detail view", 1, Mode::detail, 0.86, Mode::stack},
        {"pinching out on an empty shelf", 0, Mode::stack, 2.0, Mode::stack},
        {"pinching in on a pile", 1, Mode::stack, 0.5, Mode::stack},
        {"pinching out in the detail view", 1, Mode::detail, 2.0, Mode::detail},
    };
    for (const PinchCase &c : cases) {
        SCOPED_TRACE(c.name);
        show(files(c.items));
        vm->setMode(c.from);
        root->pinchEnded(c.magnification);
        EXPECT_EQ(vm->mode(), c.expected);
        root.reset();
        vm.reset();
    }
}

TEST_F(ShelfRootViewTest, CtrlWheelOverAnyViewIsThePinch)
{
    show(files(2));
    // The wheel events start at the innermost view under the pointer, so the root has to pick up
    // the pinch from there. The function below uses this variable by reference, and changing it
    // later sends the events elsewhere.
    QWidget *over = root->stackView()->interaction();
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(over, &event);
    };
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(vm->mode(), Mode::stack) << "a plain wheel is no pinch";
    wheel(30, Qt::ControlModifier);
    EXPECT_EQ(vm->mode(), Mode::stack) << "a touchpad's small step is not enough yet";
    // Together with the 30 sent before, these 90 make 120, one full notch of a mouse wheel.
    wheel(90, Qt::ControlModifier);
    EXPECT_EQ(vm->mode(), Mode::detail);

    // The pile's views are no longer showing, so the way back starts from the detail view.
    over = root->detailView();
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(vm->mode(), Mode::stack);
}

TEST_F(ShelfRootViewTest, PressesNoViewTakesMoveThePanelAndPressesOnThePileDoNot)
{
    // Only the shelf is opened here, because the view has to live inside a panel. The layout makes
    // the panel its parent, so it is deleted with the panel at the end of the test, while vm still
    // exists.
    open(files(1));
    ShelfPanel panel(false);
    auto *layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new ShelfRootView(*vm);
    layout->addWidget(content);
    panel.setGeometry(100, 100, 250, 290);
    panel.show();
    int moves = 0;
    panel.moveEnded = [&] { ++moves; };

    // Sends a whole press, move and release to one widget, 40 to the right and 30 down. Qt passes
    // a mouse event that a widget ignores on to its parent, which is how a press that no view
    // takes can reach the panel.
    const auto drag = [&](QWidget *target, QPoint at) {
        const QPoint global = target->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent move(QEvent::MouseMove, at + QPoint(40, 30), global + QPoint(40, 30), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, at + QPoint(40, 30), global + QPoint(40, 30), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    };

    // Beside the pile's hit area, where no view takes presses.
    StackView *stack = content->stackView();
    const QPoint beside(12, stack->height() / 2);
    // Makes sure the chosen point really misses the pile; otherwise the drag below would test the
    // opposite case.
    ASSERT_FALSE(stack->hitRect().contains(beside));
    // The innermost widget at that point need not be the stack view itself, so the point is mapped
    // again into whichever widget was found.
    QWidget *target = content->childAt(stack->mapTo(content, beside));
    ASSERT_NE(target, nullptr);
    drag(target, target->mapFrom(stack, beside));
    EXPECT_EQ(moves, 1);
    // The panel began at (100, 100) and follows the whole drag of (40, 30).
    EXPECT_EQ(panel.pos(), QPoint(140, 130));

    // The same drag started on the pile must leave both the count and the position as they were.
    drag(stack->interaction(), stack->interaction()->rect().center());
    EXPECT_EQ(moves, 1) << "a press on an item never moves the panel";
    EXPECT_EQ(panel.pos(), QPoint(140, 130));
}

} // namespace

namespace {

// A pile opening into a grid and closing again: every step of the way the plate, edge and
// corners, follows the window, while the content is laid out once for where the panel is
// heading and clipped to what it has reached.
TEST_F(ShelfRootViewTest, WhileThePanelResizesThePlateFollowsTheWindowAndTheContentItsTarget)
{
    open(files(12));
    ShelfPanel panel(false);
    auto *layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new ShelfRootView(*vm);
    layout->addWidget(content);
    const QRect pile(100, 100, 250, 290);
    const QRect grid(100, 100, 440, 480);
    panel.setGeometry(pile);
    panel.show();
    // The grid comes first and the pile second, so the second round closes what the first one
    // opened.
    for (const QRect &target : {grid, pile}) {
        SCOPED_TRACE(target.width());
        SteppedAnimationClock clock;
        // The mode changes before the panel starts to move, so the page that is checked on the way
        // is already the one for the target size.
        vm->setMode(target == grid ? Mode::detail : Mode::stack);
        panel.animateGeometry(target, 200);
        for (int ms = 40; ms <= 160; ms += 40) {
            clock.step(40);
            QCoreApplication::processEvents();
            SCOPED_TRACE(ms);
            // The steps end at 160 of 200 ms. Had the panel already arrived, the checks below
            // would hold without proving anything.
            ASSERT_NE(panel.size(), target.size()) << "still on the way";
            EXPECT_EQ(content->background()->geometry(), content->rect());
            QWidget *page = target == grid ? static_cast<QWidget *>(content->detailView()) : content->stackView();
            // The page has its final width while the panel is still between the two sizes, so it
            // is not laid out anew at each step.
            EXPECT_EQ(page->width(), target.width());
        }
        // Brings the total to 260 ms, past the end of the 200 ms animation.
        clock.step(100);
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.geometry(), target);
        EXPECT_EQ(content->background()->geometry(), content->rect());
    }
}

// A screen reader finds a name on every control of a shelf, in the pile and in the detail view
// with a banner showing, and each item of the pile on its own.
TEST_F(ShelfRootViewTest, EveryControlOfAShelfHasAnAccessibleNameAndThePileListsItsItems)
{
    for (const Mode mode : {Mode::stack, Mode::detail}) {
        SCOPED_TRACE(int(mode));
        show(files(3));
        vm->setMode(mode);
        // Puts the banner up so that its close button is among the controls that are checked.
        vm->notify(QStringLiteral("Copied 1 item"));
        QCoreApplication::processEvents();
        EXPECT_EQ(unnamedControls(root.get()), QStringList());
        if (mode == Mode::stack) {
            QAccessibleInterface *pile = QAccessible::queryAccessibleInterface(root->stackView());
            ASSERT_NE(pile, nullptr);
            QStringList names;
            for (int i = 0; i < pile->childCount(); ++i) {
                // The pile may have other accessible children, so only list items are collected.
                // Their names must then match the three files exactly and in order.
                if (pile->child(i)->role() == QAccessible::ListItem)
                    names.append(pile->child(i)->text(QAccessible::Name));
            }
            EXPECT_EQ(names, (QStringList{"photo-0.jpg", "photo-1.jpg", "photo-2.jpg"}));
        }
        root.reset();
        vm.reset();
    }
}

} // namespace
