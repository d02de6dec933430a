/*
 * Checks uploading, linking, deleting and connection testing through S3Service, mainly against a
 * fake server in the test process and at the end against moto_server. In the fake's fixture,
 * server and service read one settable clock and hold the same key pair, so a signature or an
 * expiry can be checked to the second. A typical test writes a file, runs the job with finish(),
 * then compares the outcome with what the server stored and which requests it recorded. Recorded
 * requests pile up until clearRequests(), so a test either clears them or compares counts before
 * and after. A refusal of signed chunks is remembered beyond a single service object and has to be
 * forgotten between cases.
 */
#include "PondryServices/S3Service.h"
#include "PondryServices/ShareLink.h"
#include "PondryServices/SigV4.h"
#include "PondryServices/SignedChunkStream.h"
#include "ServiceFixture.h"
#include "support/FakeS3Server.h"
#include "support/MotoServer.h"
#include "support/TempDataDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QBuffer>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace pondry;
using namespace pondry::test;

namespace {

const QString accessKey = QStringLiteral("AKIAPONDRYTEST000001");
const QString secretKey = QStringLiteral("pondry/Secret+Key/For+Tests0000000000000");

// What a download gave back. The status stays 0 when no HTTP answer came at all, because a missing
// attribute converts to 0.
struct Fetched
{
    int status = 0;
    QByteArray body;
    QByteArray contentDisposition;
};

// Gets the URL with no credentials of its own, so a private object is readable only through the
// signature in its link. It waits until the reply has finished, and only then are the status, body
// and header complete enough to copy out.
Fetched fetch(QNetworkAccessManager &network, const QUrl &url)
{
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    Fetched out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->rawHeader("Content-Disposition")};
    reply->deleteLater();
    return out;
}

// Builds the expected key as folder, eight lowercase hex digits, a slash and the file name, so
// "pondry/" with "report.pdf" matches "pondry/0a1b2c3d/report.pdf". Both parts are escaped because
// the test names hold brackets, dollars and dots, which would otherwise act as pattern syntax. The
// folder has to bring its own trailing slash.
QString keyPattern(const QString &folder, const QString &name)
{
    return QStringLiteral("^") + QRegularExpression::escape(folder) + QStringLiteral("[0-9a-f]{8}/")
           + QRegularExpression::escape(name) + QStringLiteral("$");
}

} // namespace

// The strict fake: it recomputes every signature itself and rejects what S3 rejects.
class S3ServiceFake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This memory is static and outlives the services of an earlier test. Without the reset, a
        // test that expects signed chunks could find them already given up.
        S3Service::forgetRefusedSignedChunks();
        ASSERT_TRUE(m_server.listen());
        m_server.addBucket(QStringLiteral("shelf-links"));
        // The clock is a callback that reads m_now at each call, so a test that assigns m_now
        // moves the server's time at once, even for links made earlier.
        m_server.setClock([this] { return m_now; });
    }

    S3Config config() const
    {
        S3Config c = S3Config::defaults();
        c.provider = S3Config::Provider::compatible;
        // The extra slash at the end checks that a sloppy endpoint still works. It is also kept as
        // typed in the location stored with a record, which is compared with config().endpoint.
        c.endpoint = m_server.endpoint().toString() + u'/';
        c.bucket = QStringLiteral("shelf-links");
        c.accessKey = accessKey;
        c.secretKey = secretKey;
        return c;
    }
    // Makes a new service for each call, so whatever carries over from one upload to the next is
    // not held in the object. It signs by the same m_now that the server checks against.
    std::shared_ptr<S3Service> service(const S3Config &c)
    {
        auto s = std::make_shared<S3Service>(c, HTTP(&m_network), m_dir.filePath(QStringLiteral("Temporary")));
        s->setClock([this] { return m_now; });
        return s;
    }
    std::shared_ptr<S3Service> service() { return service(config()); }
    QString file(const QString &name, const QByteArray &bytes = "shelf contents")
    {
        // All test files go into one "items" folder, and a later test uploads that folder itself
        // and expects "items.zip".
        return writeFile(m_dir.filePath(QStringLiteral("items/") + name), bytes);
    }
    // Counts the PUTs recorded since the last clearRequests(), refused ones included. Tests take
    // the count before and after a call to show that nothing was sent.
    int puts() const
    {
        int n = 0;
        for (const auto &r : m_server.requests())
            n += r.method == "PUT";
        return n;
    }

    TempDataDir m_dir;
    QNetworkAccessManager m_network;
    FakeS3Server m_server{accessKey, secretKey, QStringLiteral("us-east-1")};
    // The 890 milliseconds are there on purpose: record dates and expiries are expected in whole
    // seconds, so 05:06:07.890 has to come out as 05:06:07.
    QDateTime m_now = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
};

