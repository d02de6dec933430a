/*
 * Holds what a request sends and opens a new device on it for each sending. The factories record
 * the kind and its source, and open() turns that into a readable device or a message for the user.
 * Files and streams are opened only then, so a missing file shows up at sending, not at
 * construction.
 */
#include "PondryServices/HTTPBody.h"
#include "storage/PrivateFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace pondry {

HTTPBody HTTPBody::data(QByteArray bytes)
{
    HTTPBody b;
    b.m_kind = Kind::data;
    // The size is taken before the move, which leaves `bytes` without its content.
    b.m_size = bytes.size();
    b.m_bytes = std::move(bytes);
    return b;
}

// The size stays 0 for this kind; HTTPCall asks the opened file for it.
HTTPBody HTTPBody::file(QString path)
{
    HTTPBody b;
    b.m_kind = Kind::file;
    b.m_fileName = QFileInfo(path).fileName();
    b.m_path = std::move(path);
    return b;
}

// For a sequential device HTTPCall relies on `size`, since such a device can't tell its own
// length.
HTTPBody HTTPBody::stream(Opener open, qint64 size, QString fileName)
{
    HTTPBody b;
    b.m_kind = Kind::stream;
    b.m_opener = std::move(open);
    b.m_size = size;
    b.m_fileName = std::move(fileName);
    return b;
}

QString HTTPBody::readFailure(const QString &fileName, const QString &reason)
{
    if (fileName.isEmpty())
        return QStringLiteral("The upload couldn't be read: %1.").arg(reason);
    // Both values go in with one arg() call, so a "%2" inside a file name is not replaced.
    return QStringLiteral("The file \u201c%1\u201d couldn't be read: %2.").arg(fileName, reason);
}

// For an empty body the result is null with `error` untouched, so callers check the kind first, as
// HTTPCall does.
std::unique_ptr<QIODevice> HTTPBody::open(QString *error) const
{
    switch (m_kind) {
    case Kind::none:
        return nullptr;
    case Kind::data: {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(m_bytes);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    case Kind::file: {
        auto file = std::make_unique<QFile>(m_path);
        QString reason;
        if (!PrivateFiles::openRegularForReading(*file, &reason)) {
            if (error)
                *error = readFailure(m_fileName, reason);
            return nullptr;
        }
        return file;
    }
    case Kind::stream: {
        auto device = m_opener ? m_opener() : nullptr;
        // The opener may hand over a device that is already open; opening it twice would fail.
        if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) {
            if (error)
                *error = readFailure(m_fileName, device && !device->errorString().isEmpty() ? device->errorString()
                                                                                 : QStringLiteral("it could not be opened"));
            return nullptr;
        }
        return device;
    }
    }
    return nullptr;
}

} // namespace pondry
