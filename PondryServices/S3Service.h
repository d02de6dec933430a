#pragma once

#include "PondryServices/Clock.h"
#include "PondryServices/HTTP.h"
#include "PondryServices/S3Config.h"
#include "PondryServices/SigV4.h"
#include "PondryServices/ShareService.h"
#include "PondryServices/Staging.h"
#include "model/Expected.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace pondry {

// Uploads one object per share to Amazon S3 or an S3-compatible store with a signed PUT, and
// links to it directly: through the custom domain, as a public object, or with a presigned GET
// that lasts as long as asked, a week at most.
class S3Service : public ShareService
{
public:
    // Where a record's object lives. Kept in the record so that deleting it later reaches the
    // same store even after the settings changed.
    struct Location
    {
        QString endpoint;
        QString bucket;
        QString region;
        bool operator==(const Location &) const = default;

        QString encoded() const;
        static std::optional<Location> decoded(const std::optional<QString> &text);
    };

    // `scratch` is the private folder where several items are packed and the connection test
    // writes its file.
    S3Service(S3Config config, HTTP http, QString scratch);

    QString id() const override { return QStringLiteral("s3"); }
    QString name() const override { return QStringLiteral("Amazon S3"); }
    QString symbol() const override { return QStringLiteral("server.rack"); }
    ShareCapabilities capabilities() const override;
    QFuture<bool> isConfigured() const override { return QtFuture::makeReadyFuture(config.isComplete()); }

    ShareJob *upload(const QStringList &items, const ShareOptions &options) override;
    ShareJob *deleteUpload(const ShareRecord &record) override;

    // Uploads a small file under the prefix and deletes it again, for the settings form.
    ShareJob *testConnection();

    // Path style: endpoint without slashes at its ends, "/", the bucket, "/", the key encoded
    // as S3 signs it. Nothing when these do not make a URL.
    static std::optional<QUrl> objectURL(const QString &endpoint, const QString &bucket, const QString &key);
    std::optional<QUrl> objectURL(const QString &key) const;
    // folder (or the prefix when empty) without slashes at its ends, a short random folder and
    // the file name. "." and ".." are refused as folder segments.
    Expected<QString, ShareError> objectKey(const QString &file, const QString &folder) const;
    // The header value: an ASCII fallback name and the exact name in UTF-8, control
    // characters removed.
    static QByteArray contentDisposition(const QString &fileName);
    // Told to the user when the link lasts less long than asked.
    static QString cappedLinkNotice();

    S3Config config;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setCompressor(Compressor compress) { m_compress = std::move(compress); }

    // Servers found to refuse signed chunks are remembered for the process's lifetime; tests
    // that reuse loopback ports start afresh.
    static void forgetRefusedSignedChunks();

private:
    using PutDone = std::function<void(const std::optional<ShareError> &)>;

    ShareJob *startJob(std::function<void(ShareJob *)> work);
    // Signs and sends the file; `done` gets the failure, or nothing on success. The body goes
    // out in signed chunks, read once; a server that refuses them gets the single signed PUT,
    // and is not offered chunks again.
    void putObject(ShareJob *job, const QString &file, const QString &key, PutDone done);
    // Both take the settings as they were when the upload began.
    void putObjectInChunks(ShareJob *job, const S3Config &c, const QString &file, const QUrl &url, PutDone done);
    // Hashes the file first, for the signature over the whole payload.
    void putObjectWhole(ShareJob *job, const S3Config &c, const QString &file, const QUrl &url, PutDone done);
    static SigV4::Headers objectHeaders(const S3Config &c, const QString &file);
    void deleteObject(ShareJob *job, const Location &location, const QString &key,
                      std::function<void(const HTTPResult &)> done);
    Location currentLocation() const;
    QDateTime now() const { return m_clock(); }

    HTTP m_http;
    QString m_scratch;
    Clock m_clock = systemClock();
    Compressor m_compress = Staging::defaultCompressor();
};

} // namespace pondry
