#pragma once

#include "Shelves/ShelfDropHandler.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QEnterEvent;

namespace pondry {

class ShelfViewModel;
class ShelfWindowController;

// The content of a shelf's panel, covering all of it. It wakes a docked shelf when the pointer
// comes in and lets it retract again 0.4 s after the pointer has left, unless the shelf is busy
// sharing. The shelf's views live inside it, made by `contentBuilder`; without one (tests of the
// windows alone), a placeholder shows the shelf's title and item count. Drags go to the drop
// handler the program installs.
class DropContainerView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr double retractDelay = 0.4;

    // Makes the whole content of a shelf's panel; the libraries above this one set it.
    static std::function<QWidget *(ShelfViewModel &viewModel, QWidget *parent)> contentBuilder;
    using DropHandlerFactory =
        std::function<std::unique_ptr<ShelfDropHandler>(ShelfWindowController &controller, QWidget &view)>;
    // Makes each new panel's drop handler; unset, panels take no drops.
    static DropHandlerFactory dropHandlerFactory;

    DropContainerView(ShelfWindowController *controller, QWidget *parent);

    // Replaces what the view shows (the shelf views, when they come).
    void setContent(QWidget *content);
    QWidget *contentWidget() const { return m_content; }
    // What takes the panel's drags; none without a drop handler or once the window is gone.
    ShelfDropHandler *dropHandler() const { return m_controller ? m_drops.get() : nullptr; }
    // The drop view of the panel that `widget` is drawn in, if any.
    static DropContainerView *around(QWidget *widget);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPointer<ShelfWindowController> m_controller;
    QWidget *m_content = nullptr;
    std::unique_ptr<ShelfDropHandler> m_drops;
};

} // namespace pondry
