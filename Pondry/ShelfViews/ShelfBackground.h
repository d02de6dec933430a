#pragma once

#include "model/ShelfColor.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <optional>

namespace pondry {

class EasedFlag;

// The panel's background: a flat, faintly see-through plate in the palette's window colour
// with the warm tint, the shelf's colour strip along the top edge and a rounded border that
// fades into the warm gradient while something is dragged over the shelf. Presses pass through.
class ShelfBackground final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 14.0;
    static constexpr qreal stripHeight = 3.0;

    explicit ShelfBackground(QWidget *parent = nullptr);

    // The colour each shelf colour is drawn in, in its light or dark variant for `palette`: the
    // colour strip and the customize sheet's swatches show the same one.
    static QColor color(ShelfColor color, const QPalette &palette = QGuiApplication::palette());

    const std::optional<QColor> &stripColor() const { return m_strip; }
    void setStripColor(const std::optional<QColor> &color);
    bool isHighlighted() const;
    void setHighlighted(bool highlighted);
    // How far the border has turned into the highlight, 0 to 1; it eases while it changes.
    qreal highlightLevel() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_strip;
    EasedFlag *m_highlight;
};

} // namespace pondry
