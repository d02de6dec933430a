#include "PondryServices/SigV4.h"
#include "PondryServices/SignedChunkStream.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

using pondry::SigV4;

namespace {

const QString vectors = QStringLiteral(PONDRY_TESTDATA_DIR "/sigv4");

QByteArray readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readText(path)).object();
}

QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// A raw request as the suites write it: request line, headers (continuation lines start with
// blanks), an empty line and the body.
struct RawRequest
{
    QByteArray method;
    QUrl url;
    SigV4::Headers headers;
    QByteArray body;
};

RawRequest parseRequest(const QByteArray &text)
{
    RawRequest r;
    const int headEnd = text.indexOf("\n\n");
    const QByteArray head = headEnd < 0 ? text : text.left(headEnd);
    r.body = headEnd < 0 ? QByteArray() : text.mid(headEnd + 2);
    const QList<QByteArray> lines = head.split('\n');

    // The target may hold spaces: it runs from the first blank to the last.
    const QByteArray &first = lines.front();
    const int a = first.indexOf(' ');
    const int b = first.lastIndexOf(' ');
    r.method = first.left(a);
    const QByteArray target = first.mid(a + 1, b - a - 1);
    const int q = target.indexOf('?');

    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        if ((line.startsWith(' ') || line.startsWith('\t')) && !r.headers.isEmpty()) {
            r.headers.back().second += '\n' + line;
            continue;
        }
        const int colon = line.indexOf(':');
        r.headers.append({line.left(colon), line.mid(colon + 1)});
    }
    QByteArray host;
    for (const auto &[name, value] : r.headers) {
        if (name.toLower() == "host")
            host = value;
    }
    r.url.setScheme(QStringLiteral("https"));
    r.url.setHost(QString::fromUtf8(host));
    r.url.setPath(QString::fromUtf8(q < 0 ? target : target.left(q)), QUrl::TolerantMode);
    if (q >= 0)
        r.url.setQuery(QString::fromUtf8(target.mid(q + 1)), QUrl::TolerantMode);
    return r;
}

QByteArray signatureOf(const QByteArray &authorization)
{
    return authorization.mid(authorization.indexOf("Signature=") + 10).trimmed();
}

SigV4 suiteSigner(const QJsonObject &context)
{
    const QJsonObject creds = context.value(QStringLiteral("credentials")).toObject();
    return SigV4{creds.value(QStringLiteral("access_key_id")).toString(),
                 creds.value(QStringLiteral("secret_access_key")).toString(),
                 context.value(QStringLiteral("region")).toString(),
                 context.value(QStringLiteral("service")).toString()};
}

} // namespace

// Byte arrays print as character lists; compare as text so a mismatch reads as one.
#define EXPECT_TEXT(actual, expected) EXPECT_EQ(QByteArray(actual).toStdString(), QByteArray(expected).toStdString())

