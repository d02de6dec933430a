#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace pondry {

// One line of plain text, shortened in the middle when it does not fit (file and shelf names
// keep their start and their extension). Presses pass through to what lies below; a double
// click is reported.
class ElidedLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    // The text as drawn at the current width.
    QString shownText() const;
    // The text colour's opacity (1: primary).
    void setOpacity(qreal opacity);
    void setColor(const std::optional<QColor> &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    qreal m_opacity = 1.0;
    std::optional<QColor> m_color;
};

} // namespace pondry
