/*
 * Sends the action's triggered signal through fire(), so a menu choice, the shortcut and a direct
 * call all run the same handler.
 */
#include "Common/ClosureMenuItem.h"

namespace pondry {

ClosureMenuItem::ClosureMenuItem(const QString &title, Handler handler, const QKeySequence &key,
                                 QObject *parent)
    : QAction(title, parent)
    , m_handler(std::move(handler))
{
    if (!key.isEmpty())
        setShortcut(key);
    connect(this, &QAction::triggered, this, &ClosureMenuItem::fire);
}

void ClosureMenuItem::fire()
{
    // An empty std::function would throw when called, so an item without a handler does nothing.
    if (m_handler)
        m_handler();
}

} // namespace pondry
