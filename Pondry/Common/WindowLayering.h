#pragma once

#include <QObject>

namespace pondry {

// Shelf panels stay above other windows, and the window manager keeps such windows in a layer
// of their own: an ordinary window (an alert, a confirmation, a dialog, the preview) would open
// beneath any shelf it overlaps and could be answered only blind. Those windows join the
// shelves' layer when shown, so that the newest one is in front of them.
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