// Keys with blanks, plus signs, reserved characters and letters beyond ASCII all sign the way
// S3 checks them, and the presigned link fetches exactly the uploaded bytes.
TEST_F(S3ServiceFake, UploadsAndLinksAwkwardNames)
{
    const QStringList names{QStringLiteral("report.pdf"), QStringLiteral("two  spaces and+plus.txt"),
                            QStringLiteral("Übergrößen café 東京 🦆.jpg"),
                            QStringLiteral("100% (final) [v2] a=b&c;d,e'f!$@#.tar.gz")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        m_server.clearRequests();
        const QByteArray bytes = "bytes of " + name.toUtf8();
        const JobOutcome out = finish(service()->upload({file(name, bytes)}, ShareOptions{}));
        // GoogleTest evaluates the streamed text only when the check fails, so out.error may be
        // dereferenced here although it is empty on success.
        ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
        const ShareRecord &record = *out.record;

        EXPECT_EQ(record.serviceID, QStringLiteral("s3"));
        EXPECT_EQ(record.title, name);
        EXPECT_EQ(record.fileNames, QStringList{name});
        EXPECT_EQ(record.date, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC));
        ASSERT_TRUE(record.remoteID);
        EXPECT_TRUE(QRegularExpression(keyPattern(QStringLiteral("pondry/"), name)).match(*record.remoteID).hasMatch())
            << record.remoteID->toStdString();
        // The token keeps endpoint, bucket and region, which is what a later delete needs to find
        // the object after the settings have changed. It holds no keys.
        EXPECT_EQ(S3Service::Location::decoded(record.remoteToken),
                  (S3Service::Location{config().endpoint, QStringLiteral("shelf-links"), QStringLiteral("us-east-1")}));

        const auto stored = m_server.object(QStringLiteral("shelf-links"), *record.remoteID);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->body, bytes);
        EXPECT_EQ(stored->contentDisposition, S3Service::contentDisposition(name));

        // This has to come before the fetch below, which adds a request of its own. A single
        // request means the upload needed neither a probe nor a second try.
        ASSERT_EQ(m_server.requests().size(), 1);
        const FakeS3Server::Request put = m_server.requests()[0];
        EXPECT_EQ(put.header("x-amz-content-sha256"), SigV4::streamingPayload);
        EXPECT_EQ(put.header("Content-Encoding"), "aws-chunked");
        EXPECT_EQ(put.header("x-amz-decoded-content-length"), QByteArray::number(bytes.size()));
        // The body on the wire is longer than the file, since each chunk carries a size line with
        // its signature. The 19 bytes of "bytes of report.pdf" take 2 + 17 + 64 + 2 + 19 + 2 = 106
        // bytes as a chunk, and the closing empty chunk adds 86, which makes 192.
        EXPECT_EQ(put.bodySize, SigV4::chunkedLength(bytes.size(), SignedChunkStream::defaultChunkSize));

        const Fetched got = fetch(m_network, record.url);
        EXPECT_EQ(got.status, 200) << got.body.toStdString();
        EXPECT_EQ(got.body, bytes);
        EXPECT_TRUE(m_server.requests().back().presigned());
        // The form for logs drops the port, the path and the query. The query matters most,
        // because whoever holds a presigned one can fetch the file.
        EXPECT_EQ(ShareLink::forLog(record.url), QStringLiteral("http://127.0.0.1/…"));

        // A small file gives exactly three reports: nothing sent, all sent, done. The totals are
        // those of the file, not of the longer chunked body.
        ASSERT_EQ(out.progress.size(), 3);
        EXPECT_EQ(out.progress[0], (UploadProgress{UploadProgress::Phase::uploading, 0, bytes.size()}));
        EXPECT_EQ(out.progress[1], (UploadProgress{UploadProgress::Phase::uploading, bytes.size(), bytes.size()}));
        EXPECT_EQ(out.progress[2], (UploadProgress{UploadProgress::Phase::done, bytes.size(), bytes.size()}));
    }
}

// A presigned link lasts what was asked, up to S3's week; longer wishes get a week and a word.
TEST_F(S3ServiceFake, ReportsTheBytesOfTheFileSentAsTheyGo)
{
    const QByteArray bytes = largeBody();
    const JobOutcome out = finish(service()->upload({file(QStringLiteral("big.bin"), bytes)}, ShareOptions{}));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    // Of the file, not of the signed chunks that carry it.
    expectProgressPartWay(out.progress, bytes.size());
}

