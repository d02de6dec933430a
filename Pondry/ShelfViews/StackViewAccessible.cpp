/*
 * Exposes a pile to assistive technology through one interface for the view and a small one for
 * each shelf item, though the items have no widgets of their own. Calls that count, fetch or find
 * children first run syncItems(), which registers the item interfaces with Qt and keeps only their
 * ids. An item holds the view and an index and looks its name up in the view's sorted items when
 * asked, so no shelf data is copied here.
 */
#include "ShelfViews/StackViewAccessible.h"

#include "ShelfViews/StackView.h"

#include <QAccessibleInterface>
#include <QPointer>
#include <QWindow>

namespace pondry {

namespace {

// One item, known by its place in sort order. No QObject stands behind it, so it reaches its
// parent and window through the view.
class PileItemAccessible final : public QAccessibleInterface
{
public:
    PileItemAccessible(StackView *view, int index)
        : m_view(view)
        , m_index(index)
    {
    }

    // The view may be destroyed or the shelf may shrink while this interface is still held, so
    // both are checked before the index is used.
    bool isValid() const override { return m_view && m_index < m_view->sortedItems().size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        return m_view->sortedItems().at(m_index).fileName();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        // The whole pile stands for each of its items.
        return m_view ? QRect(m_view->mapToGlobal(QPoint(0, 0)), m_view->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !m_view || !m_view->isVisible();
        return state;
    }

private:
    QPointer<StackView> m_view;
    int m_index;
};

} // namespace

StackViewAccessible::StackViewAccessible(StackView *view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

StackViewAccessible::~StackViewAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *StackViewAccessible::factory(const QString &className, QObject *object)
{
    // Null for any other class lets Qt go on to its other factories.
    if (className == QLatin1String("pondry::StackView") && object && object->isWidgetType())
        return new StackViewAccessible(static_cast<StackView *>(object));
    return nullptr;
}

StackView *StackViewAccessible::view() const
{
    // Null once the widget is gone, so callers test it.
    return static_cast<StackView *>(widget());
}

QString StackViewAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && view()) {
        const QString title = view()->titleText();
        return title.isEmpty() ? QStringLiteral("Shelf") : title;
    }
    return QAccessibleWidget::text(t);
}

void StackViewAccessible::syncItems() const
{
    const qsizetype count = view() ? view()->sortedItems().size() : 0;
    // An equal count is enough: names are read by index at each call, so a new order needs no new
    // interfaces.
    if (count == m_items.size())
        return;
    // Deleting by id also frees the interface, so pointers child() gave out earlier end here.
    for (const QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
    m_items.clear();
    for (int i = 0; i < count; ++i)
        m_items.append(QAccessible::registerAccessibleInterface(new PileItemAccessible(view(), i)));
}

int StackViewAccessible::childCount() const
{
    syncItems();
    return int(m_items.size()) + QAccessibleWidget::childCount();
}

QAccessibleInterface *StackViewAccessible::child(int index) const
{
    syncItems();
    if (index < 0)
        return nullptr;
    // Items come first, then child widgets: with five items, index 4 is the last item and index 5
    // becomes widget child 0.
    if (index < m_items.size())
        return QAccessible::accessibleInterface(m_items.at(index));
    return QAccessibleWidget::child(index - int(m_items.size()));
}

int StackViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    syncItems();
    for (int i = 0; i < m_items.size(); ++i) {
        if (QAccessible::accessibleInterface(m_items.at(i)) == child)
            return i;
    }
    // The reverse of child(): with five items, widget child 0 is reported as 5, while "not found"
    // must stay -1.
    const int widgetIndex = QAccessibleWidget::indexOfChild(child);
    return widgetIndex < 0 ? -1 : widgetIndex + int(m_items.size());
}

} // namespace pondry
