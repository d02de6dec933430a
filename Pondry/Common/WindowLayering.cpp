#include "Common/WindowLayering.h"

#include <QApplication>
#include <QDialog>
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
        // Alerts, confirmations and other dialogs, and the preview: the windows a shelf's work
        // opens. The program's long-lived windows (settings, release notes) stay ordinary ones,
        // which other programs' windows can cover.
        const bool asked = qobject_cast<QDialog *>(widget) || widget->objectName() == QLatin1String("quickLookWindow");
        if (widget->isWindow() && asked && !(widget->windowFlags() & Qt::WindowStaysOnTopHint)) {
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
