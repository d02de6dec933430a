#pragma once

#include "RecentShelvesView.h"

#include <QFileSystemWatcher>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace pondry {

// The recent-shelves widget's window: small, frameless, kept below other windows and out of the
// taskbar. It shows the shelves of "widget.json" and reads the file again when it changes (the
// folders are watched, since Pondry replaces the file rather than writing into it) and every
// fifteen minutes. Its links are opened through the desktop's pondry:// handler.
class RecentShelvesWidget : public QWidget
{
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl &)>;

    // `folders` are the candidate folders in reading order; `open` opens a link (the desktop's
    // handler when empty).
    RecentShelvesWidget(RecentShelvesView::Family family, const QStringList &folders, Opener open = {},
                        QWidget *parent = nullptr);

    RecentShelvesView *view() const { return m_view; }
    const QStringList &watchedFolders() const { return m_folders; }

    // Reads the file again and shows what it holds.
    void reload();

signals:
    void reloaded();

private:
    void watch();

    QStringList m_folders;
    Opener m_open;
    RecentShelvesView *m_view = nullptr;
    QFileSystemWatcher m_watcher;
    QTimer m_timer;
};

} // namespace pondry
