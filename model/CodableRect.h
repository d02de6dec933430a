#pragma once

#include "model/Hashing.h"
#include "model/Json.h"

#include <QRectF>

#include <cmath>

namespace pondry {

// A rectangle in screen points: shelf frames, the open view's size and quick-action grid cells.
// Field-wise equality on doubles means a rectangle holding a NaN equals no rectangle, itself
// included, so a corrupt frame never passes as "unchanged".
struct CodableRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const CodableRect &) const = default;

    static CodableRect fromRect(const QRectF &r) { return {r.x(), r.y(), r.width(), r.height()}; }
    QRectF toRect() const { return QRectF(x, y, width, height); }

    // JSON holds no NaN or infinity: a rectangle with one cannot be saved.
    bool isFinite() const
    {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
    }

    static auto jsonFields()
    {
        using json::field;
        return std::tuple{field("x", &CodableRect::x), field("y", &CodableRect::y),
                          field("width", &CodableRect::width),
                          field("height", &CodableRect::height)};
    }
};

inline size_t qHash(const CodableRect &r, size_t seed = 0) noexcept
{
    return HashBuilder(seed).addAll(r.x, r.y, r.width, r.height).value();
}

} // namespace pondry
