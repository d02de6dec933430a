#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

namespace pondry {

// Reads one HTTP/1.x response as its bytes arrive: the status line and headers, then a body
// framed by Transfer-Encoding chunked, by Content-Length, or by the close of the connection.
// Interim 1xx replies ("100 Continue") are passed over. The body is held whole, so one that
// would grow past `bodyLimit` ends the reading as tooLarge instead of taking the memory.
class HTTPResponseReader
{
public:
    enum class State { reading, complete, malformed, tooLarge };

    // Far above any reply a provider sends to an upload, error pages included.
    static constexpr qint64 bodyLimit = qint64(16) << 20;

    // A reply to HEAD carries no body whatever its headers say.
    explicit HTTPResponseReader(bool toHead = false) : m_toHead(toHead) {}

    State feed(QByteArrayView bytes);
    // The peer closed the connection: a body that runs to the close is complete now; any
    // other response still reading was cut short.
    State closed();

    State state() const { return m_state; }
    bool hasHead() const { return m_stage != Stage::head; }
    int status() const { return m_status; }
    const QList<std::pair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    const QByteArray &body() const { return m_body; }

private:
    enum class Stage { head, fixed, chunkSize, chunkData, chunkEnd, trailers, untilClose, done };

    bool parseHead(const QList<QByteArray> &lines);
    bool takeLine(QByteArray *line);
    qsizetype headEnd();
    void advance();
    void appendToBody(QByteArrayView bytes);

    bool m_toHead = false;
    State m_state = State::reading;
    Stage m_stage = Stage::head;
    QByteArray m_pending; // received and not yet consumed
    qsizetype m_scanned = 0; // of m_pending, searched for the end of the head
    int m_status = 0;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_remaining = 0; // of the fixed body or of the current chunk
};

} // namespace pondry
