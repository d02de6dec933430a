#pragma once

#include <QLabel>
#include <QString>

namespace pondry {

// Another device's name in the Devices pane: shown as plain text without the characters that
// change the direction of text (a name could otherwise turn itself or what follows it around),
// and cut with an ellipsis to the room the row leaves it, so the row's buttons always stay in
// the window. The whole name is in the tooltip.
class PeerNameLabel final : public QLabel
{
public:
    explicit PeerNameLabel(QWidget *parent = nullptr);

    // text() is the whole name; the label paints as much of it as fits.
    void setName(const QString &name);
    // What is painted at the label's present width.
    QString shownText() const;

    // The name without its direction controls (embeddings, overrides, isolates and marks).
    static QString withoutDirectionControls(const QString &name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pondry
