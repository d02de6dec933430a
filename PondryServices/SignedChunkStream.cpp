#include "PondryServices/SignedChunkStream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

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

SignedChunkStream::~SignedChunkStream() = default;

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
    return QIODevice::open(mode | Unbuffered);
}

qint64 SignedChunkStream::bytesAvailable() const
{
    return m_encodedSize - m_produced + QIODevice::bytesAvailable();
}

bool SignedChunkStream::nextChunk()
{
    const qint64 size = std::min(m_chunkSize, m_size - m_consumed);
    if (m_frame.size() < headerRoom + size + 2)
        m_frame.resize(headerRoom + size + 2);
    char *data = m_frame.data() + headerRoom;
    for (qint64 got = 0; got < size;) {
        const qint64 n = m_source->read(data + got, size - got);
        if (n < 0) {
            setErrorString(m_source->errorString());
            return false;
        }
        if (n == 0) {
            // A file that shrank since its size was taken: what was signed can no longer be sent.
            setErrorString(QStringLiteral("it ended %1 bytes short").arg(m_size - m_consumed - got));
            return false;
        }
        got += n;
    }
    const QByteArray header =
        QByteArray::number(size, 16) + ";chunk-signature=" + m_signer.next(hexSHA256(data, size)) + "\r\n";
    m_begin = headerRoom - header.size();
    std::memcpy(m_frame.data() + m_begin, header.constData(), size_t(header.size()));
    std::memcpy(data + size, "\r\n", 2);
    m_end = headerRoom + size + 2;
    m_consumed += size;
    m_closed = size == 0;
    return true;
}

qint64 SignedChunkStream::readData(char *out, qint64 maxSize)
{
    qint64 copied = 0;
    if (m_failed)
        return -1;
    while (copied < maxSize) {
        if (m_begin == m_end) {
            if (m_closed)
                break;
            if (!nextChunk()) {
                // The source stopped part-way into a chunk: nothing after it can be framed.
                m_failed = true;
                m_begin = m_end = 0;
                m_produced += copied;
                return copied > 0 ? copied : -1;
            }
        }
        const qint64 n = std::min(maxSize - copied, m_end - m_begin);
        std::memcpy(out + copied, m_frame.constData() + m_begin, size_t(n));
        m_begin += n;
        copied += n;
    }
    m_produced += copied;
    return copied;
}

} // namespace pondry
