#include "Common/WindowLayering.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace pondry {

void WindowLayering::install()
{
    qApp->installEventFilter(this);
}

bool WindowLayering::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const Qt::WindowType type = widget->windowType();
        // Menus and tips are above everything already; shelves asked for the layer themselves.
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
            && type != Qt::Desktop && !(widget->windowFlags() & Qt::WindowStaysOnTopHint)) {
            // The Show event comes before the window is mapped: on the native window the hint is
            // a property it is mapped with. The widget's own flags stay as they are, so that
            // nothing recreates the window now.
            if (QWindow *window = widget->windowHandle())
                window->setFlags(window->flags() | Qt::WindowStaysOnTopHint);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pondry