TEST_F(S3ServiceFake, PresignedLifetimeRecordExpiryAndNotice)
{
    struct Case
    {
        ExpirationOption option;
        qint64 seconds;
        bool notice;
    };
    // S3 accepts at most 604800 seconds for a presigned link, which is 7 × 86400. The options
    // beyond that, "never" among them, are cut to this value and bring the notice; exactly one
    // week is within the limit and brings none.
    const Case cases[] = {
        {ExpirationOption::oneHour, 3600, false},      {ExpirationOption::oneDay, 86400, false},
        {ExpirationOption::oneWeek, 604800, false},    {ExpirationOption::twoWeeks, 604800, true},
        {ExpirationOption::threeMonths, 604800, true}, {ExpirationOption::never, 604800, true},
    };
    // Whole seconds, because the signature's timestamp has no finer unit and the lifetime counts
    // from there.
    const QDateTime start(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
    for (const Case &c : cases) {
        SCOPED_TRACE(json::toString(c.option).toStdString());
        ShareOptions options;
        options.expiration = c.option;
        const JobOutcome out = finish(service()->upload({file(QStringLiteral("a.txt"))}, options));
        ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
        EXPECT_EQ(QUrlQuery(out.record->url).queryItemValue(QStringLiteral("X-Amz-Expires")), QString::number(c.seconds));
        EXPECT_EQ(out.record->expiresAt, start.addSecs(c.seconds));
        EXPECT_EQ(out.notice, c.notice ? S3Service::cappedLinkNotice() : QString());

        // The last valid second is part of the lifetime. For one hour the link still answers 200
        // at 06:06:07 and gives 403 at 06:06:08.
        m_now = start.addSecs(c.seconds);
        EXPECT_EQ(fetch(m_network, out.record->url).status, 200);
        m_now = start.addSecs(c.seconds + 1);
        EXPECT_EQ(fetch(m_network, out.record->url).status, 403) << "the link outlived its expiry";
        // The clock goes back before the next case, whose upload must again be dated from start.
        // Otherwise its expiry would be counted from the moved time.
        m_now = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    }
}

TEST_F(S3ServiceFake, PublicObjectsAndCustomDomainsGetPlainLinks)
{
    S3Config c = config();
    c.acl = QStringLiteral("public-read");
    JobOutcome out = finish(service(c)->upload({file(QStringLiteral("photo 1.jpg"))}, ShareOptions{}));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    // An object anyone may read gets its bare address, without a signature. Nothing in such a link
    // can run out, so the record has no expiry.
    EXPECT_EQ(out.record->url, S3Service::objectURL(c.endpoint, c.bucket, *out.record->remoteID));
    EXPECT_EQ(out.record->expiresAt, std::nullopt);
    // Read before the fetch, while the upload's PUT is still the last recorded request.
    EXPECT_EQ(m_server.requests().back().header("x-amz-acl"), "public-read");
    EXPECT_EQ(fetch(m_network, out.record->url).status, 200) << "anyone may read a public object";

    // Starting again from config() drops the public ACL, so the plain link below is due to the
    // custom domain alone.
    c = config();
    c.customDomain = QStringLiteral("https://files.example.com/shared/");
    out = finish(service(c)->upload({file(QStringLiteral("a b+c.txt"))}, ShareOptions{}));
    ASSERT_FALSE(out.error);
    // The domain's own path is kept and the object key is appended to it, encoded. The bucket name
    // does not appear, so the domain has to lead to the bucket already.
    EXPECT_EQ(out.record->url.toEncoded(),
              "https://files.example.com/shared/" + SigV4::uriEncode(out.record->remoteID->toUtf8(), true));
    EXPECT_EQ(out.record->expiresAt, std::nullopt);

    // A custom domain that is no web address falls back to a presigned link, expiry and all.
    for (const QString &domain : {QStringLiteral("files.example.com"), QStringLiteral("ht tp://x")}) {
        // The first value has no scheme and the second has a blank inside it, so neither can start
        // a link. The upload succeeds all the same and only the kind of link changes.
        c.customDomain = domain;
        out = finish(service(c)->upload({file(QStringLiteral("a.txt"))}, ShareOptions{}));
        ASSERT_FALSE(out.error);
        EXPECT_TRUE(out.record->url.toEncoded().contains("X-Amz-Signature=")) << domain.toStdString();
        // With default options the presigned link ends a week after the upload, from 4 March to 11
        // March.
        EXPECT_EQ(out.record->expiresAt, QDateTime(QDate(2025, 3, 11), QTime(5, 6, 7), Qt::UTC));
    }
}

TEST_F(S3ServiceFake, KeysFromFolderAndPrefix)
{
    struct Case
    {
        QString prefix;
        QString folder;
        QString expected; // key pattern before the short folder; empty for refusal
    };
    // Slashes around the prefix are trimmed, while a doubled one inside is kept. A destination
    // folder replaces the prefix and is not put below it: "pondry" with "Holiday 2025" gives
    // "Holiday 2025/". A "." or ".." is refused as a whole path segment, wherever it stands in
    // prefix or folder. As an empty expectation already means refusal, a lone NUL character marks
    // the accepted case in which nothing precedes the random part.
    const Case cases[] = {
        {QStringLiteral("/pondry/"), QString(), QStringLiteral("pondry/")},
        {QString(), QString(), QString(u'\0')},
        {QStringLiteral("pondry"), QStringLiteral("Holiday 2025"), QStringLiteral("Holiday 2025/")},
        {QStringLiteral("a//b/"), QString(), QStringLiteral("a//b/")},
        {QStringLiteral("pondry"), QStringLiteral(".."), QString()},
        {QStringLiteral("pondry"), QStringLiteral("."), QString()},
        {QStringLiteral("shares/../private"), QString(), QString()},
        {QStringLiteral("./x"), QString(), QString()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE((k.prefix + QStringLiteral(" | ") + k.folder).toStdString());
        S3Config c = config();
        c.prefix = k.prefix;
        ShareOptions options;
        options.destinationFolder = k.folder;
        // Requests are not cleared between the cases, so a refusal is shown to have sent nothing
        // by an unchanged count.
        const int before = puts();
        const JobOutcome out = finish(service(c)->upload({file(QStringLiteral("r.pdf"))}, options));
        if (k.expected.isEmpty()) {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->errorDescription(), QStringLiteral("Folder names cannot be \".\" or \"..\"."));
            EXPECT_EQ(puts(), before);
            continue;
        }
        ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
        // Turns the NUL marker back into the empty folder it stands for, so that the pattern
        // starts directly with the eight hex digits.
        const QString folder = k.expected == QString(u'\0') ? QString() : k.expected;
        EXPECT_TRUE(QRegularExpression(keyPattern(folder, QStringLiteral("r.pdf"))).match(*out.record->remoteID).hasMatch())
            << out.record->remoteID->toStdString();
    }

    // A slash in the destination folder is refused by validation, before anything is sent.
    ShareOptions options;
    options.destinationFolder = QStringLiteral("a/b");
    const JobOutcome out = finish(service()->upload({file(QStringLiteral("r.pdf"))}, options));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, ShareError::validation(ShareOptions::ValidationError::invalidFolder));
}

TEST_F(S3ServiceFake, SeveralItemsAndFoldersTravelAsOneArchive)
{
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    // Two files have no name in common, so the archive gets a fixed one, and the record lists the
    // archive and not its contents.
    JobOutcome out = finish(service()->upload({a, b}, ShareOptions{}));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    EXPECT_TRUE(out.record->remoteID->endsWith(QStringLiteral("/Archive.zip")));
    EXPECT_EQ(out.record->fileNames, QStringList{QStringLiteral("Archive.zip")});

    // A folder is archived even when it is the only item, and the archive takes the folder's name.
    out = finish(service()->upload({QFileInfo(a).absolutePath()}, ShareOptions{}));
    ASSERT_FALSE(out.error);
    EXPECT_TRUE(out.record->remoteID->endsWith(QStringLiteral("/items.zip")));
    // One object per upload: the two files were not stored separately as well.
    EXPECT_EQ(m_server.objectCount(), 2);
}

