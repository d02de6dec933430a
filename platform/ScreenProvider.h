#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace pondry {

// One attached screen in the shelves' coordinates: origin at the bottom left of the main
// screen, y growing upwards, points equal to pixels.
struct ScreenInfo
{
    QString name;
    QRectF frame;
    // Without panels and docks: where windows may be placed.
    QRectF visibleFrame;

    bool operator==(const ScreenInfo &) const = default;
};

// The screens and the pointer, read afresh on every call. Geometry code works in the
// bottom-left coordinates so that its numbers read as designed; Qt's top-left coordinates are
// met only through toQt() and fromQt(), at the window boundary. Tests replace the provider.
class ScreenProvider
{
public:
    virtual ~ScreenProvider() = default;

    // In the system's order, the main screen first; empty when no screen is attached.
    virtual QList<ScreenInfo> screens() const = 0;
    virtual QPointF pointer() const = 0;
    // Where the main screen's bottom edge lies on Qt's y axis: the line both spaces share.
    virtual double flipBase() const = 0;

    // The flip is its own inverse: the same formula converts both ways.
    QRectF toQt(const QRectF &rect) const { return flipped(rect); }
    QRectF fromQt(const QRectF &rect) const { return flipped(rect); }
    QPointF pointToQt(const QPointF &p) const { return {p.x(), flipBase() - p.y()}; }
    QPointF pointFromQt(const QPointF &p) const { return {p.x(), flipBase() - p.y()}; }

private:
    QRectF flipped(const QRectF &r) const
    {
        return {r.x(), flipBase() - r.y() - r.height(), r.width(), r.height()};
    }
};

} // namespace pondry
