#pragma once

#include <QObject>

namespace pondry {

// Shelf panels stay above other windows, and the window manager keeps such windows in a layer
// of their own: an ordinary window of the program (an alert, a confirmation, a dialog, the
// preview, the settings) would open beneath any shelf it overlaps and could be answered only
// blind. Every window the program shows joins the shelves' layer, so that the newest one is
// in front of them.
class WindowLayering final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Watches the application for windows being shown.
    void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace pondry
