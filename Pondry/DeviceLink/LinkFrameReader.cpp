/*
 * Parses a channel's byte stream as a state machine that can stop and resume at any byte. Between
 * frames it gathers the five header bytes and checks type and length; then it gathers the fields
 * whole or, for a chunk, gathers the token and passes the body through in pieces. One buffer
 * serves header, token and fields in turn and is emptied after each. A caller repeats next() until
 * it yields no event, and must stop at an error, which can leave input unread.
 */
#include "Pondry/DeviceLink/LinkFrameReader.h"

#include <QStringDecoder>
#include <QtEndian>

#include <optional>
#include <utility>

namespace pondry {

namespace {

using Type = LinkFrame::Type;
using Kind = LinkFrameReader::Event::Kind;

// The smallest and largest field sizes of each frame type; nothing outside them is read.
bool fieldsFit(Type type, qint64 size, qsizetype messageLimit)
{
    // `size` leaves out the type byte. A resource header, for example, takes 16 to 4112 bytes:
    // token and size, then a name of up to 4096.
    switch (type) {
    case Type::message:
        return size >= 1 && size <= messageLimit;
    case Type::resourceHeader:
        return size >= 2 * LinkFrame::tokenSize && size <= 2 * LinkFrame::tokenSize + LinkFrame::maxName;
    case Type::resourceChunk:
        return size > LinkFrame::tokenSize && size <= LinkFrame::tokenSize + LinkFrame::maxChunk;
    case Type::resourceEnd:
    case Type::resourceDone:
        return size == LinkFrame::tokenSize;
    case Type::resourceAbort:
    case Type::resourceRefused:
        return size >= LinkFrame::tokenSize && size <= LinkFrame::tokenSize + LinkFrame::maxReason;
    }
    return false;
}

bool knownType(quint8 type)
{
    return type >= quint8(Type::message) && type <= quint8(Type::resourceRefused);
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

LinkFrameReader::Event LinkFrameReader::fail(const QString &why)
{
    m_failed = true;
    m_buffer.clear();
    Event event;
    event.kind = Kind::error;
    event.text = why;
    return event;
}

// Tops the buffer up to `want` bytes and moves `input` past what it took. False means the input
// ran out; a later call with the same `want` continues from the same buffer.
bool LinkFrameReader::take(QByteArrayView &input, qsizetype want)
{
    const qsizetype missing = want - m_buffer.size();
    const qsizetype now = qMin(missing, input.size());
    m_buffer.append(input.first(now));
    input = input.sliced(now);
    return m_buffer.size() == want;
}

LinkFrameReader::Event LinkFrameReader::next(QByteArrayView &input)
{
    if (m_failed)
        return fail(QStringLiteral("the channel's frames broke off earlier"));
    while (!input.isEmpty()) {
        if (m_remaining < 0) {
            if (!take(input, LinkFrame::headerSize))
                return {};
            const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
            const quint8 type = quint8(m_buffer[LinkFrame::lengthSize]);
            m_buffer.clear();
            // Length zero is ruled out before one is subtracted for the type byte below.
            if (length < 1 || !knownType(type))
                return fail(QStringLiteral("a frame of an unknown type"));
            m_type = Type(type);
            // The message limit counts as it stands now; changing it while the frame's fields
            // arrive does not affect this frame.
            if (!fieldsFit(m_type, qint64(length) - 1, m_messageLimit))
                return fail(QStringLiteral("a frame of %1 bytes, outside its type's bounds").arg(length));
            m_remaining = qint64(length) - 1;
            m_inChunkBody = false;
            continue;
        }

        if (m_type == Type::resourceChunk) {
            if (!m_inChunkBody) {
                if (!take(input, LinkFrame::tokenSize))
                    return {};
                m_chunkToken = qFromBigEndian<quint64>(m_buffer.constData());
                m_buffer.clear();
                m_remaining -= LinkFrame::tokenSize;
                m_inChunkBody = true;
            }
            // A body of 100 bytes that arrives as 60 and 40 gives two chunk events with the same
            // token; `m_remaining` goes 100, 40, 0 and then -1 for the next header.
            const qsizetype now = qsizetype(qMin<qint64>(m_remaining, input.size()));
            // The input may end right after the token, with no body byte to report yet.
            if (now == 0)
                return {};
            Event event;
            event.kind = Kind::chunk;
            event.token = m_chunkToken;
            event.body = input.first(now);
            input = input.sliced(now);
            m_remaining -= now;
            if (m_remaining == 0)
                m_remaining = -1;
            return event;
        }

        if (!take(input, qsizetype(m_remaining)))
            return {};
        const QByteArray fields = std::exchange(m_buffer, QByteArray());
        m_remaining = -1;
        Event event;
        if (m_type == Type::message) {
            event.kind = Kind::message;
            event.message = fields;
            return event;
        }
        // fieldsFit() has made sure that the token is there, and for a resource header the size
        // too.
        event.token = qFromBigEndian<quint64>(fields.constData());
        QByteArrayView rest = QByteArrayView(fields).sliced(LinkFrame::tokenSize);
        switch (m_type) {
        case Type::resourceHeader: {
            event.kind = Kind::resourceHeader;
            event.size = qFromBigEndian<qint64>(rest.data());
            if (event.size < 0)
                return fail(QStringLiteral("a resource of negative size"));
            auto name = strictUtf8(rest.sliced(LinkFrame::tokenSize));
            if (!name)
                return fail(QStringLiteral("a resource name that is not UTF-8"));
            event.text = *name;
            return event;
        }
        case Type::resourceEnd:
            event.kind = Kind::resourceEnd;
            return event;
        case Type::resourceDone:
            event.kind = Kind::resourceDone;
            return event;
        case Type::resourceAbort:
        case Type::resourceRefused: {
            event.kind = m_type == Type::resourceAbort ? Kind::resourceAbort : Kind::resourceRefused;
            // A reason is only ever shown; a broken one is not worth the channel.
            event.text = QString::fromUtf8(rest);
            return event;
        }
        // Both were handled above; naming them keeps the switch complete without a default.
        case Type::message:
        case Type::resourceChunk:
            break;
        }
        return fail(QStringLiteral("a frame of an unknown type"));
    }
    return {};
}

} // namespace pondry
