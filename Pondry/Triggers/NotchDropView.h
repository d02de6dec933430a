#pragma once

#include <QRegion>
#include <QWidget>

namespace pondry {

class NotchTarget;

// The notch panel's content and drop target. Transparent unless highlighted; every drag over it
// is answered with copy, and a drop is handed to the owner.
class NotchDropView final : public QWidget
{
public:
    // `opaque`: no compositor blends the panel, so the highlight is mixed with the window colour.
    NotchDropView(NotchTarget &owner, QWidget *parent, bool opaque = false);

    // The highlight's rounded rectangle in a view of that size.
    static QRegion shape(const QSize &size);

    bool highlight() const { return m_highlight; }
    bool dragOver() const { return m_dragOver; }
    void setHighlight(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    NotchTarget &m_owner;
    bool m_opaque = false;
    bool m_highlight = false;
    bool m_dragOver = false;
};

} // namespace pondry
