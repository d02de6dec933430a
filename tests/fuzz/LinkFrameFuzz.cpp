// A peer's bytes, cut into pieces where the first byte says, through the frame reader; every
// message frame through the message decoder.
#include "Pondry/DeviceLink/LinkFrameReader.h"
#include "Pondry/DeviceLink/LinkMessage.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype cut = qsizetype(data[0]) + 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    pondry::LinkFrameReader reader;
    for (qsizetype at = 0; at < bytes.size() && !reader.failed(); at += cut) {
        // Each piece is its own buffer, as a socket's reads are: views into an earlier one
        // must not be read once it is gone.
        const QByteArray piece = bytes.mid(at, cut);
        QByteArrayView input(piece);
        for (;;) {
            const pondry::LinkFrameReader::Event event = reader.next(input);
            if (event.kind == pondry::LinkFrameReader::Event::Kind::none
                || event.kind == pondry::LinkFrameReader::Event::Kind::error)
                break;
            if (event.kind == pondry::LinkFrameReader::Event::Kind::message)
                (void)pondry::LinkMessage::fromBytes(event.message);
            if (event.kind == pondry::LinkFrameReader::Event::Kind::chunk && !event.body.isEmpty())
                (void)event.body.back(); // the view is read while it is valid
        }
    }
    return 0;
}