// The common-runtime edition of the AWS suite, header and presigned (query) forms. Cases that
// S3 signs differently are left out: S3 never normalises a path, so the normalised variants of
// paths with dot segments or doubled slashes do not apply (their unnormalised twins do).
TEST(SigV4Vectors, CommonRuntimeSuiteCasesThatApplyToS3)
{
    const QDir root(vectors + QStringLiteral("/aws-c-auth-v4"));
    ASSERT_TRUE(root.exists()) << "test vectors missing at " << root.path().toStdString()
                               << " (the vectors live in tests/data/sigv4)";
    const QStringList notS3{
        QStringLiteral("get-relative-normalized"),
        QStringLiteral("get-relative-relative-normalized"),
        QStringLiteral("get-slash-dot-slash-normalized"),
        QStringLiteral("get-slash-normalized"),
        QStringLiteral("get-slash-pointless-dot-normalized"),
        QStringLiteral("get-slashes-normalized"),
    };

    int checked = 0;
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (notS3.contains(name))
            continue;
        SCOPED_TRACE(name.toStdString());
        const QDir dir(root.filePath(name));
        const QJsonObject context = readJson(dir.filePath(QStringLiteral("context.json")));
        const SigV4 signer = suiteSigner(context);
        const QDateTime date =
            QDateTime::fromString(context.value(QStringLiteral("timestamp")).toString(), Qt::ISODate);
        const QString token =
            context.value(QStringLiteral("credentials")).toObject().value(QStringLiteral("token")).toString();
        const bool tokenSigned =
            !token.isEmpty() && !context.value(QStringLiteral("omit_session_token")).toBool();
        const RawRequest request = parseRequest(readText(dir.filePath(QStringLiteral("request.txt"))));
        const QByteArray payloadHash = SigV4::hexSHA256(request.body);

        // Header form.
        SigV4::Headers headers = request.headers;
        headers.append({"X-Amz-Date", SigV4::amzDate(date)});
        if (tokenSigned)
            headers.append({"X-Amz-Security-Token", token.toUtf8()});
        if (context.value(QStringLiteral("sign_body")).toBool())
            headers.append({"X-Amz-Content-Sha256", payloadHash});
        const auto canonical = SigV4::canonicalRequest(request.method, request.url, headers, payloadHash);
        EXPECT_TEXT(canonical.request, readText(dir.filePath(QStringLiteral("header-canonical-request.txt"))));
        const QByteArray sts = signer.stringToSign(canonical.request, date);
        EXPECT_TEXT(sts, readText(dir.filePath(QStringLiteral("header-string-to-sign.txt"))));
        EXPECT_TEXT(signer.signature(sts, date), readText(dir.filePath(QStringLiteral("header-signature.txt"))));

        // Query form: the signing parameters join the request's own query.
        const auto plain = SigV4::canonicalRequest(request.method, request.url, request.headers, payloadHash);
        QList<std::pair<QByteArray, QByteArray>> params{
            {"X-Amz-Algorithm", "AWS4-HMAC-SHA256"},
            {"X-Amz-Credential", signer.accessKey.toUtf8() + '/' + signer.credentialScope(date)},
            {"X-Amz-Date", SigV4::amzDate(date)},
            {"X-Amz-Expires", QByteArray::number(context.value(QStringLiteral("expiration_in_seconds")).toInt())},
            {"X-Amz-SignedHeaders", plain.signedHeaders},
        };
        if (tokenSigned)
            params.append({"X-Amz-Security-Token", token.toUtf8()});
        QByteArray queryText = request.url.query(QUrl::FullyEncoded).toUtf8();
        for (const auto &[key, value] : params)
            queryText += (queryText.isEmpty() ? "" : "&") + key + '=' + SigV4::uriEncode(value, false);
        QUrl presigned = request.url;
        presigned.setQuery(QString::fromUtf8(queryText), QUrl::StrictMode);
        const auto canonicalQuery = SigV4::canonicalRequest(request.method, presigned, request.headers, payloadHash);
        EXPECT_TEXT(canonicalQuery.request, readText(dir.filePath(QStringLiteral("query-canonical-request.txt"))));
        const QByteArray querySts = signer.stringToSign(canonicalQuery.request, date);
        EXPECT_TEXT(querySts, readText(dir.filePath(QStringLiteral("query-string-to-sign.txt"))));
        EXPECT_TEXT(signer.signature(querySts, date), readText(dir.filePath(QStringLiteral("query-signature.txt"))));
        ++checked;
    }
    EXPECT_EQ(checked, 32);
}

