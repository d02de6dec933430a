/*
 * Keeps the skip-taskbar state of the program's windows in step with one flag. setShown() updates
 * the windows already visible, and an application-wide event filter catches those shown later.
 */
#include "Shell/TaskbarPresence.h"

#include "platform/X11Desktop.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace pondry {

namespace {

// Dialogs and tool windows count as ordinary too.
bool isOrdinaryWindow(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
           && type != Qt::Desktop;
}

} // namespace

TaskbarPresence &TaskbarPresence::shared()
{
    static TaskbarPresence presence;
    return presence;
}

void TaskbarPresence::setShown(bool shown)
{
    if (!m_installed) {
        // Installed once, on the first call; until then newly shown windows are left alone.
        qApp->installEventFilter(this);
        m_installed = true;
    }
    // Set before the loop, because apply() reads it.
    m_shown = shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && isOrdinaryWindow(window))
            apply(window);
    }
}

void TaskbarPresence::apply(QWidget *window) const
{
    // A widget has no window handle until its native window is created.
    if (window->windowHandle())
        X11Desktop::setSkipTaskbar(window->windowHandle(), !m_shown);
}

bool TaskbarPresence::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (isOrdinaryWindow(widget)) {
            // Qt writes the window's state itself just before mapping it; ask once it is mapped.
            QPointer<QWidget> window(widget);
            // By the time this runs the window may be deleted or hidden again, hence both checks.
            QTimer::singleShot(0, this, [this, window] {
                if (window && window->isVisible())
                    apply(window);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pondry
