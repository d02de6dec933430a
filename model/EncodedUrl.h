#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QTypeInfo>
#include <QUrl>

namespace pondry {

// A URL kept as the text the documents spell it with (fully encoded, a local file's path as its
// own UTF-8): one small block where a QUrl keeps a dozen parts and a decoded copy of its path.
// A library holds one for every item it keeps, and building and touching QUrl's larger form was
// most of what loading a large library cost. It converts to and from QUrl both ways; the QUrl it
// gives back is the one a save and a load would give.
class EncodedUrl
{
public:
    EncodedUrl() = default;
    // Implicit: an item is given its URL as a QUrl everywhere.
    EncodedUrl(const QUrl &url);

    // Text that is already a URL in the form encoded() has; the reader checks that it is.
    static EncodedUrl fromEncoded(QByteArray text);

    QUrl toUrl() const;
    operator QUrl() const { return toUrl(); }
    const QByteArray &encoded() const { return m_text; }

    bool isEmpty() const { return m_text.isEmpty(); }
    bool isValid() const { return toUrl().isValid(); }
    bool isLocalFile() const;
    // Read straight from the text for a local file the way the writer spells one.
    QString toLocalFile() const;
    QString fileName(QUrl::ComponentFormattingOptions options = QUrl::FullyDecoded) const;
    QString scheme() const { return toUrl().scheme(); }
    QString host() const { return toUrl().host(); }
    QString path(QUrl::ComponentFormattingOptions options = QUrl::FullyDecoded) const
    {
        return toUrl().path(options);
    }
    QString toString(QUrl::FormattingOptions options = QUrl::FormattingOptions(QUrl::PrettyDecoded)) const
    {
        return toUrl().toString(options);
    }
    QByteArray toEncoded(QUrl::FormattingOptions options = QUrl::FullyEncoded) const
    {
        return toUrl().toEncoded(options);
    }

    // Two URLs are the same when their texts are: as the documents would tell them apart.
    friend bool operator==(const EncodedUrl &, const EncodedUrl &) = default;
    // Against a QUrl, as QUrl compares.
    friend bool operator==(const EncodedUrl &a, const QUrl &b) { return a.toUrl() == b; }

private:
    QByteArray m_text;
};

inline size_t qHash(const EncodedUrl &url, size_t seed = 0) noexcept
{
    return qHash(url.encoded(), seed);
}

} // namespace pondry

Q_DECLARE_TYPEINFO(pondry::EncodedUrl, Q_RELOCATABLE_TYPE);