// The classic suite. Left out besides the normalised paths: the two form-encoded POST cases,
// whose files disagree with each other, and the folded multi-line header, which this edition
// joins with commas where S3 joins the lines with a space.
TEST(SigV4Vectors, ClassicSuiteCasesThatApplyToS3)
{
    const QDir root(vectors + QStringLiteral("/aws-sig-v4-test-suite"));
    ASSERT_TRUE(root.exists()) << "test vectors missing at " << root.path().toStdString();
    const QStringList skipped{
        QStringLiteral("post-x-www-form-urlencoded"),
        QStringLiteral("post-x-www-form-urlencoded-parameters"),
        QStringLiteral("get-header-value-multiline"),
        QStringLiteral("normalize-path/get-relative"),
        QStringLiteral("normalize-path/get-relative-relative"),
        QStringLiteral("normalize-path/get-slash"),
        QStringLiteral("normalize-path/get-slash-dot-slash"),
        QStringLiteral("normalize-path/get-slash-pointless-dot"),
        QStringLiteral("normalize-path/get-slashes"),
    };
    const SigV4 signer{QStringLiteral("AKIDEXAMPLE"), QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
                       QStringLiteral("us-east-1"), QStringLiteral("service")};
    const QDateTime date = at("2015-08-30T12:36:00Z");

    QStringList cases;
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(root.filePath(name));
        if (QFile::exists(dir.filePath(name + QStringLiteral(".req")))) {
            cases << name;
            continue;
        }
        for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            cases << name + QLatin1Char('/') + sub;
    }

    int checked = 0;
    for (const QString &name : cases) {
        if (skipped.contains(name))
            continue;
        SCOPED_TRACE(name.toStdString());
        const QString base = root.filePath(name + QLatin1Char('/') + name.section(QLatin1Char('/'), -1));
        const RawRequest request = parseRequest(readText(base + QStringLiteral(".req")));
        const auto canonical = SigV4::canonicalRequest(request.method, request.url, request.headers,
                                                       SigV4::hexSHA256(request.body));
        EXPECT_TEXT(canonical.request, readText(base + QStringLiteral(".creq")));
        const QByteArray sts = signer.stringToSign(canonical.request, date);
        EXPECT_TEXT(sts, readText(base + QStringLiteral(".sts")));
        EXPECT_TEXT(signer.signature(sts, date), signatureOf(readText(base + QStringLiteral(".authz"))));
        ++checked;
    }
    EXPECT_EQ(checked, 22);
}

