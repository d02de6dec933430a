#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace pondry {

// The design's text styles, sized relative to the desktop's own font so that a larger
// desktop font makes every window's text larger alike.
namespace TextStyle {

enum class Style { largeTitle, title, title2, title3, headline, body, callout, caption };
enum class Tone { primary, secondary, tertiary };

QFont font(Style style, bool bold = false);

// A plain-text label in the style and tone. Outside text stays text: no markup is read.
QLabel *label(const QString &text, Style style, Tone tone = Tone::primary, bool bold = false,
              QWidget *parent = nullptr);

// Dims the widget's text to the tone (secondary and tertiary are the text colour, faded).
void setTone(QWidget *widget, Tone tone);

} // namespace TextStyle

} // namespace pondry
