/*
 * Runs the Google Drive upload service against a fake Drive on a loopback server, from the
 * multipart upload through the permission step to the link and the later delete. The fixture
 * redirects the token, API and content endpoints and stores an access token the fake accepts.
 * Tests then check the exact requests, the record or error that results, and which files the fake
 * still holds. A failure after the file has arrived leaves it on Drive, unlike a refused password
 * in the Dropbox tests, so several tests count the files left behind.
 */
#include "PondryServices/GoogleDriveService.h"
#include "PondryServices/TokenStore.h"
#include "ServiceFixture.h"
#include "support/TempDataDir.h"
#include "support/fakes/FakeGoogleDrive.h"

using namespace pondry;
using namespace pondry::test;

namespace {

class GoogleDriveServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        auto endpoints = *ProviderEndpoints::forProvider(QStringLiteral("gdrive"), QLatin1String(FakeGoogleDrive::clientID));
        endpoints.token = server.url(QStringLiteral("/token"));
        endpoints.api = endpoints.content = server.url();
        fake.oauth().grant(QStringLiteral("gtok"));
        // There is no refresh token and no expiry here, so these tests run on this one access
        // token throughout.
        tokens->save(OAuthTokens{QStringLiteral("gtok"), std::nullopt, std::nullopt, std::nullopt}, QStringLiteral("gdrive"));
        service = std::make_shared<GoogleDriveService>(endpoints, tokens, dir.filePath(QStringLiteral("scratch")), http);
    }
    // The method is part of the entry because reading and deleting a file use the same path.
    // rawPath is still percent-encoded and has no query, so the query is checked separately.
    QList<QByteArray> routes() const
    {
        QList<QByteArray> out;
        for (const auto &r : server.requests())
            out.append(r.method + ' ' + r.rawPath);
        return out;
    }

    TempDataDir data; // several items are packed through the data folder's "Temporary"
    QTemporaryDir dir;
    LoopbackServer server;
    // The fake is built on the server and HTTP on the network manager, so both must be declared
    // after what they use; destruction then runs the other way round.
    FakeGoogleDrive fake{server};
    QNetworkAccessManager network;
    HTTP http{&network};
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<GoogleDriveService> service;
};

