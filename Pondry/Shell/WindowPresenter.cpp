/*
 * Creates each window on its first request, places it, and from then on only shows and raises it
 * again. present() does this work; the named present functions supply the title, size and
 * registered builder. An event filter on every created window writes its geometry to the settings
 * as it is moved, resized or hidden, and present() reads that back when the window is created in a
 * later run. A builder must therefore be registered before its window is first presented.
 */
#include "Shell/WindowPresenter.h"

#include "Shell/AboutView.h"
#include "Common/AppModel.h"
#include "Shell/QuickStartView.h"
#include "Shell/WhatsNewView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace pondry {

namespace {
// Carries the identifier on the widget itself, so saveFrame() can find the settings key from the
// window alone.
const char *const identifierProperty = "pondryWindowId";

// Room the window manager's title bar and borders take around a window.
constexpr QSize frameAllowance(16, 48);

// No window is made larger than the screen's free area (a large scale factor on a small
// screen), nor left where part of it is off that area.
void fitToScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // A free area of 1920 by 1080 leaves room for 1904 by 1032. The lower bound keeps the size
    // usable, and positive, when the area is tiny or empty.
    const QSize room = (area.size() - frameAllowance).expandedTo(QSize(200, 150));
    const QSize fitted = window->size().boundedTo(room);
    if (fitted != window->size()) {
        // Equal minimum and maximum mark a window of fixed size. Qt holds resize() within these
        // limits, so they have to be changed first: both for a fixed window, only the minimum for
        // a resizable one.
        if (window->minimumSize() == window->maximumSize())
            window->setFixedSize(fitted);
        else
            window->setMinimumSize(window->minimumSize().boundedTo(fitted));
        window->resize(fitted);
    }
    QRect frame(window->pos(), fitted + frameAllowance);
    // Right and bottom come first, so that left and top win when the frame is larger than the area
    // and the title bar stays in reach. With an area 1920 wide, a frame 656 wide at x 1700 ends at
    // 2355; its right edge moves to 1919 and its left to 1264.
    frame.moveRight(std::min(frame.right(), area.right()));
    frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    // Moved only when it has to be: a move before the first show is read as the frame's
    // position, which would shift a frame just restored by its decorations.
    if (frame.topLeft() != window->pos())
        window->move(frame.topLeft());
}
} // namespace

WindowPresenter::WindowPresenter(const QString &framesFile, QObject *parent)
    : QObject(parent)
    , m_frames(framesFile.isEmpty()
                   ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                 QStringLiteral("Pondry"), QStringLiteral("Pondry"))
                   : std::make_unique<QSettings>(framesFile, QSettings::IniFormat))
{
}

WindowPresenter::~WindowPresenter()
{
    // With the filter gone, events sent while a window is being destroyed no longer reach
    // eventFilter() and change the saved frames.
    for (const QPointer<QWidget> &window : std::as_const(m_windows)) {
        if (window)
            window->removeEventFilter(this);
    }
    qDeleteAll(m_windows);
}

WindowPresenter &WindowPresenter::shared()
{
    // Lives until the process ends; the windows go with it.
    static WindowPresenter *presenter = [] {
        auto *made = new WindowPresenter;
        // The shell's own windows; the other subsystems register theirs.
        made->setContentBuilder(quickStartId, [] { return new QuickStartView(AppModel::shared()); });
        // Builders run when their window is first presented, not here, so setting up the presenter
        // creates no views.
        made->setContentBuilder(whatsNewId,
                                [] { return new WhatsNewView(AppModel::shared(), WhatsNewView::releaseNotes()); });
        made->setContentBuilder(aboutId, [] { return new AboutView(AppModel::shared()); });
        return made;
    }();
    return *presenter;
}

QHash<QString, QWidget *> WindowPresenter::windows() const
{
    QHash<QString, QWidget *> out;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (it.value())
            out.insert(it.key(), it.value());
    }
    return out;
}

QWidget *WindowPresenter::window(const QString &id) const
{
    return m_windows.value(id);
}

void WindowPresenter::setContentBuilder(const QString &id, ContentBuilder builder)
{
    // A second registration replaces the first, but a window that already exists keeps the content
    // it was created with.
    m_builders.insert(id, std::move(builder));
}

