#pragma once

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

namespace pondry::test {

// A PNG of one colour, 8-bit RGB, written row by row: a picture of many pixels in a small file,
// made without holding its pixels in memory.
inline QByteArray solidPng(quint32 width, quint32 height)
{
    const auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray out(4, '\0');
        qToBigEndian(quint32(data.size()), out.data());
        const QByteArray body = QByteArray(type, 4) + data;
        out += body;
        QByteArray crc(4, '\0');
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc.data());
        return out + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB

    QByteArray row(1 + qsizetype(width) * 3, '\0'); // filter "none", then the pixels
    for (qsizetype i = 1; i < row.size(); i += 3) {
        row[i] = char(40);
        row[i + 1] = char(90);
        row[i + 2] = char(200);
    }
    z_stream stream{};
    deflateInit(&stream, 9);
    QByteArray compressed;
    char buffer[64 * 1024];
    for (quint32 y = 0; y < height; ++y) {
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            compressed.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed)
           + chunk("IEND", {});
}

} // namespace pondry::test
