#pragma once

#include "PondryServices/HTTPCall.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

namespace pondry {

// One request with a large body (a file or a stream), sent over an HTTP/1.1 connection of its
// own by a thread of its own. The thread reads the body in large blocks and writes them to the
// socket itself, so the transfer neither passes through the event loop of the caller's thread
// nor is cut into small hand-overs between threads, and a busy caller does not slow it down.
//
// It sends exactly the headers it is given, plus Host (unless given), Content-Length and
// "Connection: close", and reads one reply. It follows no redirects and keeps no time-out:
// the caller does both. Destroying it stops the transfer at once and reports nothing.
class HTTPUpload : public QObject
{
    Q_OBJECT
public:
    // `body` must have no parent; it is handed to the sending thread and read from its start.
    // `bodyName` is the name of the file it reads, for messages.
    HTTPUpload(QByteArray method, QUrl url, HTTPHeaders headers, std::unique_ptr<QIODevice> body,
               qint64 size, QString bodyName = {}, QObject *parent = nullptr);
    ~HTTPUpload() override;

    void start();
    // Ends the transfer now and closes the connection; nothing is reported after it.
    void stop();

    bool isFinished() const { return m_result.has_value(); }
    // The reply as it came, whatever its status, or why there is none: network (no reply,
    // TLS failure, a malformed method or header), file (the body could not be read) or
    // invalidResponse ("not HTTP", or a reply body too large to hold).
    const HTTPResult &result() const { return *m_result; }

signals:
    // Bytes moved either way: `sent` of the body's `total` have gone out so far.
    void moved(qint64 sent, qint64 total);
    void finished();

private:
    class Sender;
    class Thread;

    void report(HTTPResult result);

    std::unique_ptr<Thread> m_thread;
    qint64 m_size = 0;
    std::optional<HTTPResult> m_result;
    // Written by the sending thread, read here.
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_movePosted{false};
};

} // namespace pondry
