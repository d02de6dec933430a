#include "ShelfViews/QuickLookWindow.h"

#include "Common/AlertPresenter.h"
#include "ShelfViews/QuickLookSource.h"
#include "platform/Desktop.h"
#include "platform/X11Desktop.h"
#include "storage/PrivateFiles.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfView>
#include <QPixmap>
#include <QWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace pondry {

namespace {

constexpr QSize imageBounds(1600, 1200);

// Read at most at the size it can be shown, so a huge image costs little memory.
QImage readImage(const QString &path)
{
    // Only a regular file is read: a FIFO would hold the reading thread for ever.
    QFile file(path);
    if (!PrivateFiles::openRegularForReading(file))
        return {};
    QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > imageBounds.width() || size.height() > imageBounds.height()))
        reader.setScaledSize(size.scaled(imageBounds, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

QuickLookWindow::QuickLookWindow(QuickLookSource &source, QWidget *parent)
    // At the shelves' level, above ordinary windows: shown after the shelf that asked for it, it
    // opens above the shelves rather than under them.
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_source(source)
{
    setObjectName(QStringLiteral("quickLookWindow"));
    setWindowTitle(QStringLiteral("Quick Look"));
    resize(720, 560);

    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("title"));
    m_position = new QLabel;
    m_position->setObjectName(QStringLiteral("position"));
    m_open = new QPushButton(QStringLiteral("Open"));
    m_open->setObjectName(QStringLiteral("open"));
    m_open->setFocusPolicy(Qt::NoFocus);
    header->addWidget(m_title, 1);
    header->addWidget(m_position);
    header->addWidget(m_open);
    layout->addLayout(header);

    m_pages = new QStackedWidget;
    m_imageView = new QLabel;
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setMinimumSize(1, 1);
    m_textView = new QPlainTextEdit;
    m_textView->setReadOnly(true);
    m_textView->setFocusPolicy(Qt::NoFocus);
    m_pdf = new QPdfDocument(this);
    m_pdfView = new QPdfView;
    m_pdfView->setDocument(m_pdf);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_pdfView->setFocusPolicy(Qt::NoFocus);
    m_factsPage = new QWidget;
    auto *facts = new QVBoxLayout(m_factsPage);
    m_icon = new QLabel;
    m_icon->setAlignment(Qt::AlignCenter);
    m_facts = new QLabel;
    m_facts->setTextFormat(Qt::PlainText);
    m_facts->setAlignment(Qt::AlignCenter);
    m_facts->setObjectName(QStringLiteral("facts"));
    facts->addStretch();
    facts->addWidget(m_icon);
    facts->addWidget(m_facts);
    facts->addStretch();
    m_pages->addWidget(m_imageView);
    m_pages->addWidget(m_textView);
    m_pages->addWidget(m_pdfView);
    m_pages->addWidget(m_factsPage);
    layout->addWidget(m_pages, 1);

    // As the shelf's Open does: the file's own application with the user's environment, and a
    // word when none takes it. The preview has no notice of its own, so that word is an alert.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (const auto url = m_source.item(m_index))
            Desktop::shared().open({*url}, AlertPresenter::warnOnFailure(tr("Couldn't open the file")));
    });
    connect(&m_imageReader, &QFutureWatcher<QImage>::finished, this, [this] {
        const quint64 generation = m_imageReader.property("generation").toULongLong();
        if (generation != m_generation)
            return;
        m_image = m_imageReader.result();
        if (m_image.isNull()) {
            // Not readable after all: the facts say what it is.
            if (const auto url = m_source.item(m_index))
                showFacts(*url);
            return;
        }
        const QPixmap pixmap = QPixmap::fromImage(m_image);
        m_imageView->setPixmap(pixmap.scaled(m_imageView->size().expandedTo(QSize(64, 64)), Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation));
        Q_EMIT itemShown();
    });
}

QuickLookWindow::~QuickLookWindow()
{
    m_imageReader.waitForFinished();
}

