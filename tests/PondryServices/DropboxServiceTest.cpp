/*
 * Runs the Dropbox upload service over loopback HTTP against a fake server and checks both ends:
 * the requests that arrived and the outcome handed back. The fixture points the provider's
 * endpoints at the local server, gives the same access token to the fake and to the token store,
 * and fixes the clock. A test then changes the options, the stored tokens or the fake's next
 * reply, runs an upload or a delete, and compares paths, headers, stored files and the record or
 * error. Requests pile up within a test, so counts start from a cleared log or a noted size.
 */
#include "PondryServices/DropboxService.h"
#include "PondryServices/TokenStore.h"
#include "ServiceFixture.h"
#include "support/TempDataDir.h"
#include "support/fakes/FakeDropbox.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace pondry;
using namespace pondry::test;

namespace {

class DropboxServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on against
        // a server that is not listening.
        ASSERT_TRUE(server.listen());
        // The provider's own endpoints are the starting point; the four addresses overwritten
        // below are what turns the requests to the local server.
        endpoints = *ProviderEndpoints::forProvider(QStringLiteral("dropbox"), QLatin1String(FakeDropbox::clientID));
        endpoints.authorize = server.url(QStringLiteral("/oauth2/authorize"));
        endpoints.token = server.url(QStringLiteral("/oauth2/token"));
        endpoints.api = server.url();
        endpoints.content = server.url();
        fake.oauth().grant(QStringLiteral("tok"));
        // The third field is the expiry. It is empty here, so no refresh comes before an upload,
        // and a plain one makes two requests: the file and its link.
        tokens->save(OAuthTokens{QStringLiteral("tok"), QStringLiteral("refresh-0"), std::nullopt, std::nullopt},
                     QStringLiteral("dropbox"));
        fake.oauth().addRefreshToken(QStringLiteral("refresh-0"));
        service = std::make_shared<DropboxService>(endpoints, tokens, dir.filePath(QStringLiteral("scratch")), http);
        // The lambda reads clockNow through this when it is called, so service and tests share one
        // instant and computed expiry dates can be compared exactly.
        service->setClock([this] { return clockNow; });
        options.expiration = ExpirationOption::never;
    }

    QString file(const QString &name, const QByteArray &bytes = "hello dropbox")
    {
        // The items folder keeps the source files apart from the scratch folder the service is
        // given in the same directory.
        return writeFile(dir.filePath(QStringLiteral("items/") + name), bytes);
    }
    // Paths in order of arrival, so one comparison covers a whole exchange, with any retry or
    // clean-up request in it.
    QList<QByteArray> routes() const
    {
        QList<QByteArray> out;
        for (const auto &r : server.requests())
            out.append(r.rawPath);
        return out;
    }

    TempDataDir data; // several items are packed through the data folder's "Temporary"
    QTemporaryDir dir;
    // Members are destroyed in reverse order: the fake goes before the server it was built on, and
    // HTTP before the network manager whose address it holds. Keep the order when adding members.
    LoopbackServer server;
    FakeDropbox fake{server};
    QNetworkAccessManager network;
    HTTP http{&network};
    ProviderEndpoints endpoints;
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<DropboxService> service;
    ShareOptions options;
    // The half second is there to be dropped: the expiry sent to Dropbox and the one in the record
    // must both come out in whole seconds.
    QDateTime clockNow = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15, 500), Qt::UTC);
};

