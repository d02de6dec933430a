/*
 * Keeps the view in step with the file on disk and passes its links to the opener. Folder changes,
 * file changes and the timer all end in reload, which renews the watches, reads the shelves, hands
 * them to the view and then emits reloaded. The constructor connects everything before its own
 * first reload, so the view is filled before the window is shown.
 */
#include "RecentShelvesWidget.h"

#include "RecentProvider.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace pondry {

RecentShelvesWidget::RecentShelvesWidget(RecentShelvesView::Family family, const QStringList &folders, Opener open,
                                         QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint)
    , m_folders(folders)
    , m_open(std::move(open))
{
    setWindowTitle(tr("Recent Shelves"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Calling an empty std::function throws, so m_open is given a default before any link can
    // reach it.
    if (!m_open)
        m_open = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new RecentShelvesView(family, this);
    layout->addWidget(m_view);
    setBackgroundRole(QPalette::AlternateBase);
    setAutoFillBackground(true);
    const int rows = RecentShelvesView::rowLimit(family);
    // The small size is 170 by 126 (60 + 3 * 22), the medium one 340 by 192.
    setFixedSize(family == RecentShelvesView::Family::small ? 170 : 340, 60 + rows * 22);

    connect(m_view, &RecentShelvesView::linkActivated, this, [this](const QUrl &url) { m_open(url); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &RecentShelvesWidget::reload);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &RecentShelvesWidget::reload);
    m_timer.setInterval(RecentProvider::reloadSeconds * 1000);
    connect(&m_timer, &QTimer::timeout, this, &RecentShelvesWidget::reload);
    m_timer.start();
    reload();
}

void RecentShelvesWidget::watch()
{
    // A file replaced by renaming drops out of a file watch, and a folder made later was never
    // watched: both are added again on every read.
    QStringList paths;
    for (const QString &folder : m_folders) {
        if (QFileInfo(folder).isDir())
            paths.append(folder);
        const QString file = QDir(folder).filePath(QStringLiteral("widget.json"));
        if (QFileInfo(file).isFile())
            paths.append(file);
    }
    // Paths still being watched are skipped, so only dropped or newly made ones are added.
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    for (const QString &path : paths) {
        if (!watched.contains(path))
            m_watcher.addPath(path);
    }
}

void RecentShelvesWidget::reload()
{
    // Watching starts before reading: a change that lands between the two steps triggers another
    // reload, where the opposite order could miss it until the timer fires.
    watch();
    m_view->setEntry({QDateTime::currentDateTimeUtc(), RecentProvider::loadShelves(m_folders)});
    emit reloaded();
}

} // namespace pondry
