#include "PondryServices/SignedChunkStream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

namespace pondry {

namespace {

// The chunk header before the data: hex(size) ";chunk-signature=" 64 hex digits CRLF. Its length
// is known before the data is read, so the data goes straight to its place in the frame.
qint64 headerLength(qint64 size)
{
    qint64 digits = 1;
    for (qint64 rest = size >> 4; rest > 0; rest >>= 4)
        ++digits;
    return digits + 17 + 64 + 2;
}

// Spare buffers kept beyond those in flight: enough to refill from while the socket still
// holds the ones it was given.
constexpr size_t spareLimit = 2 * SignedChunkStream::chunksAhead;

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
    const qint64 head = headerLength(size);
    // A buffer kept from an earlier chunk has room already: resizing it allocates nothing.
    frame.bytes.resize(head + size + 2);
    char *data = frame.bytes.data() + head;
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
    Q_ASSERT(header.size() == head);
    std::memcpy(frame.bytes.data(), header.constData(), size_t(head));
    std::memcpy(data + size, "\r\n", 2);
    frame.begin = 0;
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
            // Only a buffer the socket has let go of may be written again.
            const auto free = std::find_if(m_spare.begin(), m_spare.end(),
                                           [](const QByteArray &bytes) { return bytes.isDetached(); });
            if (free != m_spare.end()) {
                // The socket's thread read the buffer before it let go; what it read comes first.
                std::atomic_thread_fence(std::memory_order_acquire);
                frame.bytes = std::move(*free);
                m_spare.erase(free);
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

bool SignedChunkStream::waitForFrame(std::unique_lock<std::mutex> &lock)
{
    // The reader has caught up with the maker: it waits for the next chunk.
    m_changed.wait(lock, [this] { return !m_ready.empty() || m_madeAll || m_makeFailed; });
    if (!m_ready.empty())
        return true;
    if (!m_madeAll) {
        // The source stopped part-way into a chunk: nothing after it can be framed.
        setErrorString(m_makeError);
        m_failed = true;
    }
    return false;
}

void SignedChunkStream::release()
{
    if (m_spare.size() >= spareLimit)
        m_spare.erase(m_spare.begin());
    m_spare.push_back(std::move(m_ready.front().bytes));
    m_ready.pop_front();
    m_changed.notify_all();
}

qint64 SignedChunkStream::readData(char *out, qint64 maxSize)
{
    qint64 copied = 0;
    if (m_failed)
        return -1;
    std::unique_lock lock(m_mutex);
    while (copied < maxSize) {
        if (!waitForFrame(lock)) {
            if (!m_failed)
                break;
            m_produced += copied;
            return copied > 0 ? copied : -1;
        }
        Frame &frame = m_ready.front();
        const qint64 n = std::min(maxSize - copied, frame.bytes.size() - frame.begin);
        std::memcpy(out + copied, frame.bytes.constData() + frame.begin, size_t(n));
        frame.begin += n;
        copied += n;
        if (frame.begin == frame.bytes.size())
            release();
    }
    m_produced += copied;
    return copied;
}

std::optional<QByteArray> SignedChunkStream::readBlock()
{
    if (m_failed || !isOpen())
        return std::nullopt;
    std::unique_lock lock(m_mutex);
    if (!waitForFrame(lock)) {
        if (m_failed)
            return std::nullopt;
        return QByteArray();
    }
    Frame &frame = m_ready.front();
    // Shared, not copied: the buffer is filled again only once the taker has let go of it.
    QByteArray block = frame.begin == 0 ? frame.bytes : frame.bytes.sliced(frame.begin);
    m_produced += block.size();
    release();
    return block;
}

} // namespace pondry
