/*
 * Parses a response incrementally, from pieces of whatever size they arrive in. feed() queues the
 * bytes in m_pending, and advance() consumes them stage by stage until they run out or m_state
 * leaves reading. parseHead() picks the stage that follows the head, and with it how the end of
 * the body is found; the body collects in m_body. Complete, malformed and tooLarge are final, so
 * one object serves a single response. The owner has to call closed() when the connection ends,
 * since a body with neither length nor chunks has no other end.
 */
#include "PondryServices/HTTPResponseReader.h"

#include <algorithm>

namespace pondry {

namespace {

// A head or a line longer than this is not a reply we can use; it also bounds what a broken
// server can make us hold before we see the end of a line.
constexpr qsizetype headLimit = 64 * 1024;

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Refuses signs, spaces and the empty string, so callers can convert what passes without checking
// the conversion itself.
bool isDigits(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Repeated fields are joined with commas in the order they came: two Content-Length fields of 5
// give "5,5", which parseHead() splits again.
QByteArray valuesOf(const QList<std::pair<QByteArray, QByteArray>> &headers, QByteArrayView name)
{
    QByteArray out;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            out += (out.isEmpty() ? "" : ",") + value;
    }
    return out;
}

} // namespace

HTTPResponseReader::State HTTPResponseReader::feed(QByteArrayView bytes)
{
    if (m_state != State::reading)
        return m_state;
    // With no framing left to look for, the bytes skip m_pending and go straight to the body.
    if (m_stage == Stage::untilClose) {
        appendToBody(bytes);
        return m_state;
    }
    m_pending.append(bytes);
    advance();
    return m_state;
}

// In other stages the state stays reading, which is how the caller can tell that the response was
// cut short.
HTTPResponseReader::State HTTPResponseReader::closed()
{
    if (m_state == State::reading && m_stage == Stage::untilClose)
        m_state = State::complete;
    return m_state;
}

void HTTPResponseReader::appendToBody(QByteArrayView bytes)
{
    // Checked before appending, so m_body never exceeds the limit; a body of exactly bodyLimit
    // bytes still passes.
    if (m_body.size() + bytes.size() > bodyLimit) {
        m_state = State::tooLarge;
        return;
    }
    m_body.append(bytes);
}

// False means either that the line is not whole yet or that it is too long; only m_state tells
// which, and callers return in both cases. A bare LF ends a line as well as CRLF: for "1a\r\n" the
// LF is at 3, the line is "1a" and four bytes are consumed.
bool HTTPResponseReader::takeLine(QByteArray *line)
{
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0) {
        if (m_pending.size() > headLimit)
            m_state = State::malformed;
        return false;
    }
    if (end > headLimit) {
        m_state = State::malformed;
        return false;
    }
    *line = m_pending.left(end > 0 && m_pending.at(end - 1) == '\r' ? end - 1 : end);
    m_pending.remove(0, end + 1);
    return true;
}

// Gives the offset just past the empty line that ends the head, or -1 if it has not come.
// m_scanned lets the next call resume near the end of what was searched, so a head arriving in
// small pieces is not searched from its start each time.
qsizetype HTTPResponseReader::headEnd()
{
    for (qsizetype i = m_scanned; i < m_pending.size(); ++i) {
        if (m_pending.at(i) != '\n')
            continue;
        if (i + 1 < m_pending.size() && m_pending.at(i + 1) == '\n')
            return i + 2;
        if (i + 2 < m_pending.size() && m_pending.at(i + 1) == '\r' && m_pending.at(i + 2) == '\n')
            return i + 3;
    }
    // The last two bytes may yet begin the empty line.
    m_scanned = std::max<qsizetype>(0, m_pending.size() - 2);
    return -1;
}

