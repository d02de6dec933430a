#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace pondry {

// The link's frames on a secure channel: a 4-byte big-endian length of what follows, a type
// byte, then the type's fields. Messages and resource headers travel whole; a resource's body
// follows its header as chunks and ends with an end frame, which the receiver answers with
// "done" once the file is complete, or with "refused" at any point (at once when nobody takes
// the resource). Every length is bounded, so a peer can make the receiver hold no more than
// one frame's fields.
struct LinkFrame
{
    enum class Type : quint8 {
        message = 1,        // a JSON object's bytes
        resourceHeader = 2, // token (8), size (8), name (UTF-8)
        resourceChunk = 3,  // token (8), body bytes
        resourceEnd = 4,    // token (8): the sender sent the whole body
        resourceAbort = 5,  // token (8), reason: the sender gives the resource up
        resourceDone = 6,   // token (8): the receiver has the whole body
        resourceRefused = 7 // token (8), reason: the receiver takes no (more) bytes
    };

    static constexpr qsizetype lengthSize = 4;
    static constexpr qsizetype headerSize = lengthSize + 1;
    static constexpr qsizetype tokenSize = 8;
    static constexpr qsizetype maxMessage = 1024 * 1024;
    static constexpr qsizetype maxName = 4096;
    static constexpr qsizetype maxReason = 1024;
    static constexpr qsizetype maxChunk = 256 * 1024;

    // The reason of a refusal whose receiver ran out of disk space midway: a sender that knows
    // it says so, any other shows the reason no more than it shows any other.
    static constexpr char noRoomReason[] = "no room";

    static QByteArray message(const QByteArray &json);
    static QByteArray resourceHeader(quint64 token, qint64 size, const QString &name);
    // A chunk frame for `size` body bytes; the caller fills them in at `chunkBodyOffset`.
    static QByteArray resourceChunk(quint64 token, qsizetype size);
    static constexpr qsizetype chunkBodyOffset = headerSize + tokenSize;
    static QByteArray resourceEnd(quint64 token);
    static QByteArray resourceAbort(quint64 token, const QString &reason);
    static QByteArray resourceDone(quint64 token);
    static QByteArray resourceRefused(quint64 token, const QString &reason);
};

} // namespace pondry
