/*
 * Test doubles take the places a shelf action reaches out to: alerts, the rename and folder
 * dialogs, the desktop, the coordinator and the shelf window. The fixture's constructor installs
 * them as the shared instances, a test loads answers into the queues and performs an action, and
 * then it reads what the doubles recorded. Work that goes to the action workers ends in two
 * stages, on the pool and then on the GUI thread, so such a test calls finishWork() before it
 * checks the outcome. The destructor settles leftover work before it takes the doubles away.
 */
#pragma once

// The executor on a real shelf view model over real files, with the desktop recorded, alerts
// and dialogs answered from queues, and a window that records what the actions ask of it.

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "Actions/ActionDialogs.h"
#include "Actions/ShelfActions.h"
#include "Shelves/ShelfWindowActions.h"
#include "Common/AlertPresenter.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "actions/ActionWorkers.h"

#include "support/RecordingDesktop.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace pondry::test {

class ScriptedAlerts final : public AlertPresenter
{
public:
    QList<Alert> shown;
    std::deque<int> answers; // default: the first button
    int run(const Alert &alert) override
    {
        shown.append(alert);
        // An unscripted alert is answered with button 0, so a test that expects no alert has to
        // check that shown is empty.
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class ScriptedActionDialogs final : public ActionDialogs
{
public:
    std::deque<std::optional<QString>> renameAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    QStringList renameCalls;
    QList<QPair<QString, QString>> folderCalls; // message, prompt
    std::function<void()> whileShowing;

    std::optional<QString> renameFile(const QString &fileName, QWidget *) override
    {
        renameCalls.append(fileName);
        return answer(renameAnswers, "rename dialog");
    }
    std::optional<QString> chooseFolder(const QString &message, const QString &prompt, QWidget *) override
    {
        folderCalls.append({message, prompt});
        return answer(folderAnswers, "folder chooser");
    }

private:
    std::optional<QString> answer(std::deque<std::optional<QString>> &queue, const char *what)
    {
        // The hook runs before the queue is read, standing for whatever happens while the dialog
        // is open. It may destroy the view model whose action is waiting for this answer.
        if (whileShowing)
            whileShowing();
        // Unlike an alert, a dialog nobody scripted fails the test, and the action then sees a
        // cancelled dialog. A scripted nullopt is a cancel without the failure.
        if (queue.empty()) {
            ADD_FAILURE() << "unexpected " << what;
            return std::nullopt;
        }
        auto next = queue.front();
        queue.pop_front();
        return next;
    }
};

class RecordingCoordinator final : public ShelfCoordinatorInterface
{
public:
    QList<QUuid> opened;
    QList<QUuid> shown;
    QUuid newShelf(const QList<ShelfItem> &, std::optional<QPoint>) override { return {}; }
    bool reopenLastClosed() override { return false; }
    void closeAll() override {}
    void close(const QUuid &, bool) override {}
    void summonToMouse(const QUuid &) override {}
    void open(const QUuid &shelfID) override { opened.append(shelfID); }
    void show(const QUuid &shelfID, std::optional<QPointF>) override { shown.append(shelfID); }
    void addIncoming(const QList<ShelfItem> &, bool) override {}
    std::optional<QUuid> frontmostShelfID() const override { return std::nullopt; }
    void arrangeShelves() override {}
};

// A shelf window that also offers the window actions.
class ActionWindow final : public ShelfWindowHost, public ShelfWindowActions
{
public:
    // Set by the test: dock() and undock() record the call but leave this value as it was.
    std::optional<DockEdge> docked;
    QList<QList<ShelfItem>> added;
    QStringList calls;
    QList<QUrl> previewed;
    QStringList menuTitles;
    QPointF menuPoint;
    std::unique_ptr<QMenu> menu;

    QRectF panelFrame() const override { return QRectF(100, 500, 250, 290); }
    std::optional<QRectF> screenVisibleFrame() const override { return QRectF(0, 0, 1440, 875); }
    std::optional<DockEdge> dockedEdge() const override { return docked; }
    QRectF clampToScreen(const QRectF &f) const override { return f; }
    void movePanel(const QRectF &, bool) override {}
    void updateOutsideClickMonitors() override {}
    void closeShelf(bool) override { calls.append(QStringLiteral("close")); }
    void addItems(const QList<ShelfItem> &items) override { added.append(items); }
    QWidget *dialogParent() const override { return nullptr; }

    void dock() override { calls.append(QStringLiteral("dock")); }
    void undock() override { calls.append(QStringLiteral("undock")); }
    void quickLook(const QList<QUrl> &urls, int index) override
    {
        calls.append(QStringLiteral("quicklook %1").arg(index));
        previewed = urls;
    }
    void popUpMenu(QMenu *m, const QPointF &point) override
    {
        // The window takes ownership of the menu and keeps it after the call, so a test can
        // trigger its entries later. The next pop-up deletes it.
        menu.reset(m);
        menuPoint = point;
        menuTitles.clear();
        for (QAction *action : m->actions())
            menuTitles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
};

class ActionsTest : public ShelfViewModelTest
{
protected:
    ActionsTest()
    {
        ShelfActionsInterface::setShared(&executor);
        auto recording = std::make_unique<RecordingDesktop>();
        // The raw pointer is kept before ownership moves away, and gives the tests access to the
        // double without owning it.
        desktop = recording.get();
        Desktop::setShared(std::move(recording));
        auto scriptedAlerts = std::make_unique<ScriptedAlerts>();
        alerts = scriptedAlerts.get();
        AlertPresenter::setShared(std::move(scriptedAlerts));
        auto scripted = std::make_unique<ScriptedActionDialogs>();
        actionDialogs = scripted.get();
        ActionDialogs::setShared(std::move(scripted));
        ShellServices::shared().coordinator = &coordinator;
    }
    ~ActionsTest() override
    {
        // The view model belongs to the base class, which is destroyed after this class's members.
        // Resetting it here ends it while the window and the executor it may refer to still exist.
        vm.reset();
        ActionWorkers::pool()->waitForDone();
        // Results that workers posted are delivered now, while the doubles are still installed.
        QCoreApplication::sendPostedEvents();
        ActionDialogs::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
        Desktop::setShared(nullptr);
    }

    // Opens the shelf in the window that offers window actions.
    void openInWindow(const QList<ShelfItem> &items)
    {
        open(items);
        vm->setHost(&window);
    }
    // The work the executor started on the action workers, and its result on the GUI thread.
    static void finishWork()
    {
        // Waiting comes first, because draining before the worker has posted its result could find
        // nothing to deliver.
        ActionWorkers::pool()->waitForDone();
        drainEvents();
    }
    // The pointer leads into the shelf's own list, so look the item up again after an action that
    // changes the shelf. It is null both when the shelf is gone and when the item is not on it.
    const ShelfItem *itemOnShelf(const QUuid &id) const
    {
        if (const Shelf *s = shelf()) {
            for (const ShelfItem &item : s->items) {
                if (item.id == id)
                    return &item;
            }
        }
        return nullptr;
    }
    // No notification reads as an empty string here. Tests that must prove there is none compare
    // vm->notification() with nullopt.
    QString notice() const { return vm->notification().value_or(QString()); }

    ShelfActions executor;
    RecordingDesktop *desktop = nullptr;
    ScriptedAlerts *alerts = nullptr;
    ScriptedActionDialogs *actionDialogs = nullptr;
    RecordingCoordinator coordinator;
    ActionWindow window;
};

} // namespace pondry::test
