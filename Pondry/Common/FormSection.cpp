/*
 * Builds settings sections: append() puts an optional title and a plate into the caller's column
 * and returns the plate's layout for the rows, and paintEvent() draws the plate behind them.
 */
#include "Common/FormSection.h"

#include "Common/Palette.h"
#include "Common/TextStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pondry {

QLabel *FormSection::header(const QString &text)
{
    QLabel *title = TextStyle::label(text, TextStyle::Style::headline);
    title->setContentsMargins(4, 0, 0, 2);
    return title;
}

QVBoxLayout *FormSection::append(QVBoxLayout *column, const QString &header)
{
    if (column->count() > 0)
        column->addSpacing(gap);
    if (!header.isEmpty())
        column->addWidget(FormSection::header(header));
    auto *plate = new FormSection;
    auto *rows = new QVBoxLayout(plate);
    rows->setContentsMargins(marginX, marginY, marginX, marginY);
    rows->setSpacing(rowSpacing);
    column->addWidget(plate);
    return rows;
}

void FormSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel of inset keeps the one-pixel outline inside the widget, where its outer half
    // would otherwise be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QColor text = palette().color(QPalette::WindowText);
    // Both tints derive from the text colour, so the plate darkens a light window and lightens a
    // dark one.
    painter.fillPath(shape, Palette::withOpacity(text, Palette::isDark(palette()) ? 0.06 : 0.035));
    painter.setPen(QPen(Palette::withOpacity(text, 0.12), 1));
    painter.drawPath(shape);
}

} // namespace pondry