QuickLookWindow::Kind QuickLookWindow::kindOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return Kind::other;
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile())
        return Kind::other;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.inherits(QStringLiteral("application/pdf")))
        return Kind::pdf;
    if (type.name().startsWith(QLatin1String("image/")) && !QImageReader::imageFormat(info.filePath()).isEmpty())
        return Kind::image;
    if (type.inherits(QStringLiteral("text/plain")))
        return Kind::text;
    return Kind::other;
}

QString QuickLookWindow::title() const
{
    return m_title->text();
}

QString QuickLookWindow::shownText() const
{
    return m_textView->toPlainText();
}

void QuickLookWindow::placeNear(QWidget *from)
{
    QWidget *shelf = from ? from->window() : nullptr;
    QScreen *screen = shelf ? shelf->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    m_available = available;
    m_framesToFit = 3;
    m_frameWaits = 40;
    m_settling = false;
    ++m_placement;
    QRect frame = geometry();
    if (!shelf || !shelf->isVisible()) {
        frame.moveCenter(available.center());
        m_asked = frame;
        setGeometry(frame);
        return;
    }
    m_asked = frameBeside(frame.size(), shelf->frameGeometry(), available);
    setGeometry(m_asked);
}

bool QuickLookWindow::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        // Once the window system has answered: the frame's margins come with its notices.
        if (m_framesToFit > 0)
            QTimer::singleShot(0, this, [this] { keepFrameOnScreen(); });
        break;
    default:
        break;
    }
    return result;
}

void QuickLookWindow::keepFrameOnScreen()
{
    if (m_framesToFit <= 0 || !isVisible() || m_available.isEmpty())
        return;
    // Where the window really is: Qt's own idea can be the place it asked for.
    const auto placed = X11Desktop::placement(windowHandle());
    if (!placed)
        return;
    if (placed->frame.isNull() && m_frameWaits > 0) {
        // The window manager names the frame it drew only once it has taken the window on, which
        // need not come with a notice Qt passes on: asked again shortly, a bounded number of times
        // (a window manager that draws no frame never names one).
        --m_frameWaits;
        QTimer::singleShot(50, this, [this] { keepFrameOnScreen(); });
    }
    const QRect frame = placed->window.marginsAdded(placed->frame);
    if (m_available.contains(frame)) {
        // Placed, frame and all. A window manager can name the frame before it has moved the
        // window into it, so the window is watched a moment longer; where the user moves it
        // after that is the user's choice.
        if (!placed->frame.isNull() && !m_settling) {
            m_settling = true;
            QTimer::singleShot(1000, this, [this, placement = m_placement] {
                if (placement == m_placement)
                    m_framesToFit = 0;
            });
        }
        return;
    }
    // The window was placed by its own size; the title bar and borders can take it past the
    // bottom or the side.
    QPoint to = frame.topLeft();
    to.setX(std::clamp(to.x(), m_available.left(), std::max(m_available.left(), m_available.right() + 1 - frame.width())));
    to.setY(std::clamp(to.y(), m_available.top(), std::max(m_available.top(), m_available.bottom() + 1 - frame.height())));
    if (to == frame.topLeft())
        return;
    --m_framesToFit;
    // A window manager that did not put the window where it was asked puts it as far off again:
    // asked that much nearer.
    const QPoint off = placed->window.topLeft() - m_asked.topLeft();
    m_asked = QRect(to + QPoint(placed->frame.left(), placed->frame.top()) - off, size());
    setGeometry(m_asked);
}

QRect QuickLookWindow::frameBeside(QSize size, const QRect &shelf, const QRect &available)
{
    constexpr int gap = 12;
    const int roomRight = available.right() - shelf.right() - gap;
    const int roomLeft = shelf.left() - available.left() - gap;
    const int width = std::max(std::min(size.width(), std::max(roomRight, roomLeft)), std::min(size.width(), 360));
    const int height = std::min(size.height(), available.height());
    int x = roomRight >= width || roomRight >= roomLeft ? shelf.right() + 1 + gap : shelf.left() - gap - width;
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - width));
    const int y = std::clamp(shelf.top(), available.top(), std::max(available.top(), available.bottom() + 1 - height));
    return QRect(x, y, width, height);
}

