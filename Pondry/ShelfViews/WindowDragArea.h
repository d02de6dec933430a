#pragma once

#include <QWidget>

namespace pondry {

// The panel's background as a handle: it takes no press itself, so a press that no view above
// it handles reaches the shelf panel, which moves itself and, once the move ends, has the
// window controller snap (unless docked) and save the frame. There is one mover, the panel's.
class WindowDragArea final : public QWidget
{
    Q_OBJECT

public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

} // namespace pondry
