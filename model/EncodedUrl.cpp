#include "model/EncodedUrl.h"

#include "model/JsonCodec.h"

#include <algorithm>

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
    // A plain ASCII name reads the same decoded in every way; others are left to QUrl.
    if (options == QUrl::FullyDecoded && m_text.startsWith("file:///")) {
        const qsizetype slash = m_text.lastIndexOf('/');
        const QByteArrayView name = QByteArrayView(m_text).sliced(slash + 1);
        if (std::none_of(name.begin(), name.end(), [](char c) {
                return c == '%' || c == '?' || c == '#' || uchar(c) >= 0x80;
            }))
            return QString::fromLatin1(name);
    }
    return toUrl().fileName(options);
}

} // namespace pondry
