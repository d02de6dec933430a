/*
 * Computes AWS Signature Version 4 for requests sent with headers, for presigned GET links and for
 * bodies sent in signed chunks. In the first two, the request is written in canonical form, its
 * hash goes into a string to sign, and a key derived from the secret signs that string. Chunks use
 * the same key, but each signature builds on the one before, starting from the signature that sign
 * hands out. One date must serve all steps of a request, because both the time stamp and the
 * credential scope come from it.
 */
#include "PondryServices/SigV4.h"

#include <QHostAddress>
#include <QIODevice>
#include <QMessageAuthenticationCode>
#include <QTimeZone>
#include <QUrlQuery>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace pondry {

namespace {

constexpr char algorithm[] = "AWS4-HMAC-SHA256";

// The ranges cover ASCII only, so each byte of a multi-byte UTF-8 character counts as reserved and
// gets escaped.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '.' || c == '_' || c == '~';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// S3 compares header values after trimming them and folding every inner run of blanks to a
// single space; a value signed with a double space (a file name, say) would not match.
QByteArray foldedValue(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    bool pendingSpace = false;
    for (char c : value) {
        if (isBlank(c)) {
            // Leading blanks set nothing, and a trailing run stays pending and is never written: "
            // a \t b " becomes "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

QByteArray canonicalQueryOf(QList<std::pair<QByteArray, QByteArray>> pairs)
{
    // The pairs arrive already encoded, and the order is that of the encoded names, then of the
    // encoded values.
    std::sort(pairs.begin(), pairs.end());
    QByteArray out;
    for (const auto &[name, value] : pairs) {
        if (!out.isEmpty())
            out += '&';
        out += name + '=' + value;
    }
    return out;
}

struct MdContextFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

// With keepSlash, "a b/ü" in UTF-8 becomes "a%20b/%C3%BC"; without it the slash turns into "%2F"
// as well.
QByteArray SigV4::uriEncode(const QByteArray &utf8, bool keepSlash)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (char c : utf8) {
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            out += c;
        } else {
            // char may be signed, and a byte from 0x80 up would then give a negative index. As
            // unsigned, 0xC3 picks hex[12] and hex[3], "C3".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

QByteArray SigV4::amzDate(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

QByteArray SigV4::credentialScope(const QDateTime &date) const
{
    // The first eight characters of the stamp are the UTC day, which must match the day that
    // signingKey uses.
    return amzDate(date).left(8) + '/' + region.toUtf8() + '/' + service.toUtf8()
           + "/aws4_request";
}

QByteArray SigV4::canonicalURI(const QUrl &url)
{
    // Decoded first and encoded once, so the result does not depend on which characters the URL
    // had escaped: "/a+b" gives "/a%2Bb".
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return QByteArrayLiteral("/");
    return uriEncode(path.toUtf8(), true);
}

QByteArray SigV4::canonicalQuery(const QUrl &url)
{
    if (!url.hasQuery())
        return {};
    QList<std::pair<QByteArray, QByteArray>> pairs;
    // A name without a value still gets its equals sign: "?uploads" becomes "uploads=".
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : items)
        pairs.append({uriEncode(name.toUtf8(), false), uriEncode(value.toUtf8(), false)});
    return canonicalQueryOf(std::move(pairs));
}

QByteArray SigV4::hostHeader(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return {};
    QByteArray out;
    QHostAddress address;
    // QUrl::host returns an IPv6 address without its brackets, which the header needs, above all
    // before a port.
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol)
        out = '[' + host.toLatin1() + ']';
    else
        out = QUrl::toAce(host);
    // port() is -1 when the URL names none, so only an explicit port is added.
    if (url.port() != -1)
        out += ':' + QByteArray::number(url.port());
    return out;
}

SigV4::Canonical SigV4::canonicalRequest(const QByteArray &method, const QUrl &url,
                                         const Headers &headers, const QByteArray &payloadHash)
{
    std::map<QByteArray, QByteArray> set; // sorted by name, as the scheme wants
    for (const auto &[name, value] : headers) {
        const QByteArray key = name.trimmed().toLower();
        auto it = set.find(key);
        // Headers with the same name, whatever their case, become one line with the values joined
        // by commas in the order given.
        if (it == set.end())
            set.emplace(key, foldedValue(value));
        else
            it->second += ',' + foldedValue(value);
    }

    Canonical out;
    QByteArray canonicalHeaders;
    for (const auto &[name, value] : set) {
        canonicalHeaders += name + ':' + value + '\n';
        if (!out.signedHeaders.isEmpty())
            out.signedHeaders += ';';
        out.signedHeaders += name;
    }
    // Each header line already ends in a newline, so the extra one makes the blank line that
    // closes the header block.
    out.request = method + '\n' + canonicalURI(url) + '\n' + canonicalQuery(url) + '\n'
                  + canonicalHeaders + '\n' + out.signedHeaders + '\n' + payloadHash;
    return out;
}

QByteArray SigV4::stringToSign(const QByteArray &canonicalRequest, const QDateTime &date) const
{
    return QByteArray(algorithm) + '\n' + amzDate(date) + '\n' + credentialScope(date) + '\n'
           + hexSHA256(canonicalRequest);
}

// Each HMAC result keys the next, over day, region, service and a fixed ending. The key therefore
// fits one day, region and service only.
QByteArray SigV4::signingKey(const QDateTime &date) const
{
    const QByteArray k1 = hmac("AWS4" + secretKey.toUtf8(), amzDate(date).left(8));
    const QByteArray k2 = hmac(k1, region.toUtf8());
    const QByteArray k3 = hmac(k2, service.toUtf8());
    return hmac(k3, QByteArrayLiteral("aws4_request"));
}

QByteArray SigV4::signature(const QByteArray &stringToSign, const QDateTime &date) const
{
    return hmac(signingKey(date), stringToSign).toHex();
}

// Returns just the headers this method makes. The host and the caller's own headers are signed but
// not returned, so the request must carry them with the same values. payloadHash is used as given,
// both as a header and as the last line of the canonical request.
SigV4::Headers SigV4::sign(const QByteArray &method, const QUrl &url, const Headers &headers,
                           const QByteArray &payloadHash, const QDateTime &date, QByteArray *signature) const
{
    const QByteArray stamp = amzDate(date);
    Headers all;
    for (const auto &header : headers) {
        const QByteArray name = header.first.trimmed().toLower();
        // Ours win over any the caller gave under the same names.
        if (name != "host" && name != "x-amz-date" && name != "x-amz-content-sha256")
            all.append(header);
    }
    const QByteArray host = hostHeader(url);
    if (!host.isEmpty())
        all.append({QByteArrayLiteral("host"), host});
    all.append({QByteArrayLiteral("x-amz-date"), stamp});
    all.append({QByteArrayLiteral("x-amz-content-sha256"), payloadHash});

    const Canonical canonical = canonicalRequest(method, url, all, payloadHash);
    const QByteArray sig = this->signature(stringToSign(canonical.request, date), date);
    if (signature)
        *signature = sig;
    const QByteArray authorization = QByteArray(algorithm) + " Credential=" + accessKey.toUtf8()
                                     + '/' + credentialScope(date) + ", SignedHeaders="
                                     + canonical.signedHeaders + ", Signature=" + sig;
    return {{QByteArrayLiteral("x-amz-date"), stamp},
            {QByteArrayLiteral("x-amz-content-sha256"), payloadHash},
            {QByteArrayLiteral("Authorization"), authorization}};
}

// `date` must be the one given to sign, and `seed` the hex signature it produced.
SigV4::ChunkSigner SigV4::chunkSigner(const QDateTime &date, const QByteArray &seed) const
{
    ChunkSigner signer;
    signer.m_key = signingKey(date);
    signer.m_prefix = "AWS4-HMAC-SHA256-PAYLOAD\n" + amzDate(date) + '\n' + credentialScope(date) + '\n';
    signer.m_previous = seed;
    return signer;
}

// Replaces the stored signature with the new one, so call it once per chunk, in sending order; a
// skipped or repeated call changes every later signature.
QByteArray SigV4::ChunkSigner::next(const QByteArray &chunkHash)
{
    static const QByteArray emptyHash = hexSHA256({});
    m_previous = hmac(m_key, m_prefix + m_previous + '\n' + emptyHash + '\n' + chunkHash).toHex();
    return m_previous;
}

qint64 SigV4::chunkedLength(qint64 decoded, qint64 chunkSize)
{
    // hex(size) ";chunk-signature=" 64 hex digits CRLF data CRLF
    const auto framed = [](qint64 size) {
        return QByteArray::number(size, 16).size() + 17 + 64 + 2 + size + 2;
    };
    // For 40 bytes in chunks of 16: two full chunks of 103, a rest of 8 that takes 94 and the
    // closing empty chunk of 86 make 386. A chunk size of zero counts everything as one chunk.
    const qint64 full = chunkSize > 0 ? decoded / chunkSize : 0;
    const qint64 rest = decoded - full * chunkSize;
    return full * framed(chunkSize) + (rest > 0 ? framed(rest) : 0) + framed(0);
}

std::optional<QUrl> SigV4::presign(const QUrl &url, double expires, const QDateTime &date) const
{
    if (!url.isValid() || !std::isfinite(expires))
        return std::nullopt;
    // Capped while still a double, as converting a value too large for qint64 is undefined.
    // Fractions are cut: 90.7 becomes 90.
    const auto lifetime = static_cast<qint64>(std::min(expires, double(maxPresignSeconds)));

    const QByteArray credential = accessKey.toUtf8() + '/' + credentialScope(date);
    const QList<std::pair<QByteArray, QByteArray>> items{
        {"X-Amz-Algorithm", algorithm},
        {"X-Amz-Credential", credential},
        {"X-Amz-Date", amzDate(date)},
        {"X-Amz-Expires", QByteArray::number(lifetime)},
        {"X-Amz-SignedHeaders", "host"},
    };
    QList<std::pair<QByteArray, QByteArray>> encoded;
    for (const auto &[name, value] : items)
        encoded.append({uriEncode(name, false), uriEncode(value, false)});
    const QByteArray query = canonicalQueryOf(encoded);

    // Only the host header is signed, so whoever opens the link needs no special headers.
    const QByteArray canonical = "GET\n" + canonicalURI(url) + '\n' + query + "\nhost:"
                                 + hostHeader(url) + "\n\nhost\nUNSIGNED-PAYLOAD";
    const QByteArray sig = signature(stringToSign(canonical, date), date);

    QUrl out = url;
    // The signature is appended last because it cannot cover itself. setQuery replaces any query
    // the URL had, which the signed text does not include either.
    out.setQuery(QString::fromLatin1(query + "&X-Amz-Signature=" + sig), QUrl::StrictMode);
    if (!out.isValid())
        return std::nullopt;
    return out;
}

QByteArray SigV4::hexSHA256(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

// Hashes from the device's current position to its end in pieces of 1 MiB, so memory use does not
// grow with the file. `cancelled` is asked before each read; `error` may be null and is left alone
// on success.
std::optional<QByteArray> SigV4::hexSHA256(QIODevice &device, QString *error,
                                           const std::function<bool()> &cancelled)
{
    std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        if (error)
            *error = QStringLiteral("SHA-256 is not available");
        return std::nullopt;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancelled && cancelled()) {
            if (error)
                *error = QStringLiteral("cancelled");
            return std::nullopt;
        }
        const qint64 n = device.read(buffer.data(), buffer.size());
        if (n < 0) {
            if (error)
                *error = device.errorString();
            return std::nullopt;
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

QByteArray SigV4::hmac(const QByteArray &key, const QByteArray &message)
{
    // Qt takes the message first and the key second, the reverse of this function's order.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

} // namespace pondry
