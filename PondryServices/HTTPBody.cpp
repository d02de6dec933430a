#include "PondryServices/HTTPBody.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace pondry {

HTTPBody HTTPBody::data(QByteArray bytes)
{
    HTTPBody b;
    b.m_kind = Kind::data;
    b.m_size = bytes.size();
    b.m_bytes = std::move(bytes);
    return b;
}

HTTPBody HTTPBody::file(QString path)
{
    HTTPBody b;
    b.m_kind = Kind::file;
    b.m_path = std::move(path);
    return b;
}

HTTPBody HTTPBody::stream(Opener open, qint64 size)
{
    HTTPBody b;
    b.m_kind = Kind::stream;
    b.m_opener = std::move(open);
    b.m_size = size;
    return b;
}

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
        if (!QFileInfo(m_path).isFile() || !file->open(QIODevice::ReadOnly)) {
            if (error) {
                *error = file->errorString().isEmpty() || file->error() == QFileDevice::NoError
                             ? QStringLiteral("The file \u201c%1\u201d couldn't be opened.")
                                   .arg(QFileInfo(m_path).fileName())
                             : file->errorString();
            }
            return nullptr;
        }
        return file;
    }
    case Kind::stream: {
        auto device = m_opener ? m_opener() : nullptr;
        if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) {
            if (error)
                *error = device ? device->errorString() : QStringLiteral("The upload body couldn't be read.");
            return nullptr;
        }
        return device;
    }
    }
    return nullptr;
}

} // namespace pondry