void QuickLookWindow::reload(std::optional<int> index)
{
    const int count = int(m_source.count());
    m_index = index.value_or(count > 0 ? qBound(0, m_index, count - 1) : 0);
    showCurrent();
}

void QuickLookWindow::step(int delta)
{
    const int count = int(m_source.count());
    const int next = m_index + delta;
    if (next < 0 || next >= count)
        return;
    m_index = next;
    showCurrent();
}

void QuickLookWindow::showCurrent()
{
    ++m_generation;
    m_image = QImage();
    m_imageView->clear();
    m_textView->clear();
    m_pdf->close();
    const int count = int(m_source.count());
    const std::optional<QUrl> url = m_source.item(m_index);
    m_position->setText(count > 1 ? QStringLiteral("%1 of %2").arg(m_index + 1).arg(count) : QString());
    m_open->setEnabled(url.has_value());
    if (!url) {
        m_kind = Kind::other;
        m_title->clear();
        m_icon->clear();
        m_facts->setText(QStringLiteral("Nothing to preview"));
        m_pages->setCurrentWidget(m_factsPage);
        Q_EMIT itemShown();
        return;
    }
    m_title->setText(url->isLocalFile() ? QFileInfo(url->toLocalFile()).fileName() : url->toDisplayString());
    m_kind = kindOf(*url);
    switch (m_kind) {
    case Kind::image: {
        m_pages->setCurrentWidget(m_imageView);
        m_imageReader.setProperty("generation", QVariant::fromValue(m_generation));
        m_imageReader.setFuture(QtConcurrent::run(readImage, url->toLocalFile()));
        return;
    }
    case Kind::text: {
        QFile file(url->toLocalFile());
        if (!PrivateFiles::openRegularForReading(file)) {
            showFacts(*url);
            return;
        }
        const QByteArray bytes = file.read(textCap);
        QString text = QString::fromUtf8(bytes);
        if (file.size() > textCap)
            text += QStringLiteral("\n…");
        m_textView->setPlainText(text);
        m_pages->setCurrentWidget(m_textView);
        Q_EMIT itemShown();
        return;
    }
    case Kind::pdf: {
        // Loaded through the descriptor checked, so that nothing but a regular file is read.
        QFile file(url->toLocalFile());
        if (PrivateFiles::openRegularForReading(file)
            && m_pdf->load(QStringLiteral("/proc/self/fd/%1").arg(file.handle())) == QPdfDocument::Error::None) {
            m_pages->setCurrentWidget(m_pdfView);
            Q_EMIT itemShown();
            return;
        }
        showFacts(*url);
        return;
    }
    case Kind::other:
        showFacts(*url);
        return;
    }
}

void QuickLookWindow::showFacts(const QUrl &url)
{
    m_kind = Kind::other;
    QStringList lines;
    QIcon icon;
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        const QLocale locale;
        lines << info.fileName();
        if (info.exists()) {
            icon = QFileIconProvider().icon(info);
            if (info.isDir())
                lines << QStringLiteral("Folder");
            else
                lines << QMimeDatabase().mimeTypeForFile(info).comment() << locale.formattedDataSize(info.size());
            lines << QStringLiteral("Modified %1")
                         .arg(locale.toString(info.lastModified(), QLocale::ShortFormat));
        } else {
            lines << QStringLiteral("The file is missing.");
        }
    } else {
        lines << url.toDisplayString();
    }
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    m_icon->setPixmap(icon.pixmap(128, 128));
    m_facts->setText(lines.join(QLatin1Char('\n')));
    m_pages->setCurrentWidget(m_factsPage);
    Q_EMIT itemShown();
}

void QuickLookWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step(1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Escape:
        // Not every window manager hands the focus back to the window it came from, least of all
        // to a utility window, and a loaded one may do so only after giving it elsewhere: the
        // keyboard goes straight to the shelf that asked, before the preview goes, so that the
        // preview no longer has it when it closes and the shelf's keys work at once. The window
        // manager is asked too, so that it counts the shelf as the active window.
        if (QWidget *shelf = m_source.asker(); shelf && shelf->isVisible()) {
            X11Desktop::giveKeyboard(shelf->windowHandle(), event->timestamp());
            shelf->activateWindow();
        }
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace pondry
