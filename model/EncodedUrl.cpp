#include "model/EncodedUrl.h"

#include "model/JsonCodec.h"

namespace pondry {

EncodedUrl::EncodedUrl(const QUrl &url)
    : m_text(url.isEmpty() ? QByteArray() : json::Codec<QUrl>::encoded(url))
{
    // The spelling reserves room for its longest form; an item keeps only what it uses.
    m_text.squeeze();
}

EncodedUrl EncodedUrl::fromEncoded(QByteArray text)
{
    EncodedUrl url;
    url.m_text = std::move(text);
    return url;
}

QUrl EncodedUrl::toUrl() const
{
    if (m_text.isEmpty())
        return {};
    if (std::optional<QUrl> local = json::Codec<QUrl>::canonicalFileUrl(QByteArrayView(m_text)))
        return std::move(*local);
    return QUrl::fromEncoded(m_text);
}

bool EncodedUrl::isLocalFile() const
{
    // The scheme is spelled in lower case, as QUrl keeps it.
    return m_text.startsWith("file:");
}

QString EncodedUrl::toLocalFile() const
{
    if (std::optional<QString> path = json::Codec<QUrl>::canonicalFilePath(QByteArrayView(m_text)))
        return std::move(*path);
    return toUrl().toLocalFile();
}

QString EncodedUrl::fileName(QUrl::ComponentFormattingOptions options) const
{
    // A local file's name is the last part of its path: the views ask every item for it.
    if (options == QUrl::FullyDecoded) {
        if (std::optional<QString> path = json::Codec<QUrl>::canonicalFilePath(QByteArrayView(m_text)))
            return path->sliced(path->lastIndexOf(u'/') + 1);
    }
    return toUrl().fileName(options);
}

} // namespace pondry