void HTTPResponseReader::advance()
{
    // Each pass handles one stage. A break leaves only the switch, so the next stage goes on with
    // what is left in m_pending; a return means that more bytes are needed or the state is final.
    while (m_state == State::reading) {
        switch (m_stage) {
        case Stage::head: {
            // Blank lines before a status line are passed over.
            qsizetype lead = 0;
            while (lead < m_pending.size() && (m_pending.at(lead) == '\r' || m_pending.at(lead) == '\n'))
                ++lead;
            if (lead > 0) {
                m_pending.remove(0, lead);
                // The offset counted from bytes that have just been removed.
                m_scanned = 0;
            }
            // The head is parsed once it is whole.
            const qsizetype end = headEnd();
            // A head of exactly headLimit bytes is accepted. One still without its end is given up
            // once more than that is pending.
            if (end < 0 || end > headLimit) {
                if (end > headLimit || m_pending.size() > headLimit)
                    m_state = State::malformed;
                return;
            }
            QList<QByteArray> lines = m_pending.left(end).split('\n');
            m_pending.remove(0, end);
            m_scanned = 0;
            for (QByteArray &line : lines) {
                if (line.endsWith('\r'))
                    line.chop(1);
            }
            // The split leaves empty pieces for the blank line and for what follows the last LF:
            // "A\r\nB\r\n\r\n" gives A, B and two empty ones.
            while (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            if (!parseHead(lines)) {
                m_state = State::malformed;
                return;
            }
            break;
        }
        case Stage::fixed:
        case Stage::chunkData: {
            // Bytes past the end of the body or chunk stay in m_pending, where the next stage
            // finds them.
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_pending.size()));
            appendToBody(QByteArrayView(m_pending).first(take));
            if (m_state != State::reading)
                return;
            m_pending.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            m_stage = m_stage == Stage::fixed ? Stage::done : Stage::chunkEnd;
            break;
        }
        case Stage::chunkSize: {
            QByteArray line;
            if (!takeLine(&line))
                return;
            // Anything after a semicolon is ignored: "1a;x=y" is a chunk of 26 bytes.
            const qsizetype extension = line.indexOf(';');
            const QByteArray size = (extension < 0 ? line : line.left(extension)).trimmed();
            // Fifteen hex digits stay below 2^60, so neither the conversion nor the sum with the
            // body size can overflow. The digits are checked by hand because toLongLong() would
            // also take a sign or a 0x prefix.
            bool ok = size.size() <= 15;
            for (const char c : size)
                ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
            // An empty size would convert to 0 and pass for the last chunk.
            if (!ok || size.isEmpty()) {
                m_state = State::malformed;
                return;
            }
            m_remaining = size.toLongLong(nullptr, 16);
            // The announced size counts at once, before any of the chunk's data is taken in.
            if (m_body.size() + m_remaining > bodyLimit) {
                m_state = State::tooLarge;
                return;
            }
            m_stage = m_remaining == 0 ? Stage::trailers : Stage::chunkData;
            break;
        }
        case Stage::chunkEnd: {
            QByteArray line;
            if (!takeLine(&line))
                return;
            // Anything but an empty line here means the chunk's data did not end where its size
            // said.
            if (!line.isEmpty()) {
                m_state = State::malformed;
                return;
            }
            m_stage = Stage::chunkSize;
            break;
        }
        case Stage::trailers: {
            // Trailer fields are read and dropped; without any, the first line is already the
            // empty one.
            QByteArray line;
            if (!takeLine(&line))
                return;
            if (line.isEmpty())
                m_stage = Stage::done;
            break;
        }
        case Stage::untilClose:
            // Reached when the head has just been parsed: what came behind it is the start of the
            // body. The state stays reading until closed().
            appendToBody(m_pending);
            m_pending.clear();
            return;
        case Stage::done:
            // Bytes beyond the end of the response are discarded.
            m_pending.clear();
            m_state = State::complete;
            return;
        }
    }
}

bool HTTPResponseReader::parseHead(const QList<QByteArray> &lines)
{
    const QByteArray &statusLine = lines.value(0);
    // In "HTTP/1.1 200 OK" the space is at 8, the status at 9 to 11, and 12 must be a space or the
    // end of the line. The size test comes first because the accesses after it rely on it.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' '
        || !isDigits(QByteArrayView(statusLine).sliced(9, 3))
        || (statusLine.size() > 12 && statusLine.at(12) != ' '))
        return false;
    const int status = statusLine.mid(9, 3).toInt();

    QList<std::pair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // An old-style continuation of the previous field's value.
            if (headers.isEmpty())
                return false;
            headers.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A missing colon, an empty name and a space before the colon are all refused.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return false;
        headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    // m_stage is still head here, so advance() goes on to parse the next head, and nothing of the
    // interim one is stored. 101 is left out because it is treated as a final reply without a
    // body.
    if (status >= 100 && status < 200 && status != 101)
        return true; // interim: the real reply follows

    // The order of the cases matters: replies that cannot have a body come first, then
    // Transfer-Encoding, which overrides any Content-Length.
    const QByteArray codings = valuesOf(headers, "Transfer-Encoding");
    const QByteArray lengths = valuesOf(headers, "Content-Length");
    if (m_toHead || status == 101 || status == 204 || status == 304) {
        m_stage = Stage::done;
    } else if (!codings.isEmpty()) {
        // Only chunked marks where the body ends; any other last coding runs to the close.
        m_stage = codings.split(',').last().trimmed().compare("chunked", Qt::CaseInsensitive) == 0
                      ? Stage::chunkSize
                      : Stage::untilClose;
    } else if (lengths.isEmpty()) {
        m_stage = Stage::untilClose;
    } else {
        QByteArray length;
        // Repeated lengths must agree as numbers: "5,5" is 5, while "5,6" makes the head
        // malformed. Eighteen digits always fit a qint64.
        for (const QByteArray &each : lengths.split(',')) {
            const QByteArray value = each.trimmed();
            if (!isDigits(value) || value.size() > 18
                || (!length.isEmpty() && value.toLongLong() != length.toLongLong()))
                return false;
            length = value;
        }
        m_remaining = length.toLongLong();
        m_stage = m_remaining > 0 ? Stage::fixed : Stage::done;
    }
    m_status = status;
    m_headers = std::move(headers);
    // A length past the limit is known to be too much before any of it is taken in.
    if (m_stage == Stage::fixed && m_remaining > bodyLimit)
        m_state = State::tooLarge;
    // Also true when the length is too large: the head was well formed, and the changed m_state
    // ends the loop in advance().
    return true;
}

} // namespace pondry