// The worked examples of the S3 API reference, through the very calls the S3 service makes.
TEST(SigV4Vectors, S3DocumentedExamples)
{
    const QJsonObject doc = readJson(vectors + QStringLiteral("/s3-doc-examples.json"));
    ASSERT_FALSE(doc.isEmpty());
    const QJsonObject common = doc.value(QStringLiteral("common")).toObject();
    const SigV4 signer{common.value(QStringLiteral("access_key_id")).toString(),
                       common.value(QStringLiteral("secret_access_key")).toString(),
                       common.value(QStringLiteral("region")).toString(),
                       common.value(QStringLiteral("service")).toString()};
    const QDateTime date = at("2013-05-24T00:00:00Z");

    int checked = 0;
    for (const QJsonValue &value : doc.value(QStringLiteral("vectors")).toArray()) {
        const QJsonObject v = value.toObject();
        const QString name = v.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        QUrl url(QStringLiteral("https://") + v.value(QStringLiteral("host")).toString()
                     + v.value(QStringLiteral("path")).toString(),
                 QUrl::StrictMode);
        const QString query = v.value(QStringLiteral("canonical_query")).toString();
        if (!query.isEmpty())
            url.setQuery(query == QStringLiteral("lifecycle=") ? QStringLiteral("lifecycle") : query);

        if (name == QStringLiteral("presigned-get")) {
            const auto link = signer.presign(url, v.value(QStringLiteral("x_amz_expires")).toDouble(), date);
            ASSERT_TRUE(link.has_value());
            EXPECT_TEXT(link->toEncoded(), v.value(QStringLiteral("presigned_url")).toString().toUtf8());
            ++checked;
            continue;
        }

        // The caller's own headers; sign() adds host, x-amz-date and x-amz-content-sha256.
        SigV4::Headers own;
        const QJsonObject headers = v.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            if (it.key() != QStringLiteral("host") && it.key() != QStringLiteral("x-amz-date")
                && it.key() != QStringLiteral("x-amz-content-sha256"))
                own.append({it.key().toUtf8(), it.value().toString().toUtf8()});
        }
        const QByteArray payloadHash = headers.value(QStringLiteral("x-amz-content-sha256")).toString().toUtf8();
        if (v.value(QStringLiteral("payload")).isString()) {
            EXPECT_EQ(payloadHash, SigV4::hexSHA256(v.value(QStringLiteral("payload")).toString().toUtf8()));
        }
        const SigV4::Headers added = signer.sign(v.value(QStringLiteral("method")).toString().toUtf8(), url,
                                                 own, payloadHash, date);
        ASSERT_EQ(added.size(), 3);
        EXPECT_EQ(added[0], std::make_pair(QByteArray("x-amz-date"), QByteArray("20130524T000000Z")));
        EXPECT_EQ(added[1], std::make_pair(QByteArray("x-amz-content-sha256"), payloadHash));
        EXPECT_EQ(added[2].first, QByteArray("Authorization"));
        EXPECT_EQ(added[2].second,
                  "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                  "SignedHeaders="
                      + v.value(QStringLiteral("signed_headers")).toString().toUtf8() + ", Signature="
                      + v.value(QStringLiteral("signature")).toString().toUtf8());

        SigV4::Headers all = own;
        all.append({"host", SigV4::hostHeader(url)});
        all.append(added[0]);
        all.append(added[1]);
        const auto canonical = SigV4::canonicalRequest(v.value(QStringLiteral("method")).toString().toUtf8(),
                                                       url, all, payloadHash);
        EXPECT_TEXT(canonical.request, v.value(QStringLiteral("canonical_request")).toString().toUtf8());
        EXPECT_EQ(signer.stringToSign(canonical.request, date),
                  v.value(QStringLiteral("string_to_sign")).toString().toUtf8());
        ++checked;
    }
    EXPECT_EQ(checked, 6);
}

TEST(SigV4, CanonicalForms)
{
    EXPECT_EQ(SigV4::canonicalURI(QUrl(QStringLiteral("https://h"))), "/");
    EXPECT_EQ(SigV4::canonicalURI(QUrl(QStringLiteral("https://h/b/a%20b/%C3%BC.txt"))), "/b/a%20b/%C3%BC.txt");
    // A literal percent sign, a plus and the sub-delimiters of a key are encoded as S3 expects.
    EXPECT_EQ(SigV4::canonicalURI(QUrl(QStringLiteral("https://h/b/100%25+%24(x)!.txt"))),
              "/b/100%25%2B%24%28x%29%21.txt");

    EXPECT_EQ(SigV4::canonicalQuery(QUrl(QStringLiteral("https://h/?k=a%20b/%C3%BC.txt"))), "k=a%20b%2F%C3%BC.txt");
    EXPECT_EQ(SigV4::canonicalQuery(QUrl(QStringLiteral("https://h/?b=2&a=2&a=1"))), "a=1&a=2&b=2");
    EXPECT_EQ(SigV4::canonicalQuery(QUrl(QStringLiteral("https://h/?lifecycle"))), "lifecycle=");
    EXPECT_EQ(SigV4::canonicalQuery(QUrl(QStringLiteral("https://h/"))), "");
    EXPECT_EQ(SigV4::canonicalQuery(QUrl(QStringLiteral("https://h/?k=a+b"))), "k=a%2Bb");

    EXPECT_EQ(SigV4::hostHeader(QUrl(QStringLiteral("http://127.0.0.1:9000/b"))), "127.0.0.1:9000");
    EXPECT_EQ(SigV4::hostHeader(QUrl(QStringLiteral("https://s3.example.com/b"))), "s3.example.com");
    EXPECT_EQ(SigV4::hostHeader(QUrl(QStringLiteral("http://[::1]:9000/b"))), "[::1]:9000");
    EXPECT_EQ(SigV4::hostHeader(QUrl(QStringLiteral("https://bücher.example/b"))), "xn--bcher-kva.example");

    const auto canonical = SigV4::canonicalRequest(
        "PUT", QUrl(QStringLiteral("https://h/b/k")),
        {{"Content-Type", "  text/plain\t"}, {"Content-Disposition", "inline; filename=\"a  b.pdf\""}}, "x");
    EXPECT_EQ(canonical.request, "PUT\n/b/k\n\ncontent-disposition:inline; filename=\"a b.pdf\"\n"
                                 "content-type:text/plain\n\ncontent-disposition;content-type\nx");
}

