#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace pondry {

class QuickLookSource;

// The preview window: the current file of the source's list as an image, text or PDF, anything
// else as a large icon with its name, kind, size and date, and an "Open" button. Left and right
// (or up and down) move through the list; Space and Esc close it. Images are read off the GUI
// thread, text only up to a cap, so a large file never holds the program up.
class QuickLookWindow final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { image, text, pdf, other };

    // Text files are shown up to this many bytes.
    static constexpr qint64 textCap = 256 * 1024;

    explicit QuickLookWindow(QuickLookSource &source, QWidget *parent = nullptr);
    ~QuickLookWindow() override;

    static Kind kindOf(const QUrl &url);

    // The list changed: shows `index`, or the same position as before (within the new list).
    void reload(std::optional<int> index);
    // Opens beside the asking shelf panel, on its screen; without one, in the screen's centre.
    void placeNear(QWidget *from);
    // The frame of a window of `size` beside `shelf` within `available`: on the side with more
    // room, its top level with the shelf's, narrowed when that side is too small for it.
    static QRect frameBeside(QSize size, const QRect &shelf, const QRect &available);

    int currentIndex() const { return m_index; }
    Kind currentKind() const { return m_kind; }
    QString title() const;
    // The image as shown, once it has been read; null before and for other kinds.
    QImage shownImage() const { return m_image; }
    QString shownText() const;

Q_SIGNALS:
    // The current item is on screen (an image once it has been read).
    void itemShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showCurrent();
    void step(int delta);
    void showFacts(const QUrl &url);

    // Moves the window back within the screen's work area where the frame the window manager
    // drew around it reaches past it.
    void keepFrameOnScreen();

    QuickLookSource &m_source;
    // The work area it was placed in, the place last asked for, and how many more times it is
    // moved back into the area: the frame's size is known only once the window manager has drawn
    // it, after the first show.
    QRect m_available;
    QRect m_asked;
    int m_framesToFit = 0;
    // How many more times a window whose frame is not known yet is looked at again.
    int m_frameWaits = 0;
    // Placed within the area once with its frame known, and still watched for a late move.
    bool m_settling = false;
    quint64 m_placement = 0;
    int m_index = 0;
    Kind m_kind = Kind::other;
    quint64 m_generation = 0;
    QImage m_image;
    QLabel *m_title = nullptr;
    QLabel *m_position = nullptr;
    QPushButton *m_open = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_imageView = nullptr;
    QPlainTextEdit *m_textView = nullptr;
    QPdfDocument *m_pdf = nullptr;
    QPdfView *m_pdfView = nullptr;
    QWidget *m_factsPage = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_facts = nullptr;
    QFutureWatcher<QImage> m_imageReader;
};

} // namespace pondry
