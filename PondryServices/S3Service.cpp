/*
 * Shares files through an S3-style store: it validates and stages the items, sends one object with
 * a signed PUT and returns a link to it. upload chains these steps as callbacks on the job, and
 * its record carries the key and location that deleteUpload needs later. putObject first tries a
 * body signed chunk by chunk and falls back to hashing the whole file when the store refuses that
 * form. Refusing origins are kept in a set shared by all instances, under a lock. testConnection
 * runs the same put and delete with a small file.
 */
#include "PondryServices/S3Service.h"

#include "PondryServices/ShareUploads.h"
#include "PondryServices/ShareValidation.h"
#include "PondryServices/SigV4.h"
#include "PondryServices/SignedChunkStream.h"
#include "api/S3ErrorParser.h"
#include "model/ExpirationOption.h"
#include "model/FileSize.h"
#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>

namespace pondry {

namespace {

const QString serviceName = QStringLiteral("Amazon S3");

// "/a/b//" becomes "a/b", and text made of slashes alone becomes empty.
QString trimmedSlashes(QString text)
{
    while (text.startsWith(u'/'))
        text.remove(0, 1);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

SigV4 signerFor(const S3Config &config)
{
    return SigV4{config.accessKey, config.secretKey, config.region, QStringLiteral("s3")};
}

ShareError noURL()
{
    return ShareError::other(QStringLiteral("The S3 endpoint, bucket and file name do not make a valid address."));
}

// A custom domain counts only as an absolute web address; anything else would give a link
// that opens nothing.
std::optional<QUrl> customDomainURL(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A bare "cdn.example.com" parses as a relative path without a scheme and is turned down here.
    // upload then goes on to the public or presigned link.
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// The characters that may stand unescaped in an extended header value such as filename*. The
// apostrophe, star and percent sign are left out because that syntax gives them a meaning.
bool isAttrChar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '#'
           || c == '$' || c == '&' || c == '+' || c == '-' || c == '.' || c == '^' || c == '_' || c == '`'
           || c == '|' || c == '~';
}

} // namespace

// upload stores this text in the record. It holds no keys, so a later deletion signs with the keys
// configured at that time.
QString S3Service::Location::encoded() const
{
    const QJsonObject object{{QStringLiteral("endpoint"), endpoint},
                             {QStringLiteral("bucket"), bucket},
                             {QStringLiteral("region"), region}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<S3Service::Location> S3Service::Location::decoded(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Text that is not a JSON object gives an empty object and so empty strings, which the check
    // below turns into nothing.
    const QJsonObject object = QJsonDocument::fromJson(text->toUtf8()).object();
    Location location{object.value(QStringLiteral("endpoint")).toString(),
                      object.value(QStringLiteral("bucket")).toString(),
                      object.value(QStringLiteral("region")).toString()};
    if (location.endpoint.isEmpty() || location.bucket.isEmpty())
        return std::nullopt;
    return location;
}

S3Service::S3Service(S3Config config_, HTTP http, QString scratch)
    : config(std::move(config_)), m_http(http), m_scratch(std::move(scratch))
{}

ShareCapabilities S3Service::capabilities() const
{
    ShareCapabilities c;
    c.linkTypes = {LinkType::direct};
    c.expiration = true;
    c.folder = true;
    c.zip = true;
    return c;
}

// Puts the bucket in the path, not in the host name. The key is encoded before parsing, so a "#"
// or "?" in a file name stays part of the path instead of starting a fragment or query. An
// endpoint without a scheme parses without a host and gives nothing.
std::optional<QUrl> S3Service::objectURL(const QString &endpoint, const QString &bucket, const QString &key)
{
    const QString text = trimmedSlashes(endpoint) + u'/' + bucket + u'/'
                         + QString::fromLatin1(SigV4::uriEncode(key.toUtf8(), true));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> S3Service::objectURL(const QString &key) const
{
    return objectURL(config.endpoint, config.bucket, key);
}

// Joins the folder, a random part and the file name: "/shots/" and "a.png" give a key like
// "shots/3f9a1c0e/a.png". The random part gives a second upload of the same name its own key, so
// it does not replace the first.
Expected<QString, ShareError> S3Service::objectKey(const QString &file, const QString &folder) const
{
    // The configured prefix stands in before the segment check, so it is held to the same rule as
    // a folder the user typed.
    const QString trimmed = trimmedSlashes(folder.isEmpty() ? config.prefix : folder);
    if (!trimmed.isEmpty()) {
        // Links and tools normalise such segments away, so the key would not be reached.
        for (const QString &segment : trimmed.split(u'/')) {
            if (segment == QLatin1String(".") || segment == QLatin1String(".."))
                return ShareError::other(QStringLiteral("Folder names cannot be \".\" or \"..\"."));
        }
    }
    const QString shortFolder = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    return (trimmed.isEmpty() ? QString() : trimmed + u'/') + shortFolder + u'/' + QFileInfo(file).fileName();
}

// States the name twice: in plain ASCII for clients that know only filename, and exactly in
// filename*. "résumé.png" gives "resume.png" and "r%C3%A9sum%C3%A9.png".
QByteArray S3Service::contentDisposition(const QString &fileName)
{
    QString clean;
    // Goes by code points, not UTF-16 units, so an emoji is not cut in half. Control characters
    // are dropped because a line break would end the header early.
    for (const char32_t c : fileName.toUcs4()) {
        if (QChar::category(c) != QChar::Other_Control)
            clean += QString::fromUcs4(&c, 1);
    }

    QByteArray fallback;
    for (const char32_t c : clean.normalized(QString::NormalizationForm_D).toUcs4()) {
        if (QChar::category(c) == QChar::Mark_NonSpacing)
            continue; // the accents of decomposed letters: "é" falls back to "e"
        // A quote or backslash would end or escape the quoted string. Each code point outside
        // printable ASCII that is left becomes one underscore.
        if (c == '"' || c == '\\' || c < 0x20 || c > 0x7E)
            fallback += '_';
        else
            fallback += char(c);
    }

    QByteArray exact;
    for (const char byte : clean.toUtf8()) {
        // Where char is signed, a UTF-8 byte above 0x7F is negative; without the cast it would not
        // give the two hex digits wanted here.
        const auto b = static_cast<unsigned char>(byte);
        if (isAttrChar(b))
            exact += byte;
        else
            exact += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    }
    return "inline; filename=\"" + fallback + "\"; filename*=UTF-8''" + exact;
}

QString S3Service::cappedLinkNotice()
{
    return QStringLiteral("Link copied. It expires in 7 days, the longest an S3 link can last.");
}

S3Service::Location S3Service::currentLocation() const
{
    return Location{config.endpoint, config.bucket, config.region};
}

// The service must already be owned by a shared_ptr, because shared_from_this throws otherwise.
ShareJob *S3Service::startJob(std::function<void(ShareJob *)> work)
{
    return ShareJob::start(shared_from_this(), std::move(work));
}

// Both upload routes start from these headers and pass them to the signer, so they must be sent
// exactly as returned here.
SigV4::Headers S3Service::objectHeaders(const S3Config &c, const QString &file)
{
    SigV4::Headers headers{
        {"Content-Type", ShareUploads::mimeType(file).toUtf8()},
        {"Content-Disposition", contentDisposition(QFileInfo(file).fileName())},
    };
    if (!c.acl.isEmpty())
        headers.append({"x-amz-acl", c.acl.toUtf8()});
    return headers;
}

namespace {

// Whether this reply to a body in signed chunks says the server does not take them, rather
// than refusing the upload itself.
bool refusesSignedChunks(int status, const QByteArray &body)
{
    // S3 and the stores modelled on it answer 501 NotImplemented for a request feature they
    // lack; some answer 400 naming the header or the encoding they did not understand, or take
    // the streaming marker for a payload hash that does not match.
    if (status == 501)
        return true;
    if (status != 400)
        return false;
    // A 400 whose body is not an S3 error document says nothing about chunks, so it counts as an
    // ordinary failure.
    const auto parsed = S3ErrorParser::parse(body);
    if (!parsed)
        return false;
    const QString &code = parsed->first;
    if (code == QLatin1String("XAmzContentSHA256Mismatch"))
        return true;
    if (code != QLatin1String("InvalidArgument") && code != QLatin1String("InvalidRequest")
        && code != QLatin1String("NotImplemented"))
        return false;
    // The codes let through above also cover unrelated faults, so the body must name one of the
    // chunked-upload headers or markers too. Lower-casing lets "X-Amz-Content-SHA256" match.
    const QByteArray lower = body.toLower();
    for (const char *name : {"aws-chunked", "content-encoding", "x-amz-content-sha256", "x-amz-decoded-content-length",
                             "streaming-aws4-hmac-sha256-payload"}) {
        if (lower.contains(name))
            return true;
    }
    return false;
}

// Guards refusedOrigins; each function that touches the set takes it.
QMutex refusedLock;
// Lives as long as the process, so later uploads to such a store skip the attempt that would fail.
QSet<QString> refusedOrigins;

// Scheme, host and port, with the default port filled in: an https address without a port and one
// with ":443" give the same entry. The bucket is not part of it, so one refusal counts for all
// buckets of a store.
QString originOf(const QUrl &url)
{
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':'
           + QString::number(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

bool refusesChunks(const QUrl &url)
{
    const QMutexLocker locker(&refusedLock);
    return refusedOrigins.contains(originOf(url));
}

void rememberRefusal(const QUrl &url)
{
    const QMutexLocker locker(&refusedLock);
    refusedOrigins.insert(originOf(url));
}

} // namespace

// After this, the next upload to any store tries signed chunks again.
void S3Service::forgetRefusedSignedChunks()
{
    const QMutexLocker locker(&refusedLock);
    refusedOrigins.clear();
}

// Calls done without an error on success. An address that cannot be built is reported before
// anything is sent.
void S3Service::putObject(ShareJob *job, const QString &file, const QString &key, PutDone done)
{
    // Both routes work from this copy, so a fallback after a refusal uses the same settings as the
    // first attempt even if config changes meanwhile.
    const S3Config c = config;
    const std::optional<QUrl> url = objectURL(c.endpoint, c.bucket, key);
    if (!url)
        return done(noURL());
    if (refusesChunks(*url))
        return putObjectWhole(job, c, file, *url, std::move(done));
    putObjectInChunks(job, c, file, *url, std::move(done));
}

// Needs no pass over the file before sending. The header signature becomes the seed of a chain in
// which each chunk's signature covers the one before it, so the chunks must go out in order and
// unaltered.
void S3Service::putObjectInChunks(ShareJob *job, const S3Config &c, const QString &file, const QUrl &url,
                                  PutDone done)
{
    const qint64 size = QFileInfo(file).size();
    const qint64 chunkSize = SignedChunkStream::defaultChunkSize;
    // Each chunk carries its size and signature, so the body is longer than the file.
    // Content-Length must state this larger number, while x-amz-decoded-content-length states the
    // file's own size.
    const qint64 encoded = SigV4::chunkedLength(size, chunkSize);
    SigV4::Headers headers = objectHeaders(c, file);
    headers.append({QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("aws-chunked")});
    headers.append({"Content-Length", QByteArray::number(encoded)});
    headers.append({"x-amz-decoded-content-length", QByteArray::number(size)});
    const SigV4 signer = signerFor(c);
    // One reading of the clock serves headers and chunks. Chunk signatures include the time too,
    // so a second reading could make them disagree with the headers.
    const QDateTime date = now();
    QByteArray seed;
    // Every header added above must be in the list by now to be signed. The call also fills in the
    // seed for the chunk signer.
    headers += signer.sign("PUT", url, headers, SigV4::streamingPayload, date, &seed);

    const SigV4::ChunkSigner chunks = signer.chunkSigner(date, seed);
    // The body is a factory, not an open device. It holds the path and the chunk signer by value,
    // so each call builds a new stream that starts from the first byte and the original seed.
    HTTPBody body = HTTPBody::stream(
        [file, size, chunks, chunkSize]() -> std::unique_ptr<QIODevice> {
            return std::make_unique<SignedChunkStream>(std::make_unique<QFile>(file), size, chunks, chunkSize);
        },
        encoded, QFileInfo(file).fileName());
    HTTPRequest request{"PUT", url, headers, std::move(body)};
    // Error replies must come back as responses, because their status and body decide whether to
    // fall back.
    request.acceptAnyStatus = true;
    HTTPCall *sending = m_http.send(std::move(request), job, job->guarded([this, job, c, file, url, done](const HTTPResult &result) {
        if (!result)
            return done(ShareError(result.error()));
        const HTTPResponse &response = result.value();
        if (response.status >= 200 && response.status <= 299)
            return done(std::nullopt);
        // Only a refusal of the chunked form is tried again; a 403, for example, goes straight to
        // done as an error. The origin is noted first, so the next upload takes the other route at
        // once.
        if (refusesSignedChunks(response.status, response.body)) {
            rememberRefusal(url);
            return putObjectWhole(job, c, file, url, done);
        }
        done(ShareError(HTTP::errorFor(response.status, response.body)));
    }));
    job->followUpload(sending, size);
}

// Reads the file twice, first for the SHA-256 that the signature needs before the first byte goes
// out, then to send it. The file must not change in between, or the hash no longer matches the
// body.
void S3Service::putObjectWhole(ShareJob *job, const S3Config &c, const QString &file, const QUrl &url, PutDone done)
{
    // The payload hash streams the file off the GUI thread; a job that ends stops it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared because the worker may still be hashing after the job is gone.
    QObject::connect(job, &ShareJob::finished, job, [stop] { *stop = true; });
    auto *watcher = new QFutureWatcher<Expected<QByteArray, ShareError>>(job);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, job,
        job->guarded([this, job, watcher, c, file, url, done] {
            watcher->deleteLater();
            const Expected<QByteArray, ShareError> hash = watcher->result();
            if (!hash)
                return done(hash.error());
            SigV4::Headers headers = objectHeaders(c, file);
            // The time is taken after hashing, so a long hash does not use up the limited period
            // in which the store accepts the signature.
            headers += signerFor(c).sign("PUT", url, headers, hash.value(), now());
            // There is no further form to fall back to, so any result without an error counts as
            // success.
            HTTPCall *sending = m_http.send(HTTPRequest{"PUT", url, headers, HTTPBody::file(file)}, job,
                                            job->guarded([done](const HTTPResult &result) {
                                                if (!result)
                                                    return done(ShareError(result.error()));
                                                done(std::nullopt);
                                            }));
            job->followUpload(sending, FileSize::bytesOfPath(file));
        }));
    // Started after the connection above, so that a quick finish is not missed. The worker
    // captures just the path and the flag, both as copies, and so never touches the job or the
    // service.
    watcher->setFuture(QtConcurrent::run([file, stop]() -> Expected<QByteArray, ShareError> {
        const auto unreadable = [&](const QString &reason) {
            return ShareError::other(QStringLiteral("Could not read \"%1\": %2").arg(QFileInfo(file).fileName(), reason));
        };
        QFile f(file);
        QString reason;
        if (!PrivateFiles::openRegularForReading(f, &reason))
            return unreadable(reason);
        QString error;
        auto hash = SigV4::hexSHA256(f, &error, [stop] { return stop->load(); });
        if (!hash)
            return unreadable(error);
        return *hash;
    }));
}

// Takes endpoint, bucket and region from the location but the keys from the current settings. When
// no address can be built, the job fails here and done is not called.
void S3Service::deleteObject(ShareJob *job, const Location &location, const QString &key,
                             std::function<void(const HTTPResult &)> done)
{
    const std::optional<QUrl> url = objectURL(location.endpoint, location.bucket, key);
    if (!url)
        return job->fail(noURL());
    S3Config c = config;
    c.region = location.region;
    // A DELETE has no body, so the signed payload hash is that of empty data.
    const SigV4::Headers headers = signerFor(c).sign("DELETE", *url, {}, SigV4::hexSHA256({}), now());
    m_http.send(HTTPRequest{"DELETE", *url, headers, {}}, job, std::move(done));
}

ShareJob *S3Service::upload(const QStringList &items, const ShareOptions &options)
{
    return startJob([this, items, options](ShareJob *job) {
        // Checked before any file is read, so an unfinished setup is reported at once.
        if (!config.isComplete())
            return job->fail(ShareError::notConfigured(serviceName));

        auto *watcher = new QFutureWatcher<std::optional<ShareError>>(job);
        QObject::connect(watcher, &QFutureWatcherBase::finished, job, job->guarded([=, this] {
            watcher->deleteLater();
            if (const auto error = watcher->result())
                return job->fail(*error);
            Staging::stage(items, m_scratch, m_compress, job,
                           job->guarded([=, this](const Expected<QString, ShareError> &staged) {
                if (!staged)
                    return job->fail(staged.error());
                const QString file = staged.value();
                const qint64 size = FileSize::bytesOfPath(file);
                job->reportProgress({UploadProgress::Phase::uploading, 0, size});
                // The key takes the staged file's name, so it cannot be built before staging has
                // finished.
                const Expected<QString, ShareError> key = objectKey(file, options.destinationFolder);
                if (!key)
                    return job->fail(key.error());
                // Noted in the same turn in which putObject copies config, so the record names the
                // bucket that received the object even if the settings change during the upload.
                const Location location = currentLocation();
                putObject(job, file, key.value(), [=, this](const std::optional<ShareError> &failed) {
                    if (failed)
                        return job->fail(*failed);
                    // Signing time and lifetimes in whole seconds, as the link states them.
                    QDateTime start = now().toUTC();
                    // Drops the milliseconds: 12:00:05.700 becomes 12:00:05.
                    start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
                    const std::optional<QDateTime> asked = expirationDate(options.expiration, start);
                    // One day gives 86400 seconds. When no expiry was asked for, the link gets the
                    // longest lifetime that a presigned one can have.
                    const double lifetime = asked ? start.msecsTo(*asked) / 1000.0 : double(SigV4::maxPresignSeconds);

                    std::optional<QUrl> link;
                    std::optional<QDateTime> expiresAt;
                    // A custom domain comes first, then the plain address of a public object, and
                    // a presigned link last. The first two carry no signature that runs out, so
                    // expiresAt stays empty for them.
                    if (const auto domain = customDomainURL(config.customDomain)) {
                        link = *domain;
                        // The bucket is not added, as the domain already stands for it. A domain
                        // path "/files/" and the key "pondry/3f9a1c0e/a b.png" give
                        // "/files/pondry/3f9a1c0e/a%20b.png".
                        QString path = domain->path(QUrl::FullyEncoded);
                        while (path.endsWith(u'/'))
                            path.chop(1);
                        // Tolerant mode keeps the escapes from uriEncode; decoded mode would
                        // escape their percent signs again.
                        link->setPath(path + u'/' + QString::fromLatin1(SigV4::uriEncode(key.value().toUtf8(), true)),
                                      QUrl::TolerantMode);
                    } else if (config.acl == QLatin1String("public-read")) {
                        link = objectURL(key.value());
                    } else {
                        if (const auto object = objectURL(key.value()))
                            link = signerFor(config).presign(*object, lifetime, start);
                        // Rounded down and capped, so the recorded expiry never lies beyond the
                        // limit: 30 days asked is recorded as 7.
                        const qint64 kept = std::min<qint64>(qint64(std::floor(lifetime)), SigV4::maxPresignSeconds);
                        expiresAt = start.addSecs(kept);
                        // A daylight-saving hour on a one-week link is not worth a word.
                        if (!asked || lifetime > SigV4::maxPresignSeconds + 3600)
                            job->setNotice(cappedLinkNotice());
                    }
                    if (!link)
                        return job->fail(noURL());

                    job->reportProgress({UploadProgress::Phase::done, size, size});
                    ShareRecord record = newRecord(options.title, file, *link, start);
                    record.expiresAt = expiresAt;
                    record.remoteID = key.value();
                    // With the key, this lets deleteUpload address the object after the endpoint
                    // or bucket in the settings has changed.
                    record.remoteToken = location.encoded();
                    job->succeed(record);
                });
            }));
        }));
        // Set only once the handler is connected. Capabilities and name are worked out here, on
        // the calling thread, and the worker gets the results.
        watcher->setFuture(QtConcurrent::run(ShareValidation::validate, items, options, capabilities(), name()));
    });
}

ShareJob *S3Service::deleteUpload(const ShareRecord &record)
{
    return startJob([this, record](ShareJob *job) {
        // A record without a key points to nothing in the store, so it counts as deleted.
        if (!record.remoteID)
            return job->succeed();
        // Without keys nothing can be removed, and the user must hear so.
        if (config.accessKey.isEmpty() || config.secretKey.isEmpty())
            return job->fail(ShareError::notConfigured(serviceName));
        // A record without a readable location is taken to lie in the store configured now.
        const Location location = Location::decoded(record.remoteToken).value_or(currentLocation());
        deleteObject(job, location, *record.remoteID, job->guarded([job](const HTTPResult &result) {
            if (!result)
                return job->fail(result.error());
            job->succeed();
        }));
    });
}

// Tries a real upload and then a real deletion, because a store can grant the two rights
// separately. When both work, the object and the local file are removed again.
ShareJob *S3Service::testConnection()
{
    return startJob([this](ShareJob *job) {
        PrivateFiles::makeFolder(m_scratch);
        const QString file = QDir(m_scratch).filePath(
            QStringLiteral("pondry-s3-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6)
            + QStringLiteral(".txt"));
        if (const auto error = PrivateFiles::writeAtomically(file, "Pondry S3 test"))
            return job->fail(ShareError::other(error->message));
        // Once the local file exists, the failures handled in this method go through here so that
        // it is removed before the job ends.
        const auto failWith = [job, file](const ShareError &error) {
            QFile::remove(file);
            job->fail(error);
        };
        // The empty folder selects the configured prefix, so the test writes where uploads without
        // a folder of their own go.
        const Expected<QString, ShareError> key = objectKey(file, QString());
        if (!key)
            return failWith(key.error());

        putObject(job, file, key.value(), [=, this](const std::optional<ShareError> &failed) {
            if (failed)
                return failWith(ShareError::other(QStringLiteral("The test upload failed: ") + failed->errorDescription()));
            // The upload has worked by now, so a failure here gets its own message about deleting.
            deleteObject(job, currentLocation(), key.value(), job->guarded([=](const HTTPResult &result) {
                if (!result)
                    return failWith(ShareError::other(QStringLiteral(
                        "Uploads work, but these keys can't delete from the bucket, so Delete Upload won't work.")));
                QFile::remove(file);
                job->succeed();
            }));
        });
    });
}

} // namespace pondry
