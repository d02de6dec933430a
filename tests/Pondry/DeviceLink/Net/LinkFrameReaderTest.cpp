#include "Pondry/DeviceLink/LinkFrame.h"
#include "Pondry/DeviceLink/LinkFrameReader.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <gtest/gtest.h>

namespace pondry {
namespace {

using Kind = LinkFrameReader::Event::Kind;

struct Seen
{
    Kind kind;
    quint64 token;
    qint64 size;
    QString text;
    QByteArray bytes; // the message, or a chunk's body joined with the chunks before it
};

// Feeds `stream` to a reader `step` bytes at a time and gathers what it reports, consecutive
// chunk pieces of one token joined.
QList<Seen> readAll(const QByteArray &stream, qsizetype step)
{
    LinkFrameReader reader;
    QList<Seen> seen;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        QByteArrayView input = QByteArrayView(stream).sliced(at, qMin(step, stream.size() - at));
        while (true) {
            const auto event = reader.next(input);
            if (event.kind == Kind::none)
                break;
            if (event.kind == Kind::chunk && !seen.isEmpty() && seen.last().kind == Kind::chunk
                && seen.last().token == event.token) {
                seen.last().bytes += event.body.toByteArray();
                continue;
            }
            seen.append({event.kind, event.token, event.size, event.text,
                         event.kind == Kind::chunk ? event.body.toByteArray() : event.message});
            if (event.kind == Kind::error)
                return seen;
        }
        EXPECT_TRUE(input.isEmpty());
    }
    return seen;
}

QByteArray chunk(quint64 token, const QByteArray &body)
{
    QByteArray frame = LinkFrame::resourceChunk(token, body.size());
    frame.replace(LinkFrame::chunkBodyOffset, body.size(), body);
    return frame;
}

TEST(LinkFrameReaderTest, EveryFrameComesBackWhateverWayTheBytesAreCut)
{
    QByteArray body(LinkFrame::maxChunk, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + 3);
    const QString name = QStringLiteral("1F0C9A2B|0|Ré|port \U0001F600.pdf");
    const QByteArray stream = LinkFrame::message(R"({"t":"info","name":"A"})")
                              + LinkFrame::resourceHeader(7, body.size() + 3, name) + chunk(7, body)
                              + chunk(7, "xyz") + LinkFrame::resourceEnd(7) + LinkFrame::resourceDone(9)
                              + LinkFrame::resourceAbort(11, QStringLiteral("gone"))
                              + LinkFrame::resourceRefused(0xFFFFFFFFFFFFFFFFull, QStringLiteral("refused"))
                              + LinkFrame::resourceHeader(8, 0, QString());

    for (qsizetype step : {qsizetype(1), qsizetype(3), qsizetype(4096), stream.size()}) {
        SCOPED_TRACE(step);
        const QList<Seen> seen = readAll(stream, step);
        ASSERT_EQ(seen.size(), 8);
        EXPECT_EQ(seen[0].kind, Kind::message);
        EXPECT_EQ(seen[0].bytes, QByteArray(R"({"t":"info","name":"A"})"));
        EXPECT_EQ(seen[1].kind, Kind::resourceHeader);
        EXPECT_EQ(seen[1].token, 7u);
        EXPECT_EQ(seen[1].size, body.size() + 3);
        EXPECT_EQ(seen[1].text, name);
        EXPECT_EQ(seen[2].kind, Kind::chunk);
        EXPECT_EQ(seen[2].bytes, body + "xyz");
        EXPECT_EQ(seen[3].kind, Kind::resourceEnd);
        EXPECT_EQ(seen[4].kind, Kind::resourceDone);
        EXPECT_EQ(seen[4].token, 9u);
        EXPECT_EQ(seen[5].kind, Kind::resourceAbort);
        EXPECT_EQ(seen[5].text, QStringLiteral("gone"));
        EXPECT_EQ(seen[6].kind, Kind::resourceRefused);
        EXPECT_EQ(seen[6].token, 0xFFFFFFFFFFFFFFFFull);
        EXPECT_EQ(seen[7].kind, Kind::resourceHeader);
        EXPECT_EQ(seen[7].size, 0);
    }
}

QByteArray rawFrame(quint32 length, quint8 type, const QByteArray &fields = QByteArray())
{
    QByteArray bytes(5, Qt::Uninitialized);
    qToBigEndian<quint32>(length, bytes.data());
    bytes[4] = char(type);
    return bytes + fields;
}

QByteArray be64(qint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian<qint64>(value, bytes.data());
    return bytes;
}

TEST(LinkFrameReaderTest, BrokenFramesStopTheReaderBeforeTheirFieldsAreRead)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"no type", rawFrame(0, 1)},
        {"unknown type", rawFrame(2, 0, "x")},
        {"type past the last", rawFrame(2, 8, "x")},
        {"empty message", rawFrame(1, 1)},
        {"message over the bound", rawFrame(quint32(LinkFrame::maxMessage) + 2, 1)},
        {"length near 4 GiB", rawFrame(0xFFFFFFFFu, 1)},
        {"chunk over the bound", rawFrame(quint32(1 + 8 + LinkFrame::maxChunk + 1), 3)},
        {"chunk without body", rawFrame(1 + 8, 3, be64(1))},
        {"header without size", rawFrame(1 + 8, 2, be64(1))},
        {"name over the bound", rawFrame(quint32(1 + 16 + LinkFrame::maxName + 1), 2)},
        {"negative size", rawFrame(1 + 16 + 1, 2, be64(1) + be64(-5) + "a")},
        {"name not UTF-8", rawFrame(1 + 16 + 2, 2, be64(1) + be64(5) + "\xC3\x28")},
        {"end with extra bytes", rawFrame(1 + 9, 4, be64(1) + "x")},
        {"reason over the bound", rawFrame(quint32(1 + 8 + LinkFrame::maxReason + 1), 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Anything after the broken frame is never looked at.
        const QList<Seen> seen = readAll(LinkFrame::message("{}") + c.bytes + LinkFrame::message("{}"), 1);
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0].kind, Kind::message);
        EXPECT_EQ(seen[1].kind, Kind::error);
    }

    LinkFrameReader reader;
    QByteArray broken = rawFrame(0, 1);
    QByteArrayView input(broken);
    EXPECT_EQ(reader.next(input).kind, Kind::error);
    QByteArray good = LinkFrame::message("{}");
    QByteArrayView more(good);
    EXPECT_EQ(reader.next(more).kind, Kind::error);
    EXPECT_TRUE(reader.failed());
}

} // namespace
} // namespace pondry
