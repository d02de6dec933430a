/*
 * Ignores mouse presses, moves, releases and double-clicks, so Qt offers each of them to the
 * parent widget and no drag state is kept here.
 */
#include "ShelfViews/WindowDragArea.h"

#include <QMouseEvent>

namespace pondry {

WindowDragArea::WindowDragArea(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Neither a click nor Tab moves the keyboard focus here.
    setFocusPolicy(Qt::NoFocus);
}

// Ignored events travel up to the panel.
void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore();
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    event->ignore();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->ignore();
}

} // namespace pondry