TEST_F(S3ServiceFake, DeleteReachesTheStoreTheRecordWasUploadedTo)
{
    const JobOutcome out = finish(service()->upload({file(QStringLiteral("a.txt"))}, ShareOptions{}));
    ASSERT_FALSE(out.error);
    const ShareRecord record = *out.record;

    // The settings moved to another bucket and another server since the upload.
    FakeS3Server other(accessKey, secretKey, QStringLiteral("us-east-1"));
    ASSERT_TRUE(other.listen());
    other.addBucket(QStringLiteral("elsewhere"));
    S3Config moved = config();
    moved.endpoint = other.endpoint().toString();
    moved.bucket = QStringLiteral("elsewhere");
    // The place comes from the record and the keys from the present settings. Both servers accept
    // the same key pair, so a delete signed with the new settings still passes at the old server.
    JobOutcome deleted = finish(service(moved)->deleteUpload(record));
    ASSERT_FALSE(deleted.error) << deleted.error->errorDescription().toStdString();
    EXPECT_FALSE(m_server.object(QStringLiteral("shelf-links"), *record.remoteID));
    EXPECT_TRUE(other.requests().isEmpty());

    // A record from before locations were kept is deleted where the settings point now.
    ShareRecord old = record;
    old.remoteToken.reset();
    // The first delete removed the object, so it is put back. Without this the check below would
    // hold even if no delete were sent.
    m_server.putObject(QStringLiteral("shelf-links"), *record.remoteID, {});
    deleted = finish(service()->deleteUpload(old));
    ASSERT_FALSE(deleted.error);
    EXPECT_FALSE(m_server.object(QStringLiteral("shelf-links"), *record.remoteID));

    // Nothing to delete without a remote ID; nothing can be deleted without keys.
    m_server.clearRequests();
    ShareRecord bare = record;
    bare.remoteID.reset();
    // A record without a remote ID counts as deleted, not as an error, so it can still be removed
    // from a list.
    EXPECT_FALSE(finish(service()->deleteUpload(bare)).error);
    S3Config keyless = config();
    keyless.secretKey.clear();
    deleted = finish(service(keyless)->deleteUpload(record));
    ASSERT_TRUE(deleted.error);
    EXPECT_EQ(*deleted.error, ShareError::notConfigured(QStringLiteral("Amazon S3")));
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(S3ServiceFake, FailuresArriveAsTheirOwnErrors)
{
    S3Config incomplete = config();
    incomplete.bucket.clear();
    JobOutcome out = finish(service(incomplete)->upload({file(QStringLiteral("a.txt"))}, ShareOptions{}));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, ShareError::notConfigured(QStringLiteral("Amazon S3")));

    S3Config wrongSecret = config();
    // The access key is known but the secret differs, so the server computes another signature
    // than the one sent.
    wrongSecret.secretKey = QStringLiteral("not the secret");
    out = finish(service(wrongSecret)->upload({file(QStringLiteral("a.txt"))}, ShareOptions{}));
    ASSERT_TRUE(out.error);
    // The store's error is nested: a ShareError of kind Api holds an APIError, which holds the
    // storage code. as<>() is used as a pointer that is null for another kind, so each level is
    // asserted before the next is read.
    const auto *api = out.error->as<ShareError::Api>();
    ASSERT_TRUE(api);
    ASSERT_TRUE(api->error.as<APIError::Storage>());
    EXPECT_EQ(api->error.as<APIError::Storage>()->code, QStringLiteral("SignatureDoesNotMatch"));

    S3Config noBucket = config();
    noBucket.bucket = QStringLiteral("missing");
    out = finish(service(noBucket)->upload({file(QStringLiteral("a.txt"))}, ShareOptions{}));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, ShareError(APIError::storage(QStringLiteral("NoSuchBucket"),
                                                       QStringLiteral("The specified bucket does not exist"))));

    // The list still holds the requests of the cases above, so the count is compared with its own
    // earlier value and not with zero.
    const int before = puts();
    out = finish(service()->upload({m_dir.filePath(QStringLiteral("gone.txt"))}, ShareOptions{}));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(puts(), before);
}

TEST_F(S3ServiceFake, CancelledUploadEndsAsCancelled)
{
    // Set before the upload starts, or the server could answer and the job succeed before the
    // cancel arrives.
    m_server.setStalled(true);
    // The service handle is a temporary that ends with this statement, so the job has to run on
    // without it. QPointer turns null if the job is destroyed, which a plain pointer would not
    // show.
    QPointer<ShareJob> job = service()->upload({file(QStringLiteral("a.txt"))}, ShareOptions{});
    // Cancels once the request has reached the server, so the upload is under way and not merely
    // queued. The job is the context object, so the connection ends with it.
    QObject::connect(&m_server, &FakeS3Server::requestReceived, job, [job] { job->cancel(); });
    const JobOutcome out = finish(job);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->isCancelled());
    m_server.setStalled(false);
}

TEST_F(S3ServiceFake, ConnectionTest)
{
    JobOutcome out = finish(service()->testConnection());
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    EXPECT_EQ(m_server.objectCount(), 0) << "the test object is deleted again";
    // The two requests are the PUT of a small test object and its DELETE. The object goes below
    // the configured prefix, so the keys are tried where real uploads will land.
    ASSERT_EQ(m_server.requests().size(), 2);
    EXPECT_TRUE(QString::fromUtf8(m_server.requests()[0].target).startsWith(QStringLiteral("/shelf-links/pondry/")));
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("Temporary"))).entryList(QDir::Files).isEmpty());

    // Limited to DELETE, so the test upload passes and only the clean-up fails. Keys that may
    // write but not delete thus get a message of their own.
    m_server.failNext(403, "AccessDenied", "Access Denied", "DELETE");
    out = finish(service()->testConnection());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorDescription(),
              QStringLiteral("Uploads work, but these keys can't delete from the bucket, so Delete Upload won't work."));

    S3Config wrong = config();
    wrong.accessKey = QStringLiteral("AKIAUNKNOWN");
    out = finish(service(wrong)->testConnection());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->errorDescription(),
              QStringLiteral("The test upload failed: The AWS Access Key Id you provided does not exist in our "
                             "records. (InvalidAccessKeyId)"));
    // The local test file must be gone after a failed upload too, not just after a successful one.
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("Temporary"))).entryList(QDir::Files).isEmpty());
}