TEST_F(DropboxServiceTest, UploadsAFileAndMakesAnExpiringLink)
{
    const QString path = file(QStringLiteral("Caf\u00e9 menu.txt"), "espresso");
    // The blanks and the tab around the name must be trimmed: the path sent begins with
    // "/Reports/".
    options.destinationFolder = QStringLiteral("  Reports\t");
    options.expiration = ExpirationOption::oneWeek;
    const JobOutcome out = finish(service->upload({path}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    ASSERT_TRUE(out.record);

    ASSERT_EQ(server.requests().size(), 2);
    const FakeRequest &up = server.requests()[0];
    EXPECT_EQ(up.header("Authorization"), "Bearer tok");
    EXPECT_EQ(up.header("Dropbox-API-Arg"),
              R"({"autorename":true,"mode":"add","path":"/Reports/Caf\u00e9 menu.txt"})");
    // The fake files its uploads under lower-case paths, while the record's remoteID below keeps
    // the case as sent.
    const auto stored = fake.files().value(QStringLiteral("/reports/caf\u00e9 menu.txt"));
    EXPECT_EQ(stored.content, "espresso");
    ASSERT_EQ(fake.links.size(), 1);
    EXPECT_EQ(fake.links[0].value(QStringLiteral("requested_visibility")), QStringLiteral("public"));
    // One week from 1 May 09:30:15.500 is 8 May 09:30:15, without the fraction.
    EXPECT_EQ(fake.links[0].value(QStringLiteral("expires")), QStringLiteral("2024-05-08T09:30:15Z"));

    const ShareRecord &r = *out.record;
    EXPECT_EQ(r.serviceID, QStringLiteral("dropbox"));
    EXPECT_EQ(r.title, QStringLiteral("Caf\u00e9 menu.txt"));
    EXPECT_EQ(r.fileNames, QStringList{QStringLiteral("Caf\u00e9 menu.txt")});
    EXPECT_EQ(r.remoteID, QStringLiteral("/Reports/Caf\u00e9 menu.txt"));
    EXPECT_EQ(r.expiresAt, QDateTime(QDate(2024, 5, 8), QTime(9, 30, 15), Qt::UTC));
    EXPECT_TRUE(r.url.toString().startsWith(QStringLiteral("https://www.dropbox.com/s/")));

    using P = UploadProgress::Phase;
    // "espresso" is 8 bytes, hence the total of 8. The list is compared whole, so an extra,
    // missing or reordered report fails the test. While preparing, the total is still 0.
    const QList<UploadProgress> expected{
        {P::preparing, 0, 0}, {P::uploading, 0, 8}, {P::uploading, 8, 8}, {P::finalizing, 8, 8}, {P::done, 8, 8}};
    EXPECT_EQ(out.progress, expected);
}

TEST_F(DropboxServiceTest, ReportsTheBytesSentAsTheyGo)
{
    // A body as small as the 8 bytes above goes from 0 to all in one step; reports from the middle
    // need a large one.
    const QByteArray bytes = largeBody();
    const JobOutcome out = finish(service->upload({file(QStringLiteral("big.bin"), bytes)}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    expectProgressPartWay(out.progress, bytes.size());
}

TEST_F(DropboxServiceTest, RenamedUploadsAreDeletedByTheNameDropboxGaveThem)
{
    const QString path = file(QStringLiteral("a.txt"));
    ASSERT_FALSE(finish(service->upload({path}, options)).error);
    const JobOutcome second = finish(service->upload({path}, options));
    ASSERT_TRUE(second.record);
    // The name was taken by the first upload, so the fake stored the second as "a (1).txt". With
    // no destination folder set, files go to /Pondry. The record must hold the name from the
    // reply, or the delete below would remove the first file.
    EXPECT_EQ(second.record->remoteID, QStringLiteral("/Pondry/a (1).txt"));

    ASSERT_FALSE(finish(service->deleteUpload(*second.record)).error);
    EXPECT_FALSE(fake.files().contains(QStringLiteral("/pondry/a (1).txt")));
    EXPECT_TRUE(fake.files().contains(QStringLiteral("/pondry/a.txt")));
    EXPECT_EQ(server.requests().last().body, R"({"path":"/Pondry/a (1).txt"})");

    ShareRecord withoutHandle = *second.record;
    // A record without a remote id has nothing to delete by: the call ends without an error and
    // sends no request.
    withoutHandle.remoteID.reset();
    const qsizetype before = server.requests().size();
    EXPECT_FALSE(finish(service->deleteUpload(withoutHandle)).error);
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(DropboxServiceTest, RefusedLinkSettingsFollowTheAccount)
{
    fake.basicAccount = true;
    const QString path = file(QStringLiteral("report.pdf"));

    // A password the plan cannot carry: the upload is taken back and the user told why.
    options.passwordEnabled = true;
    options.password = QStringLiteral("s3cret");
    // Password and expiry are both asked for, and the password decides: the upload fails instead
    // of falling back to a link without either.
    options.expiration = ExpirationOption::oneDay;
    JobOutcome out = finish(service->upload({path}, options));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, ShareError::passwordNotSupported(QStringLiteral("Dropbox")));
    EXPECT_EQ(routes().last(), "/2/files/delete_v2");
    EXPECT_TRUE(fake.files().isEmpty());

    // Only an expiry: one more link without it, and a record that never expires.
    server.clearRequests();
    // The expiry of one day set above is still in the options, so it is now the one setting the
    // basic account refuses.
    options.passwordEnabled = false;
    out = finish(service->upload({path}, options));
    ASSERT_FALSE(out.error);
    // The file is sent once; just the link request is repeated.
    EXPECT_EQ(routes(), (QList<QByteArray>{"/2/files/upload", "/2/sharing/create_shared_link_with_settings",
                                           "/2/sharing/create_shared_link_with_settings"}));
    EXPECT_FALSE(out.record->expiresAt);
    EXPECT_FALSE(fake.links.last().contains(QStringLiteral("expires")));
}

TEST_F(DropboxServiceTest, FailuresOnTheWayAreReportedAsTheyAreAndKeepTheFile)
{
    const QString path = file(QStringLiteral("report.pdf"));
    options.passwordEnabled = true;
    options.password = QStringLiteral("pw");
    const struct
    {
        FakeResponse reply;
        // For a JSON reply the error carries its error_summary, for plain text the body itself.
        ShareError expected;
    } cases[] = {
        {FakeResponse::text(503, "upstream unavailable"), ShareError(APIError::server(503, QStringLiteral("upstream unavailable")))},
        {FakeResponse::json(409, R"({"error_summary":"shared_link_already_exists/..","error":{".tag":"shared_link_already_exists"}})"),
         ShareError(APIError::server(409, QStringLiteral("shared_link_already_exists/..")))},
        {FakeResponse::json(401, R"({"error_summary":"expired_access_token/..","error":{".tag":"expired_access_token"}})"),
         ShareError(APIError::server(401, QStringLiteral("expired_access_token/..")))},
    };
    // None of these replies refuses a setting, so there is no second try without the expiry and no
    // delete. The 401 brings no token refresh either, though a refresh token is stored: that would
    // be a third request.
    for (const auto &c : cases) {
        server.clearRequests();
        fake.failNext.insert(QStringLiteral("/2/sharing/create_shared_link_with_settings"), c.reply);
        const JobOutcome out = finish(service->upload({path}, options));
        ASSERT_TRUE(out.error);
        EXPECT_EQ(*out.error, c.expected) << out.error->errorDescription().toStdString();
        EXPECT_EQ(routes().size(), 2) << "no clean-up request for a failure that is not a refusal";
    }
    // One file for each of the three cases: the same name is uploaded again and renamed by the
    // fake, so the copies add up.
    EXPECT_EQ(fake.files().size(), 3);
}

TEST_F(DropboxServiceTest, CancellingStopsTheUploadWithoutUndoingAnything)
{
    const QString path = file(QStringLiteral("big.bin"), QByteArray(200000, 'b'));
    FakeResponse hang;
    // The upload gets no answer, which keeps the job in flight until it is cancelled.
    hang.hang = true;
    fake.failNext.insert(QStringLiteral("/2/files/upload"), hang);
    // QPointer turns null if the job is deleted, and the error is copied inside the finished
    // handler, while the job still exists.
    QPointer<ShareJob> job = service->upload({path}, options);
    JobOutcome out;
    bool done = false;
    QObject::connect(job, &ShareJob::finished, [&] {
        out.error = job->error();
        done = true;
    });
    // Cancelling waits until the request has reached the server; earlier, the test could pass
    // without an upload ever having begun.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    job->cancel();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->isCancelled());
    // The condition is never true, so this just keeps the event loop running for a while, giving a
    // stray delete or link request the chance to show up in the count below.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DropboxServiceTest, RefusesBadOptionsAndMissingSignInBeforeSendingAnything)
{
    const QString path = file(QStringLiteral("x.txt"));
    // A slash would make the folder a nested path, which validation refuses.
    options.destinationFolder = QStringLiteral("a/b");
    JobOutcome out = finish(service->upload({path}, options));
    EXPECT_EQ(out.error, ShareError::validation(ShareOptions::ValidationError::invalidFolder));

    options.destinationFolder.clear();
    // Saving no tokens signs the account out. The empty request log at the end covers both this
    // refusal and the one above.
    tokens->save(std::nullopt, QStringLiteral("dropbox"));
    EXPECT_FALSE(service->isConfigured().result());
    out = finish(service->upload({path}, options));
    EXPECT_EQ(out.error, ShareError::notConfigured(QStringLiteral("Dropbox")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DropboxServiceTest, TokensAboutToExpireAreRefreshedFirst)
{
    const QString path = file(QStringLiteral("x.txt"));
    // The two values sit either side of a one-minute margin: with 61 seconds left the token is
    // used as it is, with 59 it is refreshed first. That makes one token request over both
    // uploads; two would mean the margin had grown.
    for (const int secondsLeft : {61, 59}) {
        tokens->save(OAuthTokens{QStringLiteral("tok"), QStringLiteral("refresh-0"), clockNow.addSecs(secondsLeft),
                                 QStringLiteral("me@example.com")},
                     QStringLiteral("dropbox"));
        ASSERT_FALSE(finish(service->upload({path}, options)).error);
    }
    EXPECT_EQ(fake.oauth().tokenRequests(), 1);
    const auto saved = tokens->load(QStringLiteral("dropbox")).result();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->accessToken, fake.oauth().lastIssuedAccessToken());
    EXPECT_EQ(saved->refreshToken, QStringLiteral("refresh-0")); // the reply brought none
    EXPECT_EQ(saved->account, QStringLiteral("me@example.com"));
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer " + saved->accessToken.toUtf8());
}

TEST_F(DropboxServiceTest, SeveralItemsTravelAsOneArchive)
{
    const QString a = file(QStringLiteral("one.txt"));
    const QString b = file(QStringLiteral("two.txt"));
    const JobOutcome out = finish(service->upload({a, b}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    // The record names the archive, not the two items in it.
    EXPECT_EQ(out.record->fileNames, QStringList{QStringLiteral("Archive.zip")});
    EXPECT_TRUE(fake.files().contains(QStringLiteral("/pondry/archive.zip")));
    // Zip files begin with the letters PK, so this shows that a real archive was sent.
    EXPECT_TRUE(fake.files().value(QStringLiteral("/pondry/archive.zip")).content.startsWith("PK"));
}

} // namespace
