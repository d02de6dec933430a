#pragma once

#include <QAccessibleWidget>
#include <QList>

namespace pondry {

class StackView;

// The pile as assistive technology sees it: a list named after the shelf whose items are the
// shelf's items, though the pile draws only the last three of them. Each item is a list item
// named by its file name.
class StackViewAccessible final : public QAccessibleWidget
{
public:
    explicit StackViewAccessible(StackView *view);
    ~StackViewAccessible() override;

    // Makes the pile's interface for a StackView; installed once, by the first pile.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    StackView *view() const;
    // The items' interfaces, kept in Qt's cache while the item count stays the same.
    void syncItems() const;

    mutable QList<QAccessible::Id> m_items;
};

} // namespace pondry