// Whatever the size, the file goes out once, in signed chunks of the chosen size, and arrives
// whole: several chunks, one, and none but the closing one.
TEST_F(S3ServiceFake, FilesGoOutOnceInSignedChunks)
{
    // The first size is 5 × 524288 + 7 = 2621447 bytes, whose odd 7 bytes leave a last chunk that
    // is not full.
    for (const qint64 size : {(qint64(5) << 19) + 7, qint64(1000), qint64(0)}) {
        SCOPED_TRACE(size);
        m_server.clearRequests();
        QByteArray bytes(size, Qt::Uninitialized);
        // i * 7 alone would repeat every 256 bytes, and chunks of equal size would then look the
        // same. Adding i / 4099 shifts the pattern by one every 4099 bytes, so a lost, doubled or
        // swapped chunk shows up in the comparison.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 4099);
        const JobOutcome out = finish(service()->upload({file(QStringLiteral("big.bin"), bytes)}, ShareOptions{}));
        ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
        const auto stored = m_server.object(QStringLiteral("shelf-links"), *out.record->remoteID);
        ASSERT_TRUE(stored);
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of bytes.
        EXPECT_TRUE(stored->body == bytes);
        ASSERT_EQ(puts(), 1);
        // For the empty file the body is the closing chunk alone: "0", 17 characters of field
        // name, 64 of signature and two line ends, 86 bytes in all.
        EXPECT_EQ(m_server.requests()[0].bodySize, SigV4::chunkedLength(size, SignedChunkStream::defaultChunkSize));
    }
}

