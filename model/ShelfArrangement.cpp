/*
 * Computes positions for shelf windows from plain rectangles and keeps no state. arrange() lays
 * out a whole set as a cascade or in rows, working from the top right corner. snap() adjusts one
 * frame: guides() lists the lines worth meeting on an axis, bestOffset() picks the nearest, and
 * the two axes are solved separately.
 */
#include "model/ShelfArrangement.h"

#include <algorithm>
#include <cmath>

namespace pondry::ShelfArrangement {

namespace {

// Used in place of QRectF's top() and bottom(), which assume y grows downwards; here maxY() is the
// upper edge. guides() also receives these as function pointers to select an axis.
double minX(const QRectF &r) { return r.x(); }
double maxX(const QRectF &r) { return r.x() + r.width(); }
double minY(const QRectF &r) { return r.y(); }
double maxY(const QRectF &r) { return r.y() + r.height(); }

QList<QRectF> stack(const QList<QSizeF> &sizes, const QRectF &screen, double margin)
{
    QList<QRectF> frames;
    frames.reserve(sizes.size());
    for (qsizetype k = 0; k < sizes.size(); ++k) {
        const QSizeF s = sizes.at(k);
        const double step = stackStep * static_cast<double>(k);
        // On a screen from 0 to 1000 with margin 20, windows 300 wide get x = 680, 656, 632. The
        // clamp stops the cascade at the screen's left edge, and the next line does the same at
        // the bottom.
        const double x = std::max(maxX(screen) - s.width() - margin - step, minX(screen));
        const double y = std::max(maxY(screen) - s.height() - margin - step, minY(screen));
        frames.append(QRectF(x, y, s.width(), s.height()));
    }
    return frames;
}

QList<QRectF> grid(const QList<QSizeF> &sizes, const QRectF &screen, double margin, double spacing)
{
    const double right = maxX(screen) - margin;
    const double leftLimit = minX(screen) + margin;
    double rowTop = maxY(screen) - margin;
    // Right edge of the next window. With a screen from 0 to 1000, margin 20, spacing 10 and
    // widths of 300, windows land at x = 680, 370 and 60; the cursor is then 50, and 50 - 300 is
    // below the limit of 20, so the fourth starts a new row.
    double cursor = right;
    double rowHeight = 0;

    QList<QRectF> frames;
    frames.reserve(sizes.size());
    for (const QSizeF &s : sizes) {
        // A window too wide for an empty row goes there anyway rather than never being placed.
        if (cursor - s.width() < leftLimit && rowHeight > 0) {
            // Drops by the tallest window of the finished row, so a shorter last window cannot
            // make the rows overlap.
            rowTop -= rowHeight + spacing;
            cursor = right;
            rowHeight = 0;
        }
        // No bottom margin: once the rows run out of room they pile up on the screen's bottom edge.
        const double y = std::max(rowTop - s.height(), minY(screen));
        frames.append(QRectF(cursor - s.width(), y, s.width(), s.height()));
        cursor -= s.width() + spacing;
        rowHeight = std::max(rowHeight, s.height());
    }
    return frames;
}

QList<double> guides(double screenMin, double screenMax, const QList<QRectF> &others, double gap,
                     double (*lo)(const QRectF &), double (*hi)(const QRectF &))
{
    // For a screen from 0 to 1000, gap 10 and another window from 200 to 500 this gives 10, 990,
    // 190, 510, 200, 500. The order matters because bestOffset() settles ties in favour of the
    // earlier guide.
    QList<double> out{screenMin + gap, screenMax - gap};
    out.reserve(2 + 4 * others.size());
    for (const QRectF &o : others)
        out << lo(o) - gap << hi(o) + gap << lo(o) << hi(o);
    return out;
}

} // namespace

QList<QRectF> arrange(const QList<QSizeF> &sizes, Style style, const QRectF &screen, double margin,
                      double spacing)
{
    switch (style) {
    case Style::stack:
        return stack(sizes, screen, margin);
    case Style::grid:
        return grid(sizes, screen, margin, spacing);
    }
    return {};
}

std::optional<double> bestOffset(const QList<double> &points, const QList<double> &guides, double threshold)
{
    // Starting at the threshold with a strict comparison means that a distance equal to it does
    // not count: with threshold 10, point 95 and guide 100 give +5, but point 90 gives nothing.
    double best = threshold;
    std::optional<double> offset;
    for (const double p : points) {
        for (const double g : guides) {
            const double distance = std::abs(p - g);
            if (distance < best) {
                best = distance;
                offset = g - p;
            }
        }
    }
    return offset;
}

// Both edges of the frame compete on each axis, and an axis without a close guide stays where it
// is. `others` must leave out the frame itself, whose own edges would match at distance 0 and hold
// it in place.
QRectF snap(const QRectF &frame, const QList<QRectF> &others, const QRectF &screen, double threshold,
            double gap)
{
    const QList<double> xGuides = guides(minX(screen), maxX(screen), others, gap, &minX, &maxX);
    const QList<double> yGuides = guides(minY(screen), maxY(screen), others, gap, &minY, &maxY);
    const double dx = bestOffset({minX(frame), maxX(frame)}, xGuides, threshold).value_or(0);
    const double dy = bestOffset({minY(frame), maxY(frame)}, yGuides, threshold).value_or(0);
    return frame.translated(dx, dy);
}

} // namespace pondry::ShelfArrangement
