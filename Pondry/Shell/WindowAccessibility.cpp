#include "Shell/WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

namespace pondry::WindowAccessibility {

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Only a plain widget: a class with an accessible of its own (a dialog, a main window) is
    // found under its own name first.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (!widget->isWindow())
        return nullptr;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace pondry::WindowAccessibility
