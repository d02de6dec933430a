#pragma once

#include <QWidget>

namespace pondry {

// A faint orange glow from the top right and an accent glow from the bottom left, laid over a
// window's background. Clicks pass through it.
class WarmTint : public QWidget
{
    Q_OBJECT

public:
    explicit WarmTint(QWidget *parent = nullptr);

    static constexpr qreal glowRadius = 260.0;

    // Paints the two glows into rect; for views that draw the tint themselves.
    static void paint(QPainter &painter, const QRectF &rect, const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pondry
