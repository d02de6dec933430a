#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace pondry {

// One inotify instance and the reading of its notices, for whoever keeps watches of its own:
// the folder change watcher and each shelf's file watch. The instance is made by open(), so
// that a user of it can wait until there is something to watch (a user has few instances).
class InotifyReader : public QObject
{
    Q_OBJECT

public:
    struct Notice
    {
        int wd = -1;
        quint32 mask = 0;
        QByteArray name; // the entry's name as on disk, for a notice about a folder's entry
    };

    explicit InotifyReader(QObject *parent = nullptr);
    ~InotifyReader() override;

    // Makes the instance unless there is one; false when the system gives none.
    bool open();
    bool isOpen() const { return m_fd >= 0; }

    // Watches the path for the events of the mask; the watch descriptor, or -1 when the watch
    // could not be set (or there is no instance).
    int addWatch(const QString &path, quint32 mask);
    void removeWatch(int wd);

    // Whether noticesReady() is raised; notices keep coming in meanwhile, for take() to read.
    void setListening(bool listening);

    // Every notice that has come so far, oldest first.
    QList<Notice> take();

signals:
    // Notices wait to be taken.
    void noticesReady();

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_listening = true;
};

} // namespace pondry
