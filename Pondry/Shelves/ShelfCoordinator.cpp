/*
 * Keeps shelf windows in step with the shelves in the library. Requests that create or restore a
 * shelf edit the library through changeLibrary first and then pass the identifier to show, which
 * makes the window or presents the existing one. m_controllers and m_tableOrder gain an identifier
 * together in show and lose it together in close, so the table order can be used to look windows
 * up. m_frontOrder is kept apart, by noteRaised. A closing window leaves these tables at once but
 * stays owned by m_closing until its fade ends.
 */
#include "Shelves/ShelfCoordinator.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Shelves/ShelfGeometry.h"
#include "platform/ScreenProvider.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace pondry {

namespace {

// The QPointer clears itself when the coordinator is destroyed, so the destructor has nothing to
// reset and a coordinator made later can take the place.
QPointer<ShelfCoordinator> &sharedCoordinator()
{
    static QPointer<ShelfCoordinator> coordinator;
    return coordinator;
}

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

const QString alreadyThere = QStringLiteral("Some of these are already on the shelf.");
const QString couldNotAdd = QStringLiteral("Couldn't add these files.");

} // namespace

ShelfCoordinator::ShelfCoordinator(AppModel &model, Environment environment, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_env(std::move(environment))
{
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    // A second coordinator made while the first lives does not replace it.
    if (!sharedCoordinator())
        sharedCoordinator() = this;
}

ShelfCoordinator::~ShelfCoordinator() = default;

ShelfCoordinator *ShelfCoordinator::shared()
{
    return sharedCoordinator();
}

// A change must not call changeLibrary itself: the outer copy was taken earlier and is written
// back last, so the inner edit would be lost.
template <typename Change>
auto ShelfCoordinator::changeLibrary(Change &&change)
{
    ShelfLibrary library = m_model.library();
    // A void result cannot be stored in a variable, so such changes need their own branch.
    if constexpr (std::is_void_v<decltype(change(library))>) {
        change(library);
        m_model.setLibrary(library);
    } else {
        auto result = change(library);
        m_model.setLibrary(library);
        return result;
    }
}

bool ShelfCoordinator::fileExists(const QUrl &url) const
{
    if (m_env.fileExists)
        return m_env.fileExists(url);
    // QFileInfo::exists follows symbolic links, so a link whose target is gone counts as missing.
    return QFileInfo::exists(url.toLocalFile());
}

ShelfWindow *ShelfCoordinator::controller(const QUuid &shelfID) const
{
    const auto it = m_controllers.constFind(shelfID);
    return it == m_controllers.cend() ? nullptr : it->get();
}

// Does nothing for a shelf that is not open in the library, so callers add or restore the shelf
// first. A shelf that already has a window gets no second one; its window is presented again at
// the given point.
void ShelfCoordinator::show(const QUuid &shelfID, std::optional<QPointF> at)
{
    if (!m_model.library().shelf(shelfID) || !m_env.makeWindow)
        return;
    std::shared_ptr<ShelfWindow> window = m_controllers.value(shelfID);
    if (!window) {
        // The factory's unique_ptr becomes a shared_ptr so that close can hand the window to
        // m_closing and watch it through a weak_ptr.
        window = std::shared_ptr<ShelfWindow>(m_env.makeWindow(shelfID, *this));
        if (!window)
            return;
        // Both tables are filled before the signal and before present, so code that runs from
        // either already finds the window through controller.
        m_controllers.insert(shelfID, window);
        m_tableOrder.append(shelfID);
        Q_EMIT windowsChanged();
    }
    window->present(at);
    noteRaised(shelfID);
}

QUuid ShelfCoordinator::newShelf(const QList<ShelfItem> &items, std::optional<QPoint> at)
{
    // The shell speaks Qt's global coordinates.
    std::optional<QPointF> point;
    // Without a screen provider the point cannot be converted, so the shelf is shown with no
    // requested position.
    if (at && m_env.screens)
        point = m_env.screens->pointFromQt(QPointF(*at));
    return newShelfAt(items, point);
}

QUuid ShelfCoordinator::newShelfAt(const QList<ShelfItem> &items, std::optional<QPointF> at)
{
    const AppSettings &settings = m_model.settings();
    const ShelfSort sort = settings.defaultSort;
    // With colour labels off each new shelf is graphite; with them on no colour is passed and the
    // choice is left to the library.
    const std::optional<ShelfColor> color =
        settings.colorLabels ? std::nullopt : std::optional<ShelfColor>(ShelfColor::graphite);
    const QList<ShelfItem> marked = ShelfItem::withFileBookmarks(items);
    const QUuid id = changeLibrary([&](ShelfLibrary &library) { return library.newShelf(marked, sort, color); });
    show(id, at);
    return id;
}

// Returns false only when the library rejects the add. The items are stored even if the shelf has
// no window; only the messages and the first-drop note need one.
bool ShelfCoordinator::addItems(const QList<ShelfItem> &items, const QUuid &shelfID)
{
    const QList<ShelfItem> marked = ShelfItem::withFileBookmarks(items);
    const auto result = changeLibrary([&](ShelfLibrary &library) { return library.add(marked, shelfID); });
    ShelfWindow *window = controller(shelfID);
    if (!result) {
        if (window)
            window->notify(result.error() == ShelfLibrary::AddError::alreadyPresent ? alreadyThere : couldNotAdd);
        return false;
    }
    if (window) {
        // A successful add can still have skipped some items, so the user gets the duplicate
        // message although the result is true.
        if (!result->duplicates.isEmpty())
            window->notify(alreadyThere);
        window->noteFirstDrop();
    }
    return true;
}

void ShelfCoordinator::addIncoming(const QList<ShelfItem> &items, bool forceNewShelf)
{
    if (items.isEmpty())
        return;
    // No target means a new shelf, either because it was forced or because the setting found no
    // shelf with a window.
    const std::optional<QUuid> target = forceNewShelf ? std::nullopt : targetShelfForIncoming();
    if (target)
        addItems(items, *target);
    else
        newShelfAt(items, std::nullopt);
}

std::optional<QUuid> ShelfCoordinator::targetShelfForIncoming() const
{
    const ShelfLibrary &library = m_model.library();
    switch (m_model.settings().inboundItems) {
    case AppSettings::InboundItems::visibleShelf:
        // Walks from the last open shelf backwards: with A, B and C open and windows only for A
        // and B, the result is B. Having a window is enough here; isVisible is not asked.
        for (auto it = library.open.crbegin(); it != library.open.crend(); ++it) {
            if (m_controllers.contains(it->id))
                return it->id;
        }
        return std::nullopt;
    case AppSettings::InboundItems::lastActiveShelf:
        // The last active shelf may have no window; it is then passed over and the caller makes a
        // new shelf.
        if (library.lastActiveID && m_controllers.contains(*library.lastActiveID))
            return library.lastActiveID;
        return std::nullopt;
    case AppSettings::InboundItems::newShelf:
        return std::nullopt;
    }
    return std::nullopt;
}

void ShelfCoordinator::open(const QUuid &shelfID)
{
    // A shelf with a window is already open, so it is only raised; restoring is for shelves
    // without one.
    if (ShelfWindow *window = controller(shelfID)) {
        window->present(std::nullopt);
        noteRaised(shelfID);
        return;
    }
    const auto restored = changeLibrary(
        [&](ShelfLibrary &library) { return library.restore(shelfID, [this](const QUrl &u) { return fileExists(u); }); });
    if (!restored) {
        showRestoreAlert();
        return;
    }
    show(*restored);
}

bool ShelfCoordinator::reopenLastClosed()
{
    const auto restored = changeLibrary(
        [&](ShelfLibrary &library) { return library.restoreLast([this](const QUrl &u) { return fileExists(u); }); });
    if (!restored) {
        // Missing files get the explanatory alert; any other failure, which leaves nothing to
        // explain about files, only beeps.
        if (restored.error() == ShelfLibrary::RestoreError::filesMissing)
            showRestoreAlert();
        else if (m_env.beep)
            m_env.beep();
        return false;
    }
    show(*restored);
    return true;
}

void ShelfCoordinator::summonToMouse(const QUuid &shelfID)
{
    // Without a screen provider the origin stands in for the pointer.
    const QPointF pointer = m_env.screens ? m_env.screens->pointer() : QPointF();
    if (ShelfWindow *window = controller(shelfID)) {
        const QRectF frame = window->frame();
        // Centres the window on the pointer and keeps its size: a pointer at (500, 400) and a 200
        // by 300 frame give the origin (400, 250).
        window->moveTo(QRectF(pointer.x() - frame.width() / 2, pointer.y() - frame.height() / 2, frame.width(),
                              frame.height()));
    } else {
        const auto restored = changeLibrary([&](ShelfLibrary &library) {
            return library.restore(shelfID, [this](const QUrl &u) { return fileExists(u); });
        });
        if (!restored) {
            showRestoreAlert();
            return;
        }
        // Clears the stored frame before the window is made, so the old place does not compete
        // with the pointer position passed to show.
        changeLibrary([&](ShelfLibrary &library) { library.update(shelfID, [](Shelf &s) { s.frame.reset(); }); });
        show(shelfID, pointer);
    }
    // Looked up again because show leaves no window when there is no factory or the factory
    // returns null.
    ShelfWindow *window = controller(shelfID);
    if (!window)
        return;
    window->showDetail();
    if (window->dockedEdge())
        window->expand();
    bringForward(window);
}

void ShelfCoordinator::close(const QUuid &shelfID, bool clearingItems)
{
    DiagnosticLog::log(QStringLiteral("close shelf ") + idText(shelfID)
                           + (clearingItems ? QStringLiteral(" (cleared)") : QString()),
                       QStringLiteral("shelf"));
    if (std::shared_ptr<ShelfWindow> window = m_controllers.value(shelfID)) {
        window->tearDown();
        window->removeOutsideClickMonitors();
        // Takes ownership before the fade starts, since the removal from m_controllers below would
        // otherwise drop the last lasting reference while the window is still fading.
        m_closing.append(window);
        QPointer<ShelfCoordinator> self(this);
        // The completion holds the window weakly; a strong reference stored in the window's own
        // callback would keep it alive through itself.
        std::weak_ptr<ShelfWindow> weak = window;
        window->fadeOutAndClose([self, weak] {
            if (!self)
                return;
            const std::shared_ptr<ShelfWindow> done = weak.lock();
            // Later, so the window is not destroyed inside its own completion.
            QMetaObject::invokeMethod(self, [self, done] {
                if (self)
                    self->m_closing.removeOne(done);
            }, Qt::QueuedConnection);
        });
        // Done without waiting for the fade, so a shelf reopened meanwhile gets a new window
        // instead of the one going away.
        m_controllers.remove(shelfID);
        m_tableOrder.removeOne(shelfID);
        m_frontOrder.removeOne(shelfID);
        Q_EMIT windowsChanged();
    }
    const QDateTime now = m_env.now();
    // Runs for shelves without a window too, so closing always reaches the library.
    changeLibrary([&](ShelfLibrary &library) { library.close(shelfID, clearingItems, now); });
}

void ShelfCoordinator::closeAll()
{
    // Works on a copy because close removes identifiers from m_tableOrder during the loop.
    const QList<QUuid> ids = m_tableOrder;
    for (const QUuid &id : ids)
        close(id, false);
}

// Takes the most recently raised visible window. If none is visible, it falls back to the window
// that has been in the table longest, even though that one is hidden.
ShelfWindow *ShelfCoordinator::frontmostController() const
{
    for (const QUuid &id : m_frontOrder) {
        ShelfWindow *window = controller(id);
        if (window && window->isVisible())
            return window;
    }
    return m_tableOrder.isEmpty() ? nullptr : controller(m_tableOrder.first());
}

std::optional<QUuid> ShelfCoordinator::frontmostShelfID() const
{
    if (ShelfWindow *window = frontmostController())
        return window->shelfID();
    return std::nullopt;
}

void ShelfCoordinator::notify(const QUuid &shelfID, const QString &message)
{
    if (ShelfWindow *window = controller(shelfID))
        window->notify(message);
}

QList<QRectF> ShelfCoordinator::framesOfOtherShelves(const QUuid &excluding) const
{
    QList<QRectF> frames;
    // Hidden and docked windows are left out, so only floating shelves on screen count.
    for (const QUuid &id : m_tableOrder) {
        ShelfWindow *window = controller(id);
        if (id != excluding && window->isVisible() && !window->dockedEdge())
            frames.append(window->frame());
    }
    return frames;
}

void ShelfCoordinator::showRestoreAlert()
{
    if (m_env.activate)
        m_env.activate();
    // The request that asked is answered at once; a second one while the notice shows adds
    // nothing to it.
    if (!m_env.alerts || m_restoreAlertShowing)
        return;
    // Set before show, so that a callback run at once would still clear it; set afterwards, it
    // would stay true and block later alerts.
    m_restoreAlertShowing = true;
    QPointer<ShelfCoordinator> self(this);
    m_env.alerts->show({QStringLiteral("This shelf can't be reopened"),
                        QStringLiteral("Its files were moved or deleted, or Pondry can no longer reach them."),
                        {QStringLiteral("OK")},
                        Alert::Style::informational},
                       [self](int) {
                           if (self)
                               self->m_restoreAlertShowing = false;
                       });
}

// This order decides the layout in arrangeShelves and the numbering in focusShelf. Shelves without
// a window are skipped and take up no number.
QList<ShelfWindow *> ShelfCoordinator::controllersInLibraryOrder() const
{
    QList<ShelfWindow *> out;
    for (const Shelf &shelf : m_model.library().open) {
        if (ShelfWindow *window = controller(shelf.id))
            out.append(window);
    }
    return out;
}

void ShelfCoordinator::bringForward(ShelfWindow *window)
{
    if (m_env.activate)
        m_env.activate();
    window->makeKeyAndOrderFront();
    noteRaised(window->shelfID());
}

void ShelfCoordinator::arrangeShelves()
{
    QList<ShelfWindow *> floating;
    for (ShelfWindow *window : controllersInLibraryOrder()) {
        if (!window->dockedEdge())
            floating.append(window);
    }
    if (floating.isEmpty() || !m_env.screens)
        return;
    const QList<ScreenInfo> screens = m_env.screens->screens();
    // The screen under the pointer receives all floating shelves, including those now on other
    // screens.
    const std::optional<ScreenInfo> screen = ShelfGeometry::screenContaining(screens, m_env.screens->pointer());
    if (!screen)
        return;
    QList<QSizeF> sizes;
    for (ShelfWindow *window : floating)
        sizes.append(window->frame().size());
    const QList<QRectF> frames =
        ShelfArrangement::arrange(sizes, m_model.settings().arrangeStyle, screen->visibleFrame,
                                  ShelfGeometry::arrangeMargin, ShelfGeometry::arrangeSpacing);
    // Relies on arrange returning one frame per size in the same order. Each window is raised in
    // turn, so for A, B and C the front order ends as C, B, A.
    for (qsizetype i = 0; i < floating.size(); ++i) {
        floating[i]->moveTo(frames[i]);
        floating[i]->orderFront();
        noteRaised(floating[i]->shelfID());
    }
}

void ShelfCoordinator::toggleDockAll()
{
    const QList<QUuid> ids = m_tableOrder;
    // One floating shelf is enough to make this call dock them all: with two docked and one
    // floating everything is docked, and the next call undocks everything.
    const bool anyFloating = std::any_of(ids.cbegin(), ids.cend(), [this](const QUuid &id) {
        return !controller(id)->dockedEdge();
    });
    for (const QUuid &id : ids) {
        ShelfWindow *window = controller(id);
        if (!window)
            continue;
        if (anyFloating)
            window->dock(std::nullopt);
        else if (window->dockedEdge())
            window->undock();
    }
}

void ShelfCoordinator::focusNextShelf()
{
    const QList<ShelfWindow *> windows = controllersInLibraryOrder();
    if (windows.isEmpty())
        return;
    // Index 0 stays the target when no shelf window has the focus.
    qsizetype target = 0;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (windows[i]->isKey()) {
            // Wraps around at the end: with three windows and the focus on index 2, (2 + 1) % 3
            // gives 0.
            target = (i + 1) % windows.size();
            break;
        }
    }
    ShelfWindow *window = windows[target];
    // A docked shelf may be retracted, so it is expanded before it takes the focus.
    if (window->dockedEdge())
        window->expand();
    bringForward(window);
}

void ShelfCoordinator::focusShelf(int number)
{
    const QList<ShelfWindow *> windows = controllersInLibraryOrder();
    // Numbers start at 1: with three windows 1 to 3 are valid, while 0 and 4 beep.
    if (number < 1 || number > windows.size()) {
        if (m_env.beep)
            m_env.beep();
        return;
    }
    ShelfWindow *window = windows[number - 1];
    if (window->dockedEdge())
        window->expand();
    bringForward(window);
}

void ShelfCoordinator::noteRaised(const QUuid &shelfID)
{
    // Removing first keeps each identifier in the list once: raising C in A, B, C gives C, A, B.
    m_frontOrder.removeOne(shelfID);
    m_frontOrder.prepend(shelfID);
}

} // namespace pondry
