#pragma once

#include "PondryServices/SigV4.h"

#include <QByteArray>
#include <QIODevice>

#include <memory>

namespace pondry {

// An S3 body sent as signed chunks ("aws-chunked"), made while it is read: each chunk of the
// source is hashed, signed and framed as "hex(size);chunk-signature=<sig>\r\n<data>\r\n", and
// an empty chunk closes the body. The file is thus read once, with no hash pass before the
// request, and only one chunk is held at a time.
//
// It yields exactly SigV4::chunkedLength(size, chunkSize) bytes, or fails the read when the
// source ends short of `size` or cannot be read.
class SignedChunkStream : public QIODevice
{
public:
    // 1 MiB: the upload reads its body in blocks of this size, a chunk costs one read of the
    // file and one signature, and the framing adds 90 bytes a MiB. S3 wants at least 8 KiB.
    static constexpr qint64 defaultChunkSize = 1 << 20;

    // `source` is read from its current position (opened by open() if it is not open yet).
    SignedChunkStream(std::unique_ptr<QIODevice> source, qint64 size, SigV4::ChunkSigner signer,
                      qint64 chunkSize = defaultChunkSize);
    ~SignedChunkStream() override;

    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // The length of the whole body on the wire.
    qint64 encodedSize() const { return m_encodedSize; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool nextChunk();

    std::unique_ptr<QIODevice> m_source;
    qint64 m_size;
    qint64 m_chunkSize;
    qint64 m_encodedSize;
    SigV4::ChunkSigner m_signer;
    QByteArray m_frame;
    qint64 m_begin = 0; // what is left of the current frame
    qint64 m_end = 0;
    qint64 m_consumed = 0; // source bytes framed so far
    qint64 m_produced = 0; // body bytes handed out so far
    bool m_closed = false; // the empty chunk is framed
    bool m_failed = false;
};

} // namespace pondry
