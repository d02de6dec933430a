#include "PondryServices/MultipartBody.h"

#include <QFileInfo>

#include <cstring>

namespace pondry {

MultipartBody::MultipartBody(QByteArray head, const QString &filePath, QByteArray tail, QObject *parent)
    : QIODevice(parent), m_head(std::move(head)), m_file(filePath), m_tail(std::move(tail))
{}

bool MultipartBody::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !m_file.open(QIODevice::ReadOnly)) {
        setErrorString(m_file.errorString());
        return false;
    }
    m_fileSize = m_file.size();
    m_headPos = m_tailPos = m_fileRead = 0;
    return QIODevice::open(mode);
}

void MultipartBody::close()
{
    m_file.close();
    QIODevice::close();
}

qint64 MultipartBody::totalSize() const
{
    const QFileInfo info(m_file.fileName());
    if (!info.isFile())
        return -1;
    return m_head.size() + info.size() + m_tail.size();
}

qint64 MultipartBody::bytesAvailable() const
{
    return (m_head.size() - m_headPos) + (m_fileSize - m_fileRead) + (m_tail.size() - m_tailPos)
           + QIODevice::bytesAvailable();
}

bool MultipartBody::atEnd() const
{
    return bytesAvailable() == 0;
}

qint64 MultipartBody::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    if (m_headPos < m_head.size() && done < maxSize) {
        const qint64 n = std::min(maxSize - done, m_head.size() - m_headPos);
        std::memcpy(data + done, m_head.constData() + m_headPos, n);
        m_headPos += n;
        done += n;
    }
    while (m_headPos == m_head.size() && m_fileRead < m_fileSize && done < maxSize) {
        const qint64 n = m_file.read(data + done, std::min(maxSize - done, m_fileSize - m_fileRead));
        if (n <= 0) {
            // The file shrank or failed under us: the promised length can no longer be kept.
            setErrorString(m_file.errorString());
            return done > 0 ? done : -1;
        }
        m_fileRead += n;
        done += n;
    }
    if (m_fileRead == m_fileSize && m_headPos == m_head.size() && m_tailPos < m_tail.size() && done < maxSize) {
        const qint64 n = std::min(maxSize - done, m_tail.size() - m_tailPos);
        std::memcpy(data + done, m_tail.constData() + m_tailPos, n);
        m_tailPos += n;
        done += n;
    }
    return done;
}

} // namespace pondry
