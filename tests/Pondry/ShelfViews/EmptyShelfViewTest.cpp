/*
 * Checks what an empty shelf shows: a drop box that lights up with the view model's drop target
 * state, and a reopen button that appears once the library holds a closed shelf. Pressing the
 * button involves two parties, the window host that closes this shelf and the coordinator that
 * reopens the last one. The order of those two calls is tested by having the coordinator log how
 * many closes the host had already seen.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "Common/ShelfCoordinatorInterface.h"
#include "ShelfViews/EmptyShelfView.h"

#include <QAbstractButton>
#include <QTest>

using namespace pondry;
using namespace pondry::test;

namespace {

// Records what the view asks of the coordinator, in order with the window's closes.
class RecordingCoordinator final : public ShelfCoordinatorInterface
{
public:
    // Keeps references to both, so the log and the host must outlive the coordinator.
    RecordingCoordinator(QStringList &log, const FakeWindowHost &host)
        : m_log(log)
        , m_host(host)
    {}
    QUuid newShelf(const QList<ShelfItem> &, std::optional<QPoint>) override { return {}; }
    bool reopenLastClosed() override
    {
        // The number of closes at this moment is what reveals the order: 1 means that the window
        // was closed before, 0 would mean that the reopen came first.
        m_log.append(QStringLiteral("reopen after %1 closes").arg(m_host.closes.size()));
        return true;
    }
    void closeAll() override {}
    void close(const QUuid &, bool) override {}
    void summonToMouse(const QUuid &) override {}
    void open(const QUuid &) override {}
    void show(const QUuid &, std::optional<QPointF>) override {}
    void addIncoming(const QList<ShelfItem> &, bool) override {}
    std::optional<QUuid> frontmostShelfID() const override { return std::nullopt; }
    void arrangeShelves() override {}

private:
    QStringList &m_log;
    const FakeWindowHost &m_host;
};

class EmptyShelfViewTest : public ShelfViewModelTest
{
protected:
    // Drops the view while the base fixture's view model, to which it refers, is still there.
    ~EmptyShelfViewTest() override { view.reset(); }
    void show()
    {
        open({});
        view = std::make_unique<EmptyShelfView>(*vm);
        view->resize(250, 256);
        view->show();
    }
    // Reports whether the button is meant to be shown within the view, whether or not the window
    // is on screen.
    bool buttonShown() const { return view->reopenButton()->isVisibleTo(view.get()); }

    std::unique_ptr<EmptyShelfView> view;
};

TEST_F(EmptyShelfViewTest, ReopenButtonShowsOnlyWhileAShelfWasClosed)
{
    show();
    EXPECT_FALSE(buttonShown());
    const QUuid other = addShelf({fileItem("a.txt")});
    ShelfLibrary library = model->library();
    // Closes the other shelf in a copy of the library; the button may react once setLibrary hands
    // it back.
    library.close(other, false, clock->now());
    model->setLibrary(library);
    EXPECT_TRUE(buttonShown());
    EXPECT_EQ(view->reopenButton()->toolTip(), QStringLiteral("Reopen the shelf you closed last, files and all"));
    // The drop box must end at or above the button's top edge, so that the two do not overlap.
    EXPECT_LE(view->dropBoxRect().bottom(), view->reopenButton()->geometry().top());
}

TEST_F(EmptyShelfViewTest, ReopenClosesThisShelfFirstThenReopensTheLastClosed)
{
    QStringList log;
    RecordingCoordinator coordinator(log, host);
    ShellServices::shared().coordinator = &coordinator;
    const QUuid other = addShelf({fileItem("a.txt")});
    ShelfLibrary library = model->library();
    library.close(other, false, clock->now());
    model->setLibrary(library);
    show();
    QTest::mouseClick(view->reopenButton(), Qt::LeftButton);
    // Exactly one close was asked for, with false as its argument.
    EXPECT_EQ(host.closes, (QList<bool>{false}));
    EXPECT_EQ(log, QStringList{QStringLiteral("reopen after 1 closes")});

    // Without a window there is nothing to close, but the reopen still runs.
    vm->setHost(nullptr);
    QTest::mouseClick(view->reopenButton(), Qt::LeftButton);
    // The count stays at 1, since without a host the second click has no window to close.
    EXPECT_EQ(host.closes.size(), 1);
    EXPECT_EQ(log.last(), QStringLiteral("reopen after 1 closes"));
}

TEST_F(EmptyShelfViewTest, DragOverLightsTheBoxUp)
{
    show();
    EXPECT_FALSE(view->isTargeted());
    vm->setDropTargeted(true);
    EXPECT_TRUE(view->isTargeted());
    vm->setDropTargeted(false);
    EXPECT_FALSE(view->isTargeted());
}

} // namespace
