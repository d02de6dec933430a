/*
 * Wraps one non-blocking inotify descriptor: open() creates it together with a socket notifier,
 * the notifier's activation is passed on as noticesReady(), and take() empties the kernel's queue
 * into a list. Until open() succeeds, addWatch() returns -1, removeWatch() does nothing and take()
 * gives an empty list.
 */
#include "monitoring/InotifyReader.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

namespace pondry {

InotifyReader::InotifyReader(QObject *parent)
    : QObject(parent)
{
}

InotifyReader::~InotifyReader()
{
    // The notifier goes first, so it does not outlive the descriptor it polls.
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
}

bool InotifyReader::open()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    // A setListening() call made before open() had no notifier to act on, so its stored value is
    // applied here.
    m_notifier->setEnabled(m_listening);
    connect(m_notifier, &QSocketNotifier::activated, this, &InotifyReader::noticesReady);
    return true;
}

int InotifyReader::addWatch(const QString &path, quint32 mask)
{
    if (m_fd < 0)
        return -1;
    return ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), mask);
}

void InotifyReader::removeWatch(int wd)
{
    if (m_fd >= 0 && wd >= 0)
        ::inotify_rm_watch(m_fd, wd);
}

void InotifyReader::setListening(bool listening)
{
    m_listening = listening;
    if (m_notifier)
        m_notifier->setEnabled(listening);
}

QList<InotifyReader::Notice> InotifyReader::take()
{
    QList<Notice> notices;
    if (m_fd < 0)
        return notices;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (ssize_t at = 0; at < size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Records vary in length: one with a name field of 16 bytes moves the cursor on by 16
            // + 16 = 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // The kernel pads the name with NULs up to the next event.
            notices.append({event->wd, event->mask,
                            event->len > 0 ? QByteArray(event->name) : QByteArray()});
        }
    }
    return notices;
}

} // namespace pondry
