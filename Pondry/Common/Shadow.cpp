#include "Common/Shadow.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pondry {

namespace {

// One horizontal and one vertical running-sum pass over an 8-bit mask.
void boxBlur(QImage &mask, int radius)
{
    const int w = mask.width();
    const int h = mask.height();
    const int span = 2 * radius + 1;
    std::vector<int> line(static_cast<size_t>(std::max(w, h)));
    for (int y = 0; y < h; ++y) {
        uchar *row = mask.scanLine(y);
        int sum = 0;
        for (int x = -radius; x <= radius; ++x)
            sum += (x >= 0 && x < w) ? row[x] : 0;
        for (int x = 0; x < w; ++x) {
            line[size_t(x)] = sum / span;
            const int out = x - radius;
            const int in = x + radius + 1;
            sum += (in < w ? row[in] : 0) - (out >= 0 ? row[out] : 0);
        }
        for (int x = 0; x < w; ++x)
            row[x] = uchar(line[size_t(x)]);
    }
    for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int y = -radius; y <= radius; ++y)
            sum += (y >= 0 && y < h) ? mask.scanLine(y)[x] : 0;
        for (int y = 0; y < h; ++y) {
            line[size_t(y)] = sum / span;
            const int out = y - radius;
            const int in = y + radius + 1;
            sum += (in < h ? mask.scanLine(in)[x] : 0) - (out >= 0 ? mask.scanLine(out)[x] : 0);
        }
        for (int y = 0; y < h; ++y)
            mask.scanLine(y)[x] = uchar(line[size_t(y)]);
    }
}

} // namespace

qreal Shadow::reach() const
{
    return std::ceil(blur + std::max(std::abs(offset.x()), std::abs(offset.y())));
}

void Shadow::paint(QPainter &painter, const QPainterPath &shape) const
{
    if (!isVisible())
        return;
    if (blur <= 0) {
        painter.fillPath(shape.translated(offset), color);
        return;
    }
    const int pad = int(std::ceil(blur * 2));
    const QRectF bounds = shape.boundingRect().adjusted(-pad, -pad, pad, pad);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage mask((bounds.size() * dpr).toSize(), QImage::Format_Alpha8);
    if (mask.isNull())
        return;
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, Qt::black);
    }
    // Three box passes approximate a Gaussian whose spread is about half the blur radius.
    const int radius = std::max(1, int(std::lround(blur * dpr / 2)));
    for (int pass = 0; pass < 3; ++pass)
        boxBlur(mask, radius);

    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    tinted.setDevicePixelRatio(dpr);
    painter.drawImage(bounds.topLeft() + offset, tinted);
}

} // namespace pondry
