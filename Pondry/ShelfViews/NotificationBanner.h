#pragma once

#include <QStringList>
#include <QWidget>

class QFont;
class QToolButton;

namespace pondry {

class ShelfViewModel;

// The banner at the top of a shelf with the view model's message and a close button. The
// message wraps to at most three lines; what does not fit is cut at the end of the third.
class NotificationBanner : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxLines = 3;

    explicit NotificationBanner(ShelfViewModel &vm, QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QToolButton *closeButton() const { return m_close; }

    // The lines of `text` as drawn in `width` pixels with `font`.
    static QStringList wrapped(const QString &text, const QFont &font, qreal width);
    // The lines the banner shows at its current width.
    QStringList visibleLines() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The close button: the root view clears the view model's message.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal textWidth(int width) const;
    void placeButton();
    void refreshCloseIcon();

    ShelfViewModel &m_vm;
    QString m_text;
    QToolButton *m_close = nullptr;
};

} // namespace pondry
