#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace pondry {

// A section of a settings pane in the grouped style: rows on a rounded plate a shade off the
// window colour in either scheme, under an optional header in the headline font. Panes that
// bind their rows to settings fields get it through the settings form; panes that lay out
// their own rows append it to their column here, so every pane looks alike.
class FormSection : public QWidget
{
public:
    using QWidget::QWidget;

    // Gap between two sections of a column, and the plate's inner margins.
    static constexpr int gap = 12;
    static constexpr int marginX = 12;
    static constexpr int marginY = 10;
    static constexpr int rowSpacing = 8;

    static QLabel *header(const QString &text);

    // Appends a section to a pane's column (after a gap when the column holds something) and
    // returns the layout of its plate, a column of rows with the grouped form's margins.
    static QVBoxLayout *append(QVBoxLayout *column, const QString &header = {});

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pondry