TEST_F(GoogleDriveServiceTest, UploadsTheExactMultipartBodyAndSharesIt)
{
    QByteArray bytes;
    // The bytes run from 0 to 250 and start again, so they include NUL, CR and LF, which handling
    // as text would damage. A period of 251 does not line up with blocks of a power of two, so a
    // shifted or repeated block shows too.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i % 251));
    const QString path = writeFile(dir.filePath(QStringLiteral("photo.jpg")), bytes);
    ShareOptions options; // expiry, password and folder are not Drive's, and do not stop it
    options.expiration = ExpirationOption::oneWeek;
    options.passwordEnabled = true;
    options.password = QStringLiteral("x");
    options.destinationFolder = QStringLiteral("Somewhere");
    const JobOutcome out = finish(service->upload({path}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();

    // The fake's file id holds a colon, which must go into the path as %3A. The second request is
    // what opens the file to anyone with the link.
    EXPECT_EQ(routes(), (QList<QByteArray>{"POST /upload/drive/v3/files", "POST /drive/v3/files/1Fz1%3Ax-Q/permissions"}));
    const FakeRequest &up = server.requests()[0];
    EXPECT_EQ(up.target, "/upload/drive/v3/files?uploadType=multipart&fields=id,name,webViewLink");
    // The boundary is chosen by the service, so it is read from the header and then used to build
    // the expected body.
    const QByteArray boundary = up.header("Content-Type").mid(QByteArray("multipart/related; boundary=").size());
    EXPECT_TRUE(boundary.startsWith("pondry-"));
    // The file's bytes stand unencoded between the part headers and the closing boundary, which
    // ends in two hyphens with no line break after it.
    const QByteArray expected = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                                "{\"name\":\"photo.jpg\"}\r\n--" + boundary + "\r\nContent-Type: image/jpeg\r\n\r\n"
                                + bytes + "\r\n--" + boundary + "--";
    EXPECT_EQ(up.body, expected);
    // The length covers the whole multipart body, not just the file.
    EXPECT_EQ(up.header("Content-Length"), QByteArray::number(expected.size()));
    EXPECT_TRUE(fake.files().first().anyoneCanRead);

    const ShareRecord &r = *out.record;
    // The record keeps the id unencoded; encoding happens when a URL is built. Storing the encoded
    // form would have the delete below encode it twice.
    EXPECT_EQ(r.remoteID, QStringLiteral("1Fz1:x-Q"));
    // The week asked for in the options was not applied, so the record must not claim an expiry.
    EXPECT_FALSE(r.expiresAt);
    EXPECT_EQ(r.url, QUrl(QStringLiteral("https://drive.google.com/file/d/1Fz1:x-Q/view?usp=drivesdk")));

    ASSERT_FALSE(finish(service->deleteUpload(r)).error);
    EXPECT_EQ(routes().last(), "DELETE /drive/v3/files/1Fz1%3Ax-Q");
    EXPECT_TRUE(fake.files().isEmpty());
}

TEST_F(GoogleDriveServiceTest, ReportsTheBytesOfTheFileSentAsTheyGo)
{
    const QByteArray bytes = largeBody();
    const JobOutcome out = finish(service->upload({writeFile(dir.filePath(QStringLiteral("big.bin")), bytes)}, {}));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    // Of the file, not of the multipart body around it.
    expectProgressPartWay(out.progress, bytes.size());
}

TEST_F(GoogleDriveServiceTest, AsksForTheLinkWhenTheUploadReplyLacksIt)
{
    // A name without an extension gives no type to go by, so the part is sent as
    // application/octet-stream.
    const QString path = writeFile(dir.filePath(QStringLiteral("notes")), "plain");
    fake.omitLinkOnUpload = true;
    JobOutcome out = finish(service->upload({path}, {}));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(routes().last(), "GET /drive/v3/files/1Fz1%3Ax-Q");
    EXPECT_EQ(server.requests().last().query.queryItemValue(QStringLiteral("fields")), QStringLiteral("id,webViewLink"));
    EXPECT_TRUE(server.requests()[0].body.contains("Content-Type: application/octet-stream\r\n\r\nplain"));

    // The upload reply still lacks the link as well, so now both sources fail and the job ends in
    // an error instead of a record without a link.
    fake.omitLinkOnGet = true;
    out = finish(service->upload({path}, {}));
    EXPECT_EQ(out.error, ShareError(APIError::invalidResponse(QStringLiteral("no link"))));
    EXPECT_EQ(fake.files().size(), 2); // nothing undone
}

TEST_F(GoogleDriveServiceTest, AFailedShareStepKeepsTheFileAndSaysWhy)
{
    const QString path = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    // The fake looks up failures by the decoded path, with a plain colon, while the request log
    // shows %3A.
    fake.failNext.insert(QStringLiteral("/drive/v3/files/1Fz1:x-Q/permissions"),
                         googleError(403, QStringLiteral("insufficientFilePermissions"),
                                     QStringLiteral("The user does not have sufficient permissions for this file.")));
    const JobOutcome out = finish(service->upload({path}, {}));
    // The message comes from the error body, so the user reads Drive's own explanation.
    EXPECT_EQ(out.error, ShareError(APIError::server(403, QStringLiteral("The user does not have sufficient permissions for this file."))));
    EXPECT_EQ(fake.files().size(), 1);

    tokens->save(std::nullopt, QStringLiteral("gdrive"));
    EXPECT_EQ(finish(service->upload({path}, {})).error, ShareError::notConfigured(QStringLiteral("Google Drive")));
}

// "." and ".." would be normalised out of the URL on the way and name another resource.
TEST_F(GoogleDriveServiceTest, DotFileIDsAreRefusedBeforeSending)
{
    const QString path = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    const JobOutcome out = finish(service->upload({path}, {}));
    ASSERT_FALSE(out.error);
    server.clearRequests();
    // A record from a real upload, with just the id replaced, so the id alone can be the cause of
    // the refusal.
    ShareRecord record = *out.record;
    for (const QString &id : {QStringLiteral(".."), QStringLiteral(".")}) {
        record.remoteID = id;
        EXPECT_EQ(finish(service->deleteUpload(record)).error,
                  ShareError::other(QStringLiteral("The file can't be removed from Google Drive: its file id is not valid.")));
    }
    EXPECT_EQ(routes(), QList<QByteArray>());

    // An upload reply naming such an id gets no follow-up request either.
    fake.failNext.insert(QStringLiteral("/upload/drive/v3/files"),
                         FakeResponse::json(200, R"({"id":"..","name":"a.txt"})"));
    EXPECT_EQ(finish(service->upload({path}, {})).error,
              ShareError(APIError::invalidResponse(QStringLiteral("the file id \u201c..\u201d is not valid"))));
    // The log was cleared before the refused deletes, so this one entry also shows that they sent
    // nothing. No permission request follows the upload.
    EXPECT_EQ(routes(), QList<QByteArray>({"POST /upload/drive/v3/files"}));

    // Ids that merely hold dots are ids.
    record.remoteID = QStringLiteral("...");
    // The outcome is left unchecked, as no file with this id was uploaded; what counts is that the
    // request goes out with the three dots intact.
    finish(service->deleteUpload(record));
    EXPECT_EQ(routes().last(), "DELETE /drive/v3/files/...");
}

} // namespace
