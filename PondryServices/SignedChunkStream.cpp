#include "PondryServices/SignedChunkStream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace pondry {

namespace {

// Room before the data for the longest chunk header: 16 hex digits, ";chunk-signature=", the
// signature and CRLF.
constexpr qint64 headerRoom = 16 + 17 + 64 + 2;

QByteArray hexSHA256(const char *data, qint64 size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size_t(size), digest, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

} // namespace

SignedChunkStream::SignedChunkStream(std::unique_ptr<QIODevice> source, qint64 size, SigV4::ChunkSigner signer,
                                     qint64 chunkSize)
    : m_source(std::move(source)), m_size(std::max<qint64>(size, 0)), m_chunkSize(std::max<qint64>(chunkSize, 1)),
      m_encodedSize(SigV4::chunkedLength(m_size, m_chunkSize)), m_signer(std::move(signer))
{}

SignedChunkStream::~SignedChunkStream()
{
    stopMaking();
}

void SignedChunkStream::stopMaking()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_maker.joinable())
        m_maker.join();
}

bool SignedChunkStream::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !m_source) {
        setErrorString(QStringLiteral("it can only be read"));
        return false;
    }
    if (!m_source->isOpen() && !m_source->open(ReadOnly)) {
        setErrorString(m_source->errorString());
        return false;
    }
    if (!QIODevice::open(mode | Unbuffered))
        return false;
    // From here on the source belongs to the maker alone.
    if (!m_maker.joinable()) {
        try {
            m_maker = std::thread([this] { make(); });
        } catch (const std::system_error &) {
            setErrorString(QStringLiteral("no thread could be started to read it"));
            QIODevice::close();
            return false;
        }
    }
    return true;
}

qint64 SignedChunkStream::bytesAvailable() const
{
    return m_encodedSize - m_produced + QIODevice::bytesAvailable();
}

bool SignedChunkStream::makeChunk(Frame &frame, QString &error)
{
    const qint64 size = std::min(m_chunkSize, m_size - m_consumed);
    if (frame.bytes.size() < headerRoom + size + 2)
        frame.bytes.resize(headerRoom + size + 2);
    char *data = frame.bytes.data() + headerRoom;
    for (qint64 got = 0; got < size;) {
        const qint64 n = m_source->read(data + got, size - got);
        if (n < 0) {
            error = m_source->errorString();
            return false;
        }
        if (n == 0) {
            // A file that shrank since its size was taken: what was signed can no longer be sent.
            error = QStringLiteral("it ended %1 bytes short").arg(m_size - m_consumed - got);
            return false;
        }
        got += n;
    }
    const QByteArray header =
        QByteArray::number(size, 16) + ";chunk-signature=" + m_signer.next(hexSHA256(data, size)) + "\r\n";
    frame.begin = headerRoom - header.size();
    std::memcpy(frame.bytes.data() + frame.begin, header.constData(), size_t(header.size()));
    std::memcpy(data + size, "\r\n", 2);
    frame.end = headerRoom + size + 2;
    m_consumed += size;
    return true;
}

void SignedChunkStream::make()
{
    for (;;) {
        Frame frame;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_ready.size() < size_t(chunksAhead); });
            if (m_stop)
                return;
            if (!m_spare.empty()) {
                frame.bytes = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        QString error;
        // The empty chunk closes the body.
        const bool last = m_consumed == m_size;
        const bool made = makeChunk(frame, error);
        {
            std::lock_guard lock(m_mutex);
            if (made) {
                m_ready.push_back(std::move(frame));
                m_madeAll = last;
            } else {
                m_makeFailed = true;
                m_makeError = error;
            }
        }
        m_changed.notify_all();
        if (!made || last)
            return;
    }
}

qint64 SignedChunkStream::readData(char *out, qint64 maxSize)
{
    qint64 copied = 0;
    if (m_failed)
        return -1;
    std::unique_lock lock(m_mutex);
    while (copied < maxSize) {
        // The reader has caught up with the maker: it waits for the next chunk.
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_madeAll || m_makeFailed; });
        if (m_ready.empty()) {
            if (m_madeAll)
                break;
            // The source stopped part-way into a chunk: nothing after it can be framed.
            setErrorString(m_makeError);
            m_failed = true;
            m_produced += copied;
            return copied > 0 ? copied : -1;
        }
        Frame &frame = m_ready.front();
        const qint64 n = std::min(maxSize - copied, frame.end - frame.begin);
        std::memcpy(out + copied, frame.bytes.constData() + frame.begin, size_t(n));
        frame.begin += n;
        copied += n;
        if (frame.begin == frame.end) {
            m_spare.push_back(std::move(frame.bytes));
            m_ready.pop_front();
            m_changed.notify_all();
        }
    }
    m_produced += copied;
    return copied;
}

} // namespace pondry
