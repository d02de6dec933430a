#pragma once

#include "Common/ShelfCoordinatorInterface.h"
#include "Shelves/ShelfWindow.h"
#include "model/ShelfLibrary.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class AlertPresenter;
class AppModel;
class ScreenProvider;

// The one owner of shelf windows: a table from shelf identifier to that shelf's window, and
// every way the rest of the program opens, fills, finds, arranges and closes them. Shelves
// themselves live only in the model's library; every change here copies the library, applies
// one library operation and writes the copy back, also when the operation failed. GUI thread.
class ShelfCoordinator final : public QObject, public ShelfCoordinatorInterface
{
    Q_OBJECT

public:
    using WindowFactory = std::function<std::unique_ptr<ShelfWindow>(const QUuid &shelfID, ShelfCoordinator &)>;

    // What the coordinator uses of the world, each replaceable in tests.
    struct Environment
    {
        ScreenProvider *screens = nullptr;
        AlertPresenter *alerts = nullptr;
        WindowFactory makeWindow;
        std::function<void()> beep;
        // Brings the program to the front, taking the focus from the active one.
        std::function<void()> activate;
        std::function<QDateTime()> now;
        ShelfLibrary::FileTest fileExists;
    };

    ShelfCoordinator(AppModel &model, Environment environment, QObject *parent = nullptr);
    ~ShelfCoordinator() override;

    // The program's coordinator: the first one made, until it goes.
    static ShelfCoordinator *shared();

    AppModel &model() const { return m_model; }
    ScreenProvider &screens() const { return *m_env.screens; }

    ShelfWindow *controller(const QUuid &shelfID) const;
    // The shelves that have a window, in the table's order (the order they got one).
    QList<QUuid> shelvesWithWindows() const { return m_tableOrder; }

    void show(const QUuid &shelfID, std::optional<QPointF> at = std::nullopt) override;
    QUuid newShelf(const QList<ShelfItem> &items, std::optional<QPoint> at = std::nullopt) override;
    QUuid newShelfAt(const QList<ShelfItem> &items, std::optional<QPointF> at);
    bool addItems(const QList<ShelfItem> &items, const QUuid &shelfID);
    void addIncoming(const QList<ShelfItem> &items, bool forceNewShelf) override;
    std::optional<QUuid> targetShelfForIncoming() const;
    void open(const QUuid &shelfID) override;
    bool reopenLastClosed() override;
    void summonToMouse(const QUuid &shelfID) override;
    void close(const QUuid &shelfID, bool clearingItems) override;
    void closeAll() override;
    ShelfWindow *frontmostController() const;
    std::optional<QUuid> frontmostShelfID() const override;
    QList<QRectF> framesOfOtherShelves(const QUuid &excluding) const;
    void showRestoreAlert();

    void arrangeShelves() override;
    void notify(const QUuid &shelfID, const QString &message) override;
    void toggleDockAll();
    void focusNextShelf();
    void focusShelf(int number);

    // Windows tell the coordinator when they come to the front (shown, clicked, focused): X11
    // cannot list windows by stacking order, so the front-to-back order is kept here.
    void noteRaised(const QUuid &shelfID);

Q_SIGNALS:
    // A shelf got or lost its window.
    void windowsChanged();

private:
    // Copies the library, applies the change, writes the copy back (always) and returns what
    // the change returned.
    template <typename Change>
    auto changeLibrary(Change &&change);
    QList<ShelfWindow *> controllersInLibraryOrder() const;
    void bringForward(ShelfWindow *window);
    bool fileExists(const QUrl &url) const;

    AppModel &m_model;
    Environment m_env;
    QHash<QUuid, std::shared_ptr<ShelfWindow>> m_controllers;
    QList<QUuid> m_tableOrder;
    // Front first; may name shelves that have no window any more.
    QList<QUuid> m_frontOrder;
    // Windows between close and the end of their fade-out.
    QList<std::shared_ptr<ShelfWindow>> m_closing;
    bool m_restoreAlertShowing = false;
};

} // namespace pondry
