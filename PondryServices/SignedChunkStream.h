#pragma once

#include "PondryServices/HTTPBody.h"
#include "PondryServices/SigV4.h"

#include <QByteArray>
#include <QIODevice>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pondry {

// An S3 body sent as signed chunks ("aws-chunked"), made while it is read: each chunk of the
// source is hashed, signed and framed as "hex(size);chunk-signature=<sig>\r\n<data>\r\n", and
// an empty chunk closes the body. The file is thus read once, with no hash pass before the
// request, and only one chunk is held at a time.
//
// The source is read, hashed and signed on a thread of its own, a few chunks ahead of the reader,
// so that sending waits on the socket rather than on the hash: a read waits only when the
// reader has caught up with it. Each chunk is framed in a buffer of its own, which readBlock()
// hands out whole, so the sender passes it to the socket without copying it; a buffer the
// socket has let go of is filled again.
//
// It yields exactly SigV4::chunkedLength(size, chunkSize) bytes, or fails the read when the
// source ends short of `size` or cannot be read.
class SignedChunkStream : public QIODevice, public HTTPBlockSource
{
public:
    // 256 KiB: a chunk costs one read of the file, one signature and one write to the socket,
    // and the framing adds 90 bytes to it; chunks this size and few of them in flight keep
    // what is read, hashed and sent still in the processor's cache when the next step takes
    // it, where megabyte chunks had every step fetch it from memory again. S3 wants at least
    // 8 KiB.
    static constexpr qint64 defaultChunkSize = 256 << 10;
    // Chunks made ahead of the reader at most: memory stays at a few chunks whatever the size.
    static constexpr int chunksAhead = 4;

    // `source` is read from its current position (opened by open() if it is not open yet).
    SignedChunkStream(std::unique_ptr<QIODevice> source, qint64 size, SigV4::ChunkSigner signer,
                      qint64 chunkSize = defaultChunkSize);
    ~SignedChunkStream() override;

    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // The length of the whole body on the wire.
    qint64 encodedSize() const { return m_encodedSize; }
    // The next framed chunk whole (the rest of it after a read() that took part of one).
    std::optional<QByteArray> readBlock() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Frame
    {
        QByteArray bytes; // the framed chunk, exactly
        qint64 begin = 0; // what a read() has left of it
    };
    // The maker's side: frames the next chunk into `frame`; false when the source fails.
    bool makeChunk(Frame &frame, QString &error);
    void make();
    void stopMaking();
    // The reader's side, with the lock held: waits for the next frame; false at the end of the
    // body or on a failure (then m_failed).
    bool waitForFrame(std::unique_lock<std::mutex> &lock);
    // Hands the front frame's buffer back for the maker to fill again once no one else holds it.
    void release();

    std::unique_ptr<QIODevice> m_source;
    qint64 m_size;
    qint64 m_chunkSize;
    qint64 m_encodedSize;
    SigV4::ChunkSigner m_signer;
    qint64 m_consumed = 0; // source bytes framed so far (the maker's)
    qint64 m_produced = 0; // body bytes handed out so far (the reader's)
    bool m_failed = false; // the reader has met the failure

    std::thread m_maker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Frame> m_ready;        // framed, in order
    std::vector<QByteArray> m_spare;  // read out, for the maker to fill again once the socket has let go
    bool m_madeAll = false;           // the empty chunk is framed
    bool m_makeFailed = false;
    QString m_makeError;
    bool m_stop = false;
};

} // namespace pondry
