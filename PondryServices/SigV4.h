#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QIODevice;

namespace pondry {

// AWS Signature Version 4 ("AWS4-HMAC-SHA256") for S3 and S3-compatible stores: headers for a
// request, or a presigned GET link. S3's rules apply throughout: the path is encoded once and
// never normalised, and a presigned link signs only the host with an unsigned payload.
class SigV4
{
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // What the signature covers, kept apart so a failed match can be explained.
    struct Canonical
    {
        QByteArray request;
        QByteArray signedHeaders;
    };

    QString accessKey;
    QString secretKey;
    QString region;
    QString service;

    // Longest lifetime a presigned link may have: seven days.
    static constexpr qint64 maxPresignSeconds = 604800;
    // Stands in for the payload hash when the body goes out in signed chunks.
    static constexpr char streamingPayload[] = "STREAMING-AWS4-HMAC-SHA256-PAYLOAD";

    // Signs the chunks of a streamed body one after the other, each signature chained to the
    // one before it, starting from the seed: the signature of the request's headers.
    class ChunkSigner
    {
    public:
        // The signature of the next chunk, given the hex SHA-256 of its data.
        QByteArray next(const QByteArray &chunkHash);

    private:
        friend class SigV4;
        QByteArray m_key;
        QByteArray m_prefix; // algorithm, date and scope: the same for every chunk
        QByteArray m_previous;
    };

    // The three headers to add to the request: "x-amz-date", "x-amz-content-sha256" and
    // "Authorization". "host" is signed but not returned, as the network layer sends it.
    // `signature` gets the bare signature, the seed of a chunked body.
    Headers sign(const QByteArray &method, const QUrl &url, const Headers &headers,
                 const QByteArray &payloadHash, const QDateTime &date,
                 QByteArray *signature = nullptr) const;

    // For a body signed with `sign(..., streamingPayload, date, &seed)`.
    ChunkSigner chunkSigner(const QDateTime &date, const QByteArray &seed) const;
    // The length on the wire of `decoded` bytes sent as signed chunks of `chunkSize` bytes
    // (the last one shorter), followed by the closing empty chunk.
    static qint64 chunkedLength(qint64 decoded, qint64 chunkSize);

    // The URL with its query replaced by the signing parameters and the signature, valid for
    // `expires` seconds (at most seven days). Nothing for a URL that is not valid or a lifetime
    // that is not a finite number.
    std::optional<QUrl> presign(const QUrl &url, double expires, const QDateTime &date) const;

    // The building blocks, exposed for the published test vectors and for servers in tests.
    static QByteArray canonicalURI(const QUrl &url);
    static QByteArray canonicalQuery(const QUrl &url);
    // The Host header exactly as the network layer writes it.
    static QByteArray hostHeader(const QUrl &url);
    // Header names lower-cased, values trimmed with inner runs of blanks folded to one space,
    // and repeated names joined with commas in the order given.
    static Canonical canonicalRequest(const QByteArray &method, const QUrl &url,
                                      const Headers &headers, const QByteArray &payloadHash);
    QByteArray stringToSign(const QByteArray &canonicalRequest, const QDateTime &date) const;
    QByteArray signature(const QByteArray &stringToSign, const QDateTime &date) const;
    QByteArray credentialScope(const QDateTime &date) const;

    static QByteArray amzDate(const QDateTime &date);
    // Percent-encoding with upper-case hex; only A-Z a-z 0-9 - . _ ~ stay as they are, and "/"
    // too when `keepSlash` (paths).
    static QByteArray uriEncode(const QByteArray &utf8, bool keepSlash);

    static QByteArray hexSHA256(const QByteArray &bytes);
    // Hashes a device from its current position to its end in fixed-size pieces, so a file of
    // any size costs the same memory. `cancelled` is polled between pieces. Nothing, with the
    // reason in `error`, when reading fails or the hash was cancelled.
    static std::optional<QByteArray> hexSHA256(QIODevice &device, QString *error = nullptr,
                                               const std::function<bool()> &cancelled = {});
    static QByteArray hmac(const QByteArray &key, const QByteArray &message);

private:
    QByteArray signingKey(const QDateTime &date) const;
};

} // namespace pondry
