#include "ShelfViews/ItemInteraction.h"

#include "storage/TimerScheduler.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

namespace pondry {

ItemInteraction::ItemInteraction(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
}

ItemInteraction::~ItemInteraction()
{
    *m_alive = false;
    cancelPendingClick();
}

void ItemInteraction::setDelaySingleClick(bool delay, std::shared_ptr<Scheduler> scheduler)
{
    cancelPendingClick();
    m_delaySingleClick = delay;
    m_scheduler = std::move(scheduler);
    if (delay && !m_scheduler)
        m_scheduler = std::make_shared<TimerScheduler>(this);
}

std::chrono::milliseconds ItemInteraction::doubleClickInterval()
{
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void ItemInteraction::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // The right button opens the menu through the context-menu event.
        event->accept();
        return;
    }
    press(event, 1);
}

void ItemInteraction::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    press(event, 2);
}

void ItemInteraction::press(QMouseEvent *event, int clickCount)
{
    event->accept();
    const QPoint point = event->position().toPoint();
    if (zones) {
        for (const Zone &zone : zones(rect())) {
            if (zone.rect.contains(event->position())) {
                m_down.reset();
                if (zone.action)
                    zone.action();
                return;
            }
        }
    }
    m_down = point;
    m_dragged = false;
    if (clickCount >= 2) {
        // A double click never starts a drag, and its release is no click.
        m_down.reset();
        cancelPendingClick();
        click(event->modifiers(), clickCount);
    }
}

void ItemInteraction::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_down || m_dragged)
        return;
    const QPointF delta = event->position() - QPointF(*m_down);
    if (std::hypot(delta.x(), delta.y()) <= dragDistance)
        return;
    m_dragged = true;
    const QList<ShelfItem> items = dragItems ? dragItems() : QList<ShelfItem>();
    if (!items.isEmpty() && beginDragOut)
        beginDragOut(items, *m_down);
}

void ItemInteraction::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const bool clicked = m_down && !m_dragged;
    m_down.reset();
    if (!clicked)
        return;
    if (!m_delaySingleClick) {
        click(event->modifiers(), 1);
        return;
    }
    cancelPendingClick();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    std::weak_ptr<bool> alive = m_alive;
    m_pendingClick = m_scheduler->schedule(doubleClickInterval(), [this, alive, modifiers] {
        if (alive.expired() || !*alive.lock())
            return;
        m_pendingClick.reset();
        click(modifiers, 1);
    });
}

void ItemInteraction::click(Qt::KeyboardModifiers modifiers, int clickCount)
{
    if (onClick)
        onClick(modifiers, clickCount);
}

void ItemInteraction::cancelPendingClick()
{
    if (m_pendingClick && m_scheduler)
        m_scheduler->cancel(*m_pendingClick);
    m_pendingClick.reset();
}

void ItemInteraction::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (!menu)
        return;
    QMenu *shown = menu(this);
    if (!shown)
        return;
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

void ItemInteraction::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Something dragged over the shelf is no hover.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    if (onHover)
        onHover(true);
}

void ItemInteraction::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (onHover)
        onHover(false);
}

} // namespace pondry
