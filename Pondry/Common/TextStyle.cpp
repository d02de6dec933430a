#include "Common/TextStyle.h"

#include "Common/Palette.h"

#include <QApplication>
#include <QLabel>

namespace pondry::TextStyle {

namespace {

// Sizes in the design's points, of which the body size is the desktop's font.
qreal designSize(Style style)
{
    switch (style) {
    case Style::largeTitle: return 26;
    case Style::title: return 22;
    case Style::title2: return 17;
    case Style::title3: return 15;
    case Style::headline: return 13;
    case Style::body: return 13;
    case Style::callout: return 12;
    case Style::caption: return 10;
    }
    return 13;
}

} // namespace

QFont font(Style style, bool bold)
{
    QFont f = QApplication::font();
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    f.setPointSizeF(base * designSize(style) / 13.0);
    f.setBold(bold || style == Style::headline);
    return f;
}

void setTone(QWidget *widget, Tone tone)
{
    if (tone == Tone::primary)
        return;
    QPalette palette = widget->palette();
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    palette.setColor(QPalette::WindowText, Palette::withOpacity(text, tone == Tone::secondary ? 0.62 : 0.4));
    widget->setPalette(palette);
}

QLabel *label(const QString &text, Style style, Tone tone, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(style, bold));
    setTone(label, tone);
    return label;
}

} // namespace pondry::TextStyle
