#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

namespace pondry {

// A circled symbol in a 24-point square that brightens under the pointer, with a tooltip. The
// whole square takes presses. It remembers the keys held at the last click, for actions that
// read them.
class HeaderButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int side = 24;
    static constexpr int symbolSize = 18;

    // `name` is what assistive technology announces, a few words; `help` is the tooltip and the
    // accessible description.
    HeaderButton(const QString &symbol, const QString &name, const QString &help, QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    // Drawn in the text colour when none is set.
    void setColor(const std::optional<QColor> &color);
    const std::optional<QColor> &color() const { return m_color; }
    bool isHovered() const { return m_hover; }
    Qt::KeyboardModifiers clickModifiers() const { return m_clickModifiers; }

    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_symbol;
    std::optional<QColor> m_color;
    bool m_hover = false;
    Qt::KeyboardModifiers m_clickModifiers;
};

} // namespace pondry