QWidget *WindowPresenter::present(const QString &id, const QString &title, bool resizable,
                                  QSize size, const ContentBuilder &content)
{
    // The entry is a QPointer, so a window destroyed elsewhere reads as null and is created
    // afresh, replacing the old entry.
    QWidget *window = m_windows.value(id);
    if (!window) {
        // CustomizeWindowHint makes the window manager honour the buttons asked for here.
        Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        if (resizable)
            flags |= Qt::WindowMaximizeButtonHint;
        window = new QWidget(nullptr, flags);
        window->setObjectName(QStringLiteral("Pondry.") + id);
        window->setProperty(identifierProperty, id);
        window->setWindowTitle(title);
        // Closing hides the window; it and its content's state stay for the next present.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        QSize least;
        // With no builder the window stays empty, and `least` stays an invalid size of -1 by -1,
        // which leaves the requested size unchanged below.
        if (QWidget *view = content ? content() : nullptr) {
            layout->addWidget(view);
            least = view->minimumSize();
        }
        // Content that needs more than the design's size (its texts at a larger font) gets it.
        size = size.expandedTo(least);
        if (resizable)
            window->resize(size);
        else
            window->setFixedSize(size);

        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Centres by the size the window will have after fitting, not by the requested one. On
            // a 1920 by 1080 area, a 760 by 540 window goes to (579, 269).
            const QSize shown = size.boundedTo(area.size() - frameAllowance);
            window->move(area.center() - QPoint(shown.width() / 2, shown.height() / 2));
        }
        // A saved frame overrides the centred position and so has to be restored after it.
        const QByteArray saved = m_frames->value(frameKey(id)).toByteArray();
        if (!saved.isEmpty())
            window->restoreGeometry(saved);
        // Comes last because a restored frame may date from a larger screen or another arrangement
        // of screens.
        fitToScreen(window);

        m_windows.insert(id, window);
        // Installed once the placement is finished, so that eventFilter() sees none of the steps
        // above. The signal follows the insertion, so its receivers can already find the window by
        // identifier.
        window->installEventFilter(this);
        emit windowCreated(id, window);
    }

    // Clears only the minimized flag, so a window that was maximized before comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void WindowPresenter::presentRegistered(const QString &id, const QString &title, bool resizable,
                                        QSize size)
{
    present(id, title, resizable, size, m_builders.value(id));
}

void WindowPresenter::presentSettings()
{
    presentRegistered(settingsId, tr("Pondry Settings"), true, QSize(760, 540));
}

void WindowPresenter::presentQuickStart()
{
    presentRegistered(quickStartId, tr("Getting Started with Pondry"), false, QSize(580, 440));
}

void WindowPresenter::presentWhatsNew()
{
    presentRegistered(whatsNewId, tr("Pondry Release Notes"), false, QSize(520, 480));
}

void WindowPresenter::presentHistory()
{
    presentRegistered(historyId, tr("Shared Links"), true, QSize(640, 420));
}

void WindowPresenter::presentAbout()
{
    presentRegistered(aboutId, tr("About Pondry"), false, QSize(440, 420));
}

void WindowPresenter::presentScreenshotSetup()
{
    presentRegistered(screenshotSetupId, tr("System Screenshots"), false, QSize(520, 360));
}

bool WindowPresenter::close(const QString &id)
{
    QWidget *window = m_windows.value(id);
    if (!window)
        return false;
    // This only hides the window, so the entry remains and a window that is already hidden also
    // gives true.
    window->close();
    return true;
}

void WindowPresenter::saveFrame(QWidget *window)
{
    const QString id = window->property(identifierProperty).toString();
    m_frames->setValue(frameKey(id), window->saveGeometry());
}

bool WindowPresenter::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWidget *>(watched);
    if (window && window->isWindow()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Moves and resizes before the window is shown are placement by the program, not by
            // the user, and are not saved.
            if (window->isVisible())
                saveFrame(window);
            break;
        case QEvent::Hide:
            saveFrame(window);
            // Writes the frame out as soon as the window hides. The many events of a drag only
            // update the value in QSettings, without forcing a write each time.
            m_frames->sync();
            break;
        default:
            break;
        }
    }
    // The base class returns false, so the window still receives each event itself.
    return QObject::eventFilter(watched, event);
}

} // namespace pondry