TEST(SigV4, SignReturnsExactlyItsThreeHeadersAndOverridesTheCallers)
{
    const SigV4 signer{QStringLiteral("AK"), QStringLiteral("SK"), QStringLiteral(""), QStringLiteral("s3")};
    const QDateTime date = at("2025-01-02T03:04:05Z");
    const auto added = signer.sign("DELETE", QUrl(QStringLiteral("http://127.0.0.1:9000/b/k")),
                                   {{"X-Amz-Date", "stale"}, {"Host", "elsewhere"}},
                                   SigV4::hexSHA256({}), date);
    ASSERT_EQ(added.size(), 3);
    EXPECT_EQ(added[0].second, "20250102T030405Z");
    EXPECT_EQ(added[1].second, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // An empty region still makes a scope, with two slashes in a row.
    EXPECT_TRUE(added[2].second.startsWith(
        "AWS4-HMAC-SHA256 Credential=AK/20250102//s3/aws4_request, SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature="));
}

TEST(SigV4, PresignLifetimeQueryAndTime)
{
    const SigV4 signer{QStringLiteral("AK"), QStringLiteral("SK"), QStringLiteral("us-east-1"), QStringLiteral("s3")};
    const QDateTime date = at("2025-01-02T03:04:05Z");
    const QUrl object(QStringLiteral("http://127.0.0.1:9000/b/pondry/3f9c0a12/a%20b.txt?versionId=7"));
    const auto expiresOf = [](const std::optional<QUrl> &url) {
        return QUrlQuery(*url).queryItemValue(QStringLiteral("X-Amz-Expires"));
    };

    EXPECT_EQ(expiresOf(signer.presign(object, 30 * 86400.0, date)), QStringLiteral("604800"));
    EXPECT_EQ(expiresOf(signer.presign(object, 3600 - 0.1, date)), QStringLiteral("3599"));

    const auto link = signer.presign(object, 3600, date);
    ASSERT_TRUE(link.has_value());
    const QByteArray encoded = link->toEncoded();
    EXPECT_FALSE(encoded.contains("versionId"));
    EXPECT_TRUE(encoded.startsWith("http://127.0.0.1:9000/b/pondry/3f9c0a12/a%20b.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
                                   "&X-Amz-Credential=AK%2F20250102%2Fus-east-1%2Fs3%2Faws4_request"
                                   "&X-Amz-Date=20250102T030405Z&X-Amz-Expires=3600&X-Amz-SignedHeaders=host"
                                   "&X-Amz-Signature="))
        << encoded.constData();

    EXPECT_EQ(signer.presign(object, 3600, date), signer.presign(object, 3600, date.addMSecs(999)));
    EXPECT_NE(signer.presign(object, 3600, date), signer.presign(object, 3600, date.addSecs(1)));

    EXPECT_FALSE(signer.presign(object, std::nan(""), date).has_value());
    EXPECT_FALSE(signer.presign(QUrl(), 3600, date).has_value());
}

TEST(SigV4, StreamedHashEqualsWholeHashAndReportsFailures)
{
    QByteArray bytes;
    for (int i = 0; i < (3 << 20) + 17; ++i)
        bytes += char(i * 31);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(SigV4::hexSHA256(buffer), SigV4::hexSHA256(bytes));

    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_EQ(SigV4::hexSHA256(empty), SigV4::hexSHA256(QByteArray()));

    QFile closed(QStringLiteral("/nonexistent/file"));
    QString error;
    EXPECT_FALSE(SigV4::hexSHA256(closed, &error).has_value());
    EXPECT_FALSE(error.isEmpty());

    buffer.seek(0);
    EXPECT_FALSE(SigV4::hexSHA256(buffer, &error, [] { return true; }).has_value());
}

// The documented chunked PUT: 66560 bytes of "a" in chunks of 64 KiB. Read back in pieces that
// straddle the frames, the body is the example's byte for byte, with its chunk signatures.
TEST(SigV4Vectors, S3ChunkedUploadExample)
{
    const QJsonObject doc = readJson(vectors + QStringLiteral("/s3-doc-examples.json"));
    QJsonObject v;
    for (const QJsonValue &value : doc.value(QStringLiteral("vectors")).toArray()) {
        if (value.toObject().value(QStringLiteral("name")) == QStringLiteral("chunked-put-seed"))
            v = value.toObject();
    }
    ASSERT_FALSE(v.isEmpty());
    const QJsonObject common = doc.value(QStringLiteral("common")).toObject();
    const SigV4 signer{common.value(QStringLiteral("access_key_id")).toString(),
                       common.value(QStringLiteral("secret_access_key")).toString(),
                       common.value(QStringLiteral("region")).toString(),
                       common.value(QStringLiteral("service")).toString()};
    const QDateTime date = at("2013-05-24T00:00:00Z");
    const QUrl url(QStringLiteral("https://s3.amazonaws.com/examplebucket/chunkObject.txt"));
    const QByteArray data(66560, 'a');
    EXPECT_EQ(SigV4::chunkedLength(data.size(), 65536),
              v.value(QStringLiteral("headers")).toObject().value(QStringLiteral("content-length")).toString().toLongLong());

    QByteArray seed;
    signer.sign("PUT", url,
                {{"content-encoding", "aws-chunked"},
                 {"content-length", "66824"},
                 {"x-amz-decoded-content-length", "66560"},
                 {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
                SigV4::streamingPayload, date, &seed);
    ASSERT_EQ(seed, v.value(QStringLiteral("signature")).toString().toUtf8());

    QByteArray expected;
    qint64 offset = 0;
    const QJsonArray sizes = v.value(QStringLiteral("chunk_sizes")).toArray();
    const QJsonArray signatures = v.value(QStringLiteral("chunk_signatures")).toArray();
    ASSERT_EQ(sizes.size(), 3);
    for (int i = 0; i < sizes.size(); ++i) {
        const qint64 size = sizes[i].toInteger();
        expected += QByteArray::number(size, 16) + ";chunk-signature=" + signatures[i].toString().toUtf8() + "\r\n"
                    + data.mid(offset, size) + "\r\n";
        offset += size;
    }

    for (const qint64 piece : {qint64(1) << 20, qint64(1000), qint64(65626)}) {
        SCOPED_TRACE(piece);
        QByteArray source = data;
        auto buffer = std::make_unique<QBuffer>(&source);
        pondry::SignedChunkStream stream(std::move(buffer), data.size(), signer.chunkSigner(date, seed), 65536);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        EXPECT_EQ(stream.bytesAvailable(), expected.size());
        QByteArray body;
        for (QByteArray got; !(got = stream.read(piece)).isEmpty();)
            body += got;
        EXPECT_TEXT(body, expected);
        EXPECT_EQ(stream.read(1), QByteArray()) << "nothing after the closing chunk";
    }
}

TEST(SigV4, ChunkedLengthsAndShortSources)
{
    // size hex digits, ";chunk-signature=", signature, two line ends: 85 bytes and the digits
    struct Case
    {
        qint64 decoded, chunk, encoded;
    };
    for (const Case &c : {Case{0, 65536, 86}, Case{1, 65536, 87 + 86}, Case{65536, 65536, 65536 + 90 + 86},
                          Case{(3 << 20) + 5, 1 << 20, 3 * ((1 << 20) + 91) + 5 + 86 + 86}}) {
        SCOPED_TRACE(c.decoded);
        EXPECT_EQ(SigV4::chunkedLength(c.decoded, c.chunk), c.encoded);
    }

    // A source that ends before the size that was signed fails the read instead of sending a
    // body that no longer matches its length.
    const SigV4 signer{QStringLiteral("AKID"), QStringLiteral("secret"), QStringLiteral("us-east-1"), QStringLiteral("s3")};
    QByteArray source(20000, 'x');
    pondry::SignedChunkStream stream(std::make_unique<QBuffer>(&source), 30000,
                                     signer.chunkSigner(at("2025-01-01T00:00:00Z"), QByteArray(64, '0')), 8192);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    QByteArray body;
    qint64 n = 0;
    char block[4096];
    while ((n = stream.read(block, sizeof block)) > 0)
        body.append(block, n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(stream.errorString(), QStringLiteral("it ended 10000 bytes short"));
    EXPECT_FALSE(body.contains("\r\n0;chunk-signature=")) << "the body was closed as if whole";
    EXPECT_EQ(stream.read(block, sizeof block), -1) << "a failed body stays failed";

    pondry::SignedChunkStream missing(std::make_unique<QFile>(QStringLiteral("/nonexistent/file")), 1,
                                      signer.chunkSigner(at("2025-01-01T00:00:00Z"), QByteArray(64, '0')));
    EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_FALSE(missing.errorString().isEmpty());
}

namespace {

// A source that says from which thread, and how far, it has been read.
class WatchedSource : public QBuffer
{
public:
    using QBuffer::QBuffer;
    std::atomic<qint64> readSoFar = 0;
    std::atomic<bool> readElsewhere = false;
    Qt::HANDLE reader = QThread::currentThreadId();

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (QThread::currentThreadId() != reader)
            readElsewhere = true;
        const qint64 n = QBuffer::readData(data, maxSize);
        readSoFar += std::max<qint64>(n, 0);
        return n;
    }
};

} // namespace

// The sender should wait on the socket, not on the hash: chunks are read, hashed and signed on
// a thread of their own ahead of the reader, a bounded few at a time.
TEST(SigV4, ChunksAreMadeAheadOfTheReaderOnAnotherThread)
{
    const SigV4 signer{QStringLiteral("AKID"), QStringLiteral("secret"), QStringLiteral("us-east-1"), QStringLiteral("s3")};
    const qint64 chunk = 8192;
    QByteArray data(40 * chunk, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    auto source = std::make_unique<WatchedSource>(&data);
    WatchedSource *watched = source.get();
    const QDateTime date = at("2025-01-01T00:00:00Z");
    pondry::SignedChunkStream stream(std::move(source), data.size(), signer.chunkSigner(date, QByteArray(64, '0')), chunk);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched->readSoFar >= pondry::SignedChunkStream::chunksAhead * chunk; }, 5000))
        << "nothing was made before the first read";
    QTest::qWait(50);
    EXPECT_LE(watched->readSoFar.load(), (pondry::SignedChunkStream::chunksAhead + 1) * chunk)
        << "made ahead only a few chunks, whatever the size";
    EXPECT_TRUE(watched->readElsewhere.load());

    // Read whole, it is the body a maker on the reader's own thread frames.
    QByteArray copy = data;
    pondry::SignedChunkStream inTurn(std::make_unique<QBuffer>(&copy), data.size(),
                                     signer.chunkSigner(date, QByteArray(64, '0')), chunk);
    ASSERT_TRUE(inTurn.open(QIODevice::ReadOnly));
    const QByteArray body = stream.readAll();
    EXPECT_EQ(body.size(), SigV4::chunkedLength(data.size(), chunk));
    EXPECT_TRUE(body == inTurn.readAll());
    EXPECT_TRUE(body.endsWith("\r\n\r\n"));
}

// botocore's own S3 signers agree with ours on awkward keys and header values.
TEST(SigV4, AgreesWithBotocore)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed; botocore cross-check skipped";

    const SigV4 signer{QStringLiteral("AKIDEXAMPLE"), QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
                       QStringLiteral("eu-central-1"), QStringLiteral("s3")};
    const QDateTime date = at("2025-03-04T05:06:07Z");
    const QStringList keys{
        QStringLiteral("pondry/3f9c0a12/report.pdf"),
        QStringLiteral("pondry/3f9c0a12/a b  c.txt"),
        QStringLiteral("x+y=z&w/100% done;v1,(2)!*'@$.txt"),
        QStringLiteral("Fotos/Übergrößenträger ñ 東京 🦆.jpg"),
        QStringLiteral("~tilde_under-dash.dot"),
    };
    const SigV4::Headers headers{
        {"Content-Type", " application/pdf "},
        {"Content-Disposition", "inline; filename=\"a b  c.txt\"; filename*=UTF-8''a%20b%20%20c.txt"},
        {"x-amz-acl", "public-read"},
    };

    QJsonArray requests;
    QList<QByteArray> ours;
    for (const QString &key : keys) {
        const QUrl url(QStringLiteral("http://127.0.0.1:9000/bucket/")
                           + QString::fromLatin1(SigV4::uriEncode(key.toUtf8(), true)),
                       QUrl::StrictMode);
        ASSERT_TRUE(url.isValid());
        const QByteArray hash = SigV4::hexSHA256(key.toUtf8());

        QJsonObject header;
        QJsonObject presign;
        for (QJsonObject *r : {&header, &presign}) {
            r->insert(QStringLiteral("accessKey"), signer.accessKey);
            r->insert(QStringLiteral("secretKey"), signer.secretKey);
            r->insert(QStringLiteral("region"), signer.region);
            r->insert(QStringLiteral("timestamp"), QString::fromLatin1(SigV4::amzDate(date)));
            r->insert(QStringLiteral("url"), QString::fromLatin1(url.toEncoded()));
        }
        QJsonObject sent;
        for (const auto &[name, value] : headers)
            sent.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        sent.insert(QStringLiteral("Host"), QString::fromLatin1(SigV4::hostHeader(url)));
        header.insert(QStringLiteral("kind"), QStringLiteral("header"));
        header.insert(QStringLiteral("method"), QStringLiteral("PUT"));
        header.insert(QStringLiteral("headers"), sent);
        header.insert(QStringLiteral("payloadHash"), QString::fromLatin1(hash));
        requests.append(header);
        ours.append(signer.sign("PUT", url, headers, hash, date).at(2).second);

        presign.insert(QStringLiteral("kind"), QStringLiteral("presign"));
        presign.insert(QStringLiteral("method"), QStringLiteral("GET"));
        presign.insert(QStringLiteral("headers"), QJsonObject{{QStringLiteral("Host"), QString::fromLatin1(SigV4::hostHeader(url))}});
        presign.insert(QStringLiteral("expires"), 86400);
        requests.append(presign);
        ours.append(signer.presign(url, 86400, date)->toEncoded());
    }

    QProcess process;
    process.start(python, {QStringLiteral(PONDRY_TEST_SOURCE_DIR "/botocore_sign.py")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(QJsonDocument(requests).toJson());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    if (process.exitCode() == 3)
        GTEST_SKIP() << "botocore is not installed; cross-check skipped";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QJsonArray theirs = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    ASSERT_EQ(theirs.size(), ours.size());
    for (int i = 0; i < ours.size(); ++i)
        EXPECT_TEXT(ours[i], theirs[i].toString().toUtf8()) << "key " << keys[i / 2].toStdString();
}
