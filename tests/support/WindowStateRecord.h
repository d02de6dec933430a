#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace pondry::test {

// Every change any client makes to any window's _NET_WM_STATE on an X server, from the moment
// the record starts: read with the RECORD extension from the requests themselves, so no change is
// missed however briefly it lasts, and none is seen late. The window manager writes the state of
// the windows it manages this way, so what a panel or pager could have read at any moment is here.
class WindowStateRecord
{
public:
    struct Change
    {
        unsigned long window = 0;
        QList<QByteArray> states; // the atoms' names, as written
    };

    // Starts recording on `display` (":N"); false, with a reason in failure(), when it cannot.
    explicit WindowStateRecord(const QString &display);
    ~WindowStateRecord();
    WindowStateRecord(const WindowStateRecord &) = delete;
    WindowStateRecord &operator=(const WindowStateRecord &) = delete;

    bool recording() const { return m_recording; }
    QString failure() const { return m_failure; }

    // The changes made so far to `window` (a window id as xdotool prints it), oldest first.
    QList<Change> changesOf(const QString &window) const;
    // Whether a change to `window` so far has written the state `name`.
    bool everHad(const QString &window, const char *name) const;

private:
    struct Connections;
    struct Written
    {
        unsigned long window;
        QList<unsigned long> atoms;
    };
    void take(Written written);


    std::unique_ptr<Connections> m_x;
    std::thread m_reader;
    std::atomic<bool> m_started{false};
    bool m_recording = false;
    QString m_failure;
    mutable std::mutex m_mutex;
    QList<Written> m_written;
};

} // namespace pondry::test
