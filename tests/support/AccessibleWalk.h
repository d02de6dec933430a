#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QStringList>

#include <functional>
#include <QWidget>

namespace pondry::test {

// The controls below `root` that assistive technology finds and that a person can act on, but
// that have no name to announce: one line each, with the class of the widget behind them.
inline QStringList unnamedControls(QWidget *root)
{
    static const QList<QAccessible::Role> controls{
        QAccessible::PushButton, QAccessible::CheckBox,  QAccessible::RadioButton, QAccessible::ComboBox,
        QAccessible::EditableText, QAccessible::SpinBox, QAccessible::Slider,      QAccessible::ButtonMenu,
        QAccessible::ButtonDropDown, QAccessible::Link,  QAccessible::ListItem,    QAccessible::Button,
    };
    QStringList unnamed;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || !node->isValid() || depth > 64)
            return;
        if (node->state().invisible)
            return;
        if (controls.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
            const QObject *object = node->object();
            unnamed.append(QStringLiteral("%1 (role %2, object %3)")
                               .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("item"))
                               .arg(int(node->role()))
                               .arg(object ? object->objectName() : QString()));
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return unnamed;
}

} // namespace pondry::test