namespace {

// The HTTP status and S3 error code of a raw exchange. The code is empty on success, and both
// fields stay at their defaults when the request was cut off on purpose.
struct RawReply
{
    int status = 0;
    QByteArray code;
};

// A request written byte for byte, for the faults our own client never makes.
RawReply exchange(const QUrl &endpoint, const QByteArray &request, qint64 sendOnly = -1)
{
    QTcpSocket socket;
    socket.connectToHost(endpoint.host(), quint16(endpoint.port()));
    // The socket may not be connected yet, but Qt buffers the bytes and sends them once it is. A
    // negative sendOnly sends the whole request.
    socket.write(sendOnly < 0 ? request : request.left(sendOnly));
    // For a cut-off request the buffer has to drain first, because abort() throws away whatever is
    // still waiting in it. No reply is read.
    if (sendOnly >= 0) {
        spinUntil([&] { return socket.bytesToWrite() == 0; });
        socket.abort();
        return {};
    }
    QByteArray reply;
    // Each poll appends what has arrived and then tests whether the reply is whole. The blank line
    // ends the headers, and 15 is the length of "content-length:", searched in lower case because
    // header names ignore case. With the blank line at offset 180 and a length of 300, the reply
    // is complete at 180 + 4 + 300 = 484 bytes.
    const auto complete = [&] {
        reply += socket.readAll();
        const qsizetype end = reply.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype at = reply.toLower().indexOf("content-length:");
        const qint64 length = reply.mid(at + 15, reply.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        return reply.size() >= end + 4 + length;
    };
    EXPECT_TRUE(spinUntil(complete)) << reply.toStdString();
    const qsizetype code = reply.indexOf("<Code>");
    // In "HTTP/1.1 403" the status starts at offset 9 and has three digits. The error code is the
    // text between the Code tags, and 6 is the length of the opening one.
    return {reply.mid(9, 3).toInt(), code < 0 ? QByteArray() : reply.mid(code + 6, reply.indexOf("</Code>") - code - 6)};
}

} // namespace

// The fake holds our chunks to what S3 does: each fault in a body in chunks is answered with
// S3's error, and nothing of it is kept, nor of a body cut off part-way.
TEST_F(S3ServiceFake, FakeRefusesFaultyBodiesInChunks)
{
    QTemporaryDir bodies;
    m_server.storeBodiesIn(bodies.path());
    const auto leftovers = [&] { return QDir(bodies.path()).entryList(QDir::Files).size(); };
    // 24676 bytes make three full chunks of 8192, one of 100 and the empty closing chunk, so there
    // are full chunks to damage or swap and a short last one that is allowed.
    QByteArray data(3 * 8192 + 100, Qt::Uninitialized);
    // The i / 8192 term makes each full chunk differ from the others; i * 13 alone would fill all
    // of them with the same bytes.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + i / 8192);
    const SigV4 signer{accessKey, secretKey, QStringLiteral("us-east-1"), QStringLiteral("s3")};
    const QUrl url(m_server.endpoint().toString() + QStringLiteral("/shelf-links/raw.bin"));

    // Signed as our client signs, the body in chunks of `chunk`, `declared` as the decoded length,
    // then edited. Content-Length is left unsigned so that it can follow the edit.
    const auto request = [&](qint64 chunk, qint64 declared, const std::function<void(QByteArray &)> &edit = {}) {
        // QBuffer works on a byte array it does not own, so the copy is declared before the stream
        // and outlives it.
        QByteArray source = data;
        SigV4::Headers headers{{"Content-Encoding", "aws-chunked"},
                               {"x-amz-decoded-content-length", QByteArray::number(declared)}};
        QByteArray seed;
        // Signing also hands out the seed, the signature of the headers. The first chunk's
        // signature builds on it and each later one on the chunk before, which is why the headers
        // must be signed before the body is made.
        headers += signer.sign("PUT", url, headers, SigV4::streamingPayload, m_now, &seed);
        // The stream gets the true length, while `declared` goes into the header only. That is how
        // a request can promise one byte more or less than it carries.
        SignedChunkStream stream(std::make_unique<QBuffer>(&source), data.size(), signer.chunkSigner(m_now, seed), chunk);
        stream.open(QIODevice::ReadOnly);
        QByteArray body = stream.readAll();
        if (edit)
            edit(body);
        QByteArray head = "PUT /shelf-links/raw.bin HTTP/1.1\r\nHost: " + SigV4::hostHeader(url)
                          + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        for (const auto &[name, value] : headers)
            head += name + ": " + value + "\r\n";
        return head + "\r\n" + body;
    };
    // Finds where frame n starts, counting from 0, provided that the frames before it carry 8192
    // bytes. Each step passes the field name (17), the signature (64), a line end, the data and
    // another line end. The size line starts with "2000", so the field is found at 4 and the
    // second frame starts at 4 + 17 + 64 + 2 + 8192 + 2 = 8281.
    const auto frameStart = [](const QByteArray &body, int n) {
        qsizetype at = 0;
        for (int i = 0; i < n; ++i)
            at = body.indexOf(";chunk-signature=", at) + 17 + 64 + 2 + 8192 + 2;
        return at;
    };

    struct Case
    {
        const char *what;
        QByteArray request;
        int status;
        QByteArray code;
    };
    // Offsets count from a frame's start: the signature takes bytes 21 to 84 and the data begins
    // at 87. So +100 hits data, +30 hits a signature digit, and the two bytes before the next
    // frame are the line end. The digit is switched between '0' and '1' so that it differs
    // whatever it was. Damage to content gives 403, while broken framing or wrong lengths give 400
    // or 411.
    const Case cases[] = {
        {"a byte of the second chunk changed",
         request(8192, data.size(), [&](QByteArray &b) { b[frameStart(b, 1) + 100] = b[frameStart(b, 1) + 100] ^ 1; }),
         403, "SignatureDoesNotMatch"},
        {"a chunk signature changed",
         request(8192, data.size(), [&](QByteArray &b) { b[frameStart(b, 1) + 30] = b[frameStart(b, 1) + 30] == '0' ? '1' : '0'; }),
         403, "SignatureDoesNotMatch"},
        {"two chunks swapped",
         request(8192, data.size(),
                 [&](QByteArray &b) {
                     // Both frames are full and equally long, so they can change places without
                     // moving anything else. Each is intact in itself; only the chain of
                     // signatures reveals the wrong order.
                     const qsizetype a = frameStart(b, 0), c = frameStart(b, 1), size = c - a;
                     const QByteArray first = b.mid(a, size);
                     b.replace(a, size, b.mid(c, size));
                     b.replace(c, size, first);
                 }),
         403, "SignatureDoesNotMatch"},
        {"a line end after a chunk missing", request(8192, data.size(), [&](QByteArray &b) { b.remove(frameStart(b, 1) - 2, 2); }),
         400, "IncompleteBody"},
        {"the closing chunk missing", request(8192, data.size(), [&](QByteArray &b) { b.chop(86); }), 400, "IncompleteBody"},
        {"more declared than sent", request(8192, data.size() + 1), 400, "IncompleteBody"},
        {"less declared than sent", request(8192, data.size() - 1), 400, "IncompleteBody"},
        {"a chunk under 8 KiB before the last", request(4096, data.size()), 400, "InvalidChunkSizeError"},
        {"no decoded length", request(8192, data.size(), {}).replace("x-amz-decoded-content-length", "x-amz-meta-length"),
         411, "MissingContentLength"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RawReply reply = exchange(m_server.endpoint(), c.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(m_server.objectCount(), 0);
        // Polled, because the temporary body file may be removed shortly after the reply has gone
        // out.
        EXPECT_TRUE(spinUntil([&] { return leftovers() == 0; }));
    }

    // Cut off after the second chunk: nothing is kept once the connection is gone.
    const QByteArray whole = request(8192, data.size());
    // Two whole frames take 2 × 8281 = 16562 bytes and the cut comes at 16564, two bytes into the
    // size line of the third. The 4 skips the blank line after the headers.
    exchange(m_server.endpoint(), whole, whole.indexOf("\r\n\r\n") + 4 + 2 * (8192 + 90));
    EXPECT_TRUE(spinUntil([&] { return leftovers() == 0; }));
    EXPECT_EQ(m_server.objectCount(), 0);

    // The same request unharmed is accepted, which shows that the refusals above came from the
    // edits and not from the way the request is built.
    const RawReply reply = exchange(m_server.endpoint(), whole);
    EXPECT_EQ(reply.status, 200) << reply.code.toStdString();
    EXPECT_EQ(m_server.objectCount(), 1);
    EXPECT_EQ(leftovers(), 1);
}

// A server that does not take signed chunks gets the signed single PUT, for this upload and
// every later one; any other refusal is the upload's own failure, and reported as such.
TEST_F(S3ServiceFake, ServersRefusingChunksGetTheWholeSignedPut)
{
    struct Case
    {
        int status;
        QByteArray code;
        QByteArray message;
        QByteArray extra;
        bool fallsBack;
    };
    // The code alone does not decide: InvalidArgument falls back when it concerns Content-Encoding
    // but not when it concerns x-amz-acl. Falling back on an unrelated refusal would send the file
    // twice and hide the real cause.
    const Case cases[] = {
        {501, "NotImplemented", "A header you provided implies functionality that is not implemented",
         "<Header>x-amz-content-sha256</Header>", true},
        {501, "NotImplemented", "Transferring payloads in multiple chunks using aws-chunked is not supported.", {}, true},
        {400, "InvalidArgument", "Unsupported content encoding", "<ArgumentName>Content-Encoding</ArgumentName>", true},
        {400, "XAmzContentSHA256Mismatch", "The provided 'x-amz-content-sha256' header does not match what was computed.",
         {}, true},
        {403, "AccessDenied", "Access Denied", {}, false},
        {400, "InvalidArgument", "", "<ArgumentName>x-amz-acl</ArgumentName><ArgumentValue>x</ArgumentValue>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString() + ' ' + c.extra.toStdString());
        // The server address is the same in all cases, so a refusal remembered from the case
        // before would make this one skip chunks at once.
        S3Service::forgetRefusedSignedChunks();
        m_server.refuseSignedChunks(c.status, c.code, c.message, c.extra);
        m_server.clearRequests();
        const QByteArray bytes = "parked on a shelf";
        const JobOutcome first = finish(service()->upload({file(QStringLiteral("a.txt"), bytes)}, ShareOptions{}));
        // This upload runs on a new service object, so it shows whether the refusal was remembered
        // outside the first one.
        const JobOutcome second = finish(service()->upload({file(QStringLiteral("b.txt"), bytes)}, ShareOptions{}));
        const QList<FakeS3Server::Request> requests = m_server.requests();
        QList<QByteArray> sent;
        // Sums up each request as method, start of the payload hash and status. Nine characters
        // are enough: chunked bodies read "STREAMING", while a whole PUT shows the first hex
        // digits of the file's SHA-256.
        for (const auto &r : requests)
            sent.append(r.method + ' ' + r.header("x-amz-content-sha256").left(9) + ' ' + QByteArray::number(r.status));
        const QByteArray refused = "PUT STREAMING " + QByteArray::number(c.status);
        const QByteArray whole = "PUT " + SigV4::hexSHA256(bytes).left(9) + " 200";
        if (c.fallsBack) {
            ASSERT_FALSE(first.error) << first.error->errorDescription().toStdString();
            ASSERT_FALSE(second.error) << second.error->errorDescription().toStdString();
            // The first upload is refused once and then sent whole; the second goes whole straight
            // away. Three requests and not four prove that the refusal was remembered.
            EXPECT_EQ(sent, (QList<QByteArray>{refused, whole, whole}));
            EXPECT_EQ(m_server.object(QStringLiteral("shelf-links"), *first.record->remoteID)->body, bytes);
        } else {
            ASSERT_TRUE(first.error);
            ASSERT_TRUE(second.error);
            EXPECT_EQ(*first.error, ShareError(APIError::storage(QString::fromUtf8(c.code), QString::fromUtf8(c.message))));
            // One request per upload: there is no second try, and the refusal is not remembered as
            // a lack of support for chunks.
            EXPECT_EQ(sent, (QList<QByteArray>{refused, refused})) << "still offered chunks";
        }
    }

    // The whole PUT failing too is the upload's failure.
    S3Service::forgetRefusedSignedChunks();
    m_server.refuseSignedChunks(501, "NotImplemented", "A header you provided implies functionality that is not implemented");
    m_server.failNext(500, "InternalError", "We encountered an internal error. Please try again.", "PUT");
    // Earlier cases left objects in the bucket, so the count is compared and not expected to be
    // zero.
    const int before = m_server.objectCount();
    const JobOutcome out = finish(service()->upload({file(QStringLiteral("c.txt"))}, ShareOptions{}));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, ShareError(APIError::storage(QStringLiteral("InternalError"),
                                                       QStringLiteral("We encountered an internal error. Please try again."))));
    EXPECT_EQ(m_server.objectCount(), before);
}

TEST(S3Service, ContentDispositionFollowsRfc6266)
{
    // The header carries the name twice: an ASCII form for old clients and a percent-encoded UTF-8
    // form. In the ASCII form quotes and backslashes become "_", accented letters lose their
    // accent, and other characters become one "_" each, the duck included although it takes two
    // UTF-16 units. Control characters vanish from both forms, since a line break would end the
    // header early.
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("report.pdf"), R"(inline; filename="report.pdf"; filename*=UTF-8''report.pdf)"},
        {QStringLiteral("say \"hi\"\\now.txt"), R"(inline; filename="say _hi__now.txt"; filename*=UTF-8''say%20%22hi%22%5Cnow.txt)"},
        {QStringLiteral("café ü.txt"), R"(inline; filename="cafe u.txt"; filename*=UTF-8''caf%C3%A9%20%C3%BC.txt)"},
        {QStringLiteral("東京🦆.jpg"), R"(inline; filename="___.jpg"; filename*=UTF-8''%E6%9D%B1%E4%BA%AC%F0%9F%A6%86.jpg)"},
        {QStringLiteral("line\r\nbreak\t\x7f.txt"), R"(inline; filename="linebreak.txt"; filename*=UTF-8''linebreak.txt)"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(S3Service::contentDisposition(name).toStdString(), expected.toStdString());
}

TEST(S3Service, ObjectURLsAndConfig)
{
    // Both slashes at the end of the endpoint fold into one, while those inside the key stay as
    // separators. The plus sign becomes %2B, because some servers read a bare one as a blank.
    EXPECT_EQ(S3Service::objectURL(QStringLiteral("https://s3.example.com//"), QStringLiteral("b"), QStringLiteral("p/a b+c.txt"))
                  ->toEncoded(),
              "https://s3.example.com/b/p/a%20b%2Bc.txt");
    EXPECT_FALSE(S3Service::objectURL(QStringLiteral("not a url"), QStringLiteral("b"), QStringLiteral("k")));

    S3Config c = S3Config::defaults();
    EXPECT_EQ(c.endpoint, QStringLiteral("https://s3.us-east-1.amazonaws.com"));
    EXPECT_FALSE(c.isComplete());
    c.bucket = QStringLiteral("b");
    c.accessKey = QStringLiteral("a");
    c.secretKey = QStringLiteral("s");
    EXPECT_TRUE(c.isComplete());
    // An address with an unclosed bracket cannot be parsed, so a configuration with all fields
    // filled in still counts as incomplete.
    c.endpoint = QStringLiteral("http://[bad");
    EXPECT_FALSE(c.isComplete());

    // Every key is required; any provider but "aws" reads as S3-compatible.
    QJsonObject stored = QJsonDocument::fromJson(json::toBytes(S3Config::defaults())).object();
    stored.insert(QStringLiteral("provider"), QStringLiteral("wasabi"));
    S3Config decoded;
    ASSERT_TRUE(json::fromBytes(QJsonDocument(stored).toJson(), decoded));
    EXPECT_EQ(decoded.provider, S3Config::Provider::compatible);
    // The preceding decode succeeded with this key present, so the failure is due to the missing
    // prefix and not to the unknown provider.
    stored.remove(QStringLiteral("prefix"));
    EXPECT_FALSE(json::fromBytes(QJsonDocument(stored).toJson(), decoded));
}

// moto_server: a real S3-compatible server with its signature checks on.
class S3ServiceMoto : public ::testing::Test
{
protected:
    // Starts one server for the whole suite. Failures are only noted in s_error here, and SetUp
    // reports them for each test.
    static void SetUpTestSuite()
    {
        if (MotoServer::executable().isEmpty())
            return;
        s_moto = new MotoServer;
        QString error;
        // The bucket is prepared only if the start succeeded. After a failure of either step the
        // pointer goes back to null, which is what SetUp looks at.
        if (!s_moto->start(&error) || !s_moto->prepare(QStringLiteral("pondry-moto"), &error)) {
            s_error = error;
            delete s_moto;
            s_moto = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_moto;
        s_moto = nullptr;
    }
    void SetUp() override
    {
        // The order matters: without the program the pointer is null as well, and that should skip
        // the test. A program that is there but did not start is a failure.
        if (MotoServer::executable().isEmpty())
            GTEST_SKIP() << "moto_server (Python package moto) is not installed: the tests against a real "
                            "S3-compatible server are skipped";
        ASSERT_TRUE(s_moto) << s_error.toStdString();
    }
    // Sets no clock, unlike the fake's fixture, so the fixed date in 2025 plays no part with this
    // separate server.
    std::shared_ptr<S3Service> service(S3Config c)
    {
        return std::make_shared<S3Service>(std::move(c), HTTP(&m_network), m_dir.filePath(QStringLiteral("Temporary")));
    }
    S3Config config() const
    {
        S3Config c = S3Config::defaults();
        c.endpoint = s_moto->endpoint().toString();
        c.bucket = QStringLiteral("pondry-moto");
        c.accessKey = s_moto->accessKey();
        c.secretKey = s_moto->secretKey();
        return c;
    }

    static inline MotoServer *s_moto = nullptr;
    static inline QString s_error;
    TempDataDir m_dir;
    QNetworkAccessManager m_network;
};

// moto checks header signatures over the path as its web server re-encodes it, which leaves
// "+", brackets and letters beyond ASCII decoded; real S3 and the fake above cover those.
TEST_F(S3ServiceMoto, UploadFetchAndDelete)
{
    // Several chunks: moto takes bodies in signed chunks (it does not check their signatures).
    QByteArray bytes((5 << 19) + 300, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which does not divide a power of two, so chunks of such
    // a size start at different points of it and a mix-up is visible.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    const QString path = writeFile(m_dir.filePath(QStringLiteral("items/quarterly report  2025.pdf")), bytes);
    ShareOptions options;
    options.expiration = ExpirationOption::oneDay;
    // A title of one's own replaces the file name in the record only; the download name checked
    // below is still that of the file.
    options.title = QStringLiteral("Q3");
    const JobOutcome out = finish(service(config())->upload({path}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    EXPECT_EQ(out.record->title, QStringLiteral("Q3"));

    // Checks are off just for the plain fetches, which therefore prove the stored bytes and
    // headers but not the link's signature. They have to be on again before the delete, whose
    // signature is meant to be checked.
    ASSERT_TRUE(s_moto->setSignatureChecks(false));
    const Fetched got = fetch(m_network, out.record->url);
    ASSERT_TRUE(s_moto->setSignatureChecks(true));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, bytes);
    EXPECT_EQ(got.contentDisposition, S3Service::contentDisposition(QStringLiteral("quarterly report  2025.pdf")));

    const JobOutcome deleted = finish(service(config())->deleteUpload(*out.record));
    ASSERT_FALSE(deleted.error) << deleted.error->errorDescription().toStdString();
    ASSERT_TRUE(s_moto->setSignatureChecks(false));
    // The same link worked before the delete, so the 404 shows that the object itself is gone.
    EXPECT_EQ(fetch(m_network, out.record->url).status, 404);
    ASSERT_TRUE(s_moto->setSignatureChecks(true));
}

TEST_F(S3ServiceMoto, ConnectionTestAndRefusedSignature)
{
    JobOutcome out = finish(service(config())->testConnection());
    EXPECT_FALSE(out.error) << out.error->errorDescription().toStdString();

    S3Config wrong = config();
    // Only the secret is wrong, so the refusal also confirms that the server really checks
    // signatures during the successful calls.
    wrong.secretKey = QStringLiteral("wrong");
    out = finish(service(wrong)->upload({writeFile(m_dir.filePath(QStringLiteral("a.txt")), "a")}, ShareOptions{}));
    ASSERT_TRUE(out.error);
    const auto *api = out.error->as<ShareError::Api>();
    ASSERT_TRUE(api && api->error.as<APIError::Storage>()) << out.error->errorDescription().toStdString();
    EXPECT_EQ(api->error.as<APIError::Storage>()->code, QStringLiteral("SignatureDoesNotMatch"));
}
