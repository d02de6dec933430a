#pragma once

#include <QWidget>

namespace pondry {

// A white bold number on a warm-gradient capsule, as shown on shelf headers and item stacks.
class CountBadge : public QWidget
{
    Q_OBJECT

public:
    explicit CountBadge(int count = 0, qreal size = 11, QWidget *parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    qreal fontSize() const { return m_size; }
    void setFontSize(qreal size);

    // Room left around the capsule for its shadow.
    static constexpr qreal shadowMargin = 3.0;

    QRectF capsuleRect() const;
    QRectF textRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont badgeFont() const;
    QString text() const;
    QSizeF capsuleSize() const;

    int m_count = 0;
    qreal m_size = 11;
};

} // namespace pondry
