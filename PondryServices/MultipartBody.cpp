/*
 * Presents head, file and tail as one seekable device of known length. open() measures the file
 * and fixes the total; until then size() is 0. From there m_offset tells readData() which part the
 * next byte comes from, and seek() moves it in step with the base class.
 */
#include "PondryServices/MultipartBody.h"
#include "storage/PrivateFiles.h"

#include <QFileInfo>

#include <cstring>

namespace pondry {

MultipartBody::MultipartBody(QByteArray head, const QString &filePath, QByteArray tail, QObject *parent)
    : QIODevice(parent), m_head(std::move(head)), m_file(filePath), m_tail(std::move(tail))
{}

bool MultipartBody::open(OpenMode mode)
{
    QString reason;
    if ((mode & WriteOnly) || !PrivateFiles::openRegularForReading(m_file, &reason)) {
        setErrorString(reason.isEmpty() ? m_file.errorString() : reason);
        return false;
    }
    m_fileSize = m_file.size();
    m_size = m_head.size() + m_fileSize + m_tail.size();
    m_offset = 0;
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

void MultipartBody::close()
{
    m_file.close();
    QIODevice::close();
}

qint64 MultipartBody::totalSize() const
{
    // Asks the path rather than m_size, so it also works before open().
    const QFileInfo info(m_file.fileName());
    if (!info.isFile())
        return -1;
    return m_head.size() + info.size() + m_tail.size();
}

bool MultipartBody::seek(qint64 pos)
{
    if (pos < 0 || pos > m_size || !QIODevice::seek(pos))
        return false;
    m_offset = pos;
    return true;
}

qint64 MultipartBody::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    const qint64 fileEnd = m_head.size() + m_fileSize;
    while (done < maxSize && m_offset < m_size) {
        qint64 n = 0;
        if (m_offset < m_head.size()) {
            // With a head of 100 bytes and a file of 1000, a read of 50 at offset 80 takes 20 here
            // and 30 from the file on the next turn of the loop.
            n = std::min(maxSize - done, m_head.size() - m_offset);
            std::memcpy(data + done, m_head.constData() + m_offset, n);
        } else if (m_offset < fileEnd) {
            const qint64 inFile = m_offset - m_head.size();
            if (m_file.pos() != inFile && !m_file.seek(inFile))
                return done > 0 ? done : -1;
            n = m_file.read(data + done, std::min(maxSize - done, fileEnd - m_offset));
            if (n <= 0) {
                // The file shrank or failed under us: the promised length can no longer be kept.
                setErrorString(m_file.errorString());
                // Bytes already gathered are delivered first; m_offset stays at the failing place,
                // so the next read tries there again and gets -1 if it still fails.
                return done > 0 ? done : -1;
            }
        } else {
            n = std::min(maxSize - done, m_size - m_offset);
            std::memcpy(data + done, m_tail.constData() + (m_offset - fileEnd), n);
        }
        m_offset += n;
        done += n;
    }
    return done;
}

} // namespace pondry
