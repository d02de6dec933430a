#pragma once

#include "Pondry/DeviceLink/LinkFrame.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pondry {

// Turns the bytes of a channel back into frames. Chunk bodies are handed on as views of the
// input as they arrive, so a resource's body is never gathered in memory; every other frame is
// gathered whole within its bound. A frame that breaks the format stops the reader for good.
class LinkFrameReader
{
public:
    struct Event
    {
        enum class Kind { none, message, resourceHeader, chunk, resourceEnd, resourceAbort, resourceDone, resourceRefused, error };
        Kind kind = Kind::none;
        quint64 token = 0;
        qint64 size = 0;     // resourceHeader: the body's declared size
        QString text;        // resourceHeader: the name; abort, refused: the reason; error: what broke
        QByteArray message;  // message: the JSON bytes
        QByteArrayView body; // chunk: part of the input, valid until the input changes
    };

    // The next event from `input`, consuming what it reads; `none` once `input` is used up
    // without completing one.
    Event next(QByteArrayView &input);
    bool failed() const { return m_failed; }
    // The largest message frame taken from now on (at most `LinkFrame::maxMessage`): a peer that
    // has not proven who it is gets no more than a handshake step needs.
    void setMessageLimit(qsizetype limit) { m_messageLimit = qMin(limit, LinkFrame::maxMessage); }

private:
    Event fail(const QString &why);
    bool take(QByteArrayView &input, qsizetype want);

    QByteArray m_buffer; // the part of the current frame read so far, chunk bodies excepted
    LinkFrame::Type m_type = LinkFrame::Type::message;
    qint64 m_remaining = -1; // the current frame's bytes not yet read; -1 between frames
    quint64 m_chunkToken = 0;
    bool m_inChunkBody = false;
    bool m_failed = false;
    qsizetype m_messageLimit = LinkFrame::maxMessage;
};

} // namespace pondry
