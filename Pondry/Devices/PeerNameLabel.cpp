#include "Devices/PeerNameLabel.h"

#include "Common/TextStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace pondry {

namespace {

bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F
           || c == 0x061C;
}

} // namespace

PeerNameLabel::PeerNameLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(TextStyle::font(TextStyle::Style::body));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString PeerNameLabel::withoutDirectionControls(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (!isDirectionControl(c.unicode()))
            out += c;
    }
    return out;
}

void PeerNameLabel::setName(const QString &name)
{
    const QString shown = withoutDirectionControls(name);
    setText(shown);
    setToolTip(shown);
    updateGeometry();
}

QString PeerNameLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize PeerNameLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2, QLabel::sizeHint().height());
}

QSize PeerNameLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("Mm…")), QLabel::minimumSizeHint().height());
}

void PeerNameLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment() | Qt::TextSingleLine), shownText());
}

} // namespace pondry
