/*
 * Runs OneDriveService against a fake Graph on a local server and compares the raw requests it
 * sends, in order, with what should go over the wire. An upload is a PUT into the app folder
 * followed by a createLink on the new item; the record keeps the item id, and deleteUpload sends a
 * DELETE for it. The fixture shares the token store with the service and fixes its clock, so a
 * test decides whether a token counts as expired. Tests with several stages clear the request list
 * between them, because they count requests or expect none.
 */
#include "PondryServices/OneDriveService.h"
#include "PondryServices/TokenStore.h"
#include "ServiceFixture.h"
#include "support/TempDataDir.h"
#include "support/fakes/FakeGraph.h"

using namespace pondry;
using namespace pondry::test;

namespace {

class OneDriveServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        auto endpoints = *ProviderEndpoints::forProvider(QStringLiteral("onedrive"), QLatin1String(FakeGraph::clientID));
        endpoints.token = server.url(QStringLiteral("/common/oauth2/v2.0/token"));
        endpoints.api = endpoints.content = server.url();
        fake.oauth().grant(QStringLiteral("mtok"));
        // The token has no expiry, so the service uses it as it is, and the request lists hold no
        // token calls unless a test stores another one.
        tokens->save(OAuthTokens{QStringLiteral("mtok"), std::nullopt, std::nullopt, std::nullopt}, QStringLiteral("onedrive"));
        service = std::make_shared<OneDriveService>(endpoints, tokens, dir.filePath(QStringLiteral("scratch")), http);
        // A fixed time lets the token test place an expiry exactly, 30 or 3600 seconds ahead of
        // it.
        service->setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15), Qt::UTC); });
        options.expiration = ExpirationOption::never;
    }
    // Method and raw target of each request in order of arrival. The target keeps its
    // percent-encoding, so wrong escaping shows up in the comparison.
    QList<QByteArray> routes() const
    {
        QList<QByteArray> out;
        for (const auto &r : server.requests())
            out.append(r.method + ' ' + r.target);
        return out;
    }

    TempDataDir data; // several items are packed through the data folder's "Temporary"
    QTemporaryDir dir;
    LoopbackServer server;
    FakeGraph fake{server};
    QNetworkAccessManager network;
    HTTP http{&network};
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<OneDriveService> service;
    ShareOptions options;
};

TEST_F(OneDriveServiceTest, UploadsIntoTheAppFolderWithEncodedSegments)
{
    // The name holds characters that would break the URL. A raw colon would end Graph's path
    // section, "#" would start a fragment and a lone "%" would read as an escape, so they go out
    // as %3A, %23 and %25.
    const QString path = writeFile(dir.filePath(QStringLiteral("My File: #1%.pdf")), "%PDF-1.4");
    // The spaces around the folder name are trimmed: the request below names plain Reports.
    options.destinationFolder = QStringLiteral("  Reports ");
    const JobOutcome out = finish(service->upload({path}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    EXPECT_EQ(routes()[0], "PUT /v1.0/me/drive/special/approot:/Reports/My%20File%3A%20%231%25.pdf:/content"
                           "?@microsoft.graph.conflictBehavior=fail");
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/pdf");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer mtok");
    EXPECT_EQ(routes()[1], "POST /v1.0/me/drive/items/01BYE5RZ1%3AA/createLink");
    ASSERT_EQ(fake.links.size(), 1);
    // Exactly these two fields: with no expiration or password asked for, neither is sent.
    EXPECT_EQ(fake.links[0], (QJsonObject{{QStringLiteral("type"), QStringLiteral("view")}, {QStringLiteral("scope"), QStringLiteral("anonymous")}}));
    EXPECT_EQ(out.record->url, QUrl(QStringLiteral("https://1drv.ms/u/s!Link1")));
    // The record keeps the id as Graph gave it; the colon is escaped when the id goes into a URL,
    // as in the createLink and DELETE requests.
    EXPECT_EQ(out.record->remoteID, QStringLiteral("01BYE5RZ1:A"));
    EXPECT_EQ(fake.items().first().path, QStringLiteral("Reports/My File: #1%.pdf"));

    ASSERT_FALSE(finish(service->deleteUpload(*out.record)).error);
    EXPECT_EQ(routes().last(), "DELETE /v1.0/me/drive/items/01BYE5RZ1%3AA");
    EXPECT_TRUE(fake.items().isEmpty());
}

TEST_F(OneDriveServiceTest, ReportsTheBytesSentAsTheyGo)
{
    const QByteArray bytes = largeBody();
    const JobOutcome out = finish(service->upload({writeFile(dir.filePath(QStringLiteral("big.bin")), bytes)}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    // A single file goes up as it is, without an archive, so the size of the source is the total
    // the progress is checked against.
    expectProgressPartWay(out.progress, bytes.size());
}

TEST_F(OneDriveServiceTest, FolderNamesAndSizesAreCheckedBeforeSending)
{
    const QString path = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    for (const QString &folder : {QStringLiteral("a#b"), QStringLiteral("100%"), QStringLiteral("x:y")}) {
        options.destinationFolder = folder;
        EXPECT_EQ(finish(service->upload({path}, options)).error,
                  ShareError::other(QStringLiteral("OneDrive folder names cannot contain \\ : * ? \" < > | # %")));
    }
    // Without this the size checks below would end on the folder name error.
    options.destinationFolder.clear();

    // Exactly at the limit passes validation; one byte more does not. Sparse files cost nothing.
    const QString atLimit = dir.filePath(QStringLiteral("limit.bin"));
    const QString over = dir.filePath(QStringLiteral("over.bin"));
    QFile(atLimit).open(QIODevice::WriteOnly);
    QFile(over).open(QIODevice::WriteOnly);
    QFile(atLimit).resize(OneDriveService::maxItemSize);
    QFile(over).resize(OneDriveService::maxItemSize + 1);
    EXPECT_EQ(finish(service->upload({over}, options)).error,
              ShareError(ShareError::ItemTooLarge{QStringLiteral("over.bin"), OneDriveService::maxItemSize}));
    EXPECT_TRUE(server.requests().isEmpty());

    // Items that each fit but whose archive does not are refused before the upload.
    const QString small = writeFile(dir.filePath(QStringLiteral("small.txt")), "s");
    // Ignores its input and reports the oversized file as the finished archive. The answer is
    // queued and the inner lambda holds its own copies, since it runs after this call has
    // returned.
    Compressor fat = [&](const QStringList &, const QString &, QObject *context,
                         std::function<void(const Expected<QString, ShareError> &)> done) {
        QMetaObject::invokeMethod(context, [done, over] { done(over); }, Qt::QueuedConnection);
    };
    service->setCompressor(fat);
    // Two items are packed into one archive, and each passes the size check by itself, so the
    // error must come from a second check on the archive. That is why it names over.bin, which was
    // not among the uploaded items.
    EXPECT_EQ(finish(service->upload({small, atLimit}, options)).error,
              ShareError(ShareError::ItemTooLarge{QStringLiteral("over.bin"), OneDriveService::maxItemSize}));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(OneDriveServiceTest, RefusedLinkOptionsFollowTheAccount)
{
    fake.basicAccount = true;
    const QString path = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    options.expiration = ExpirationOption::oneDay;
    JobOutcome out = finish(service->upload({path}, options));
    ASSERT_FALSE(out.error);
    // The expiry the account refused is missing from the record, so the user is not told of a time
    // limit the link does not have.
    EXPECT_FALSE(out.record->expiresAt);
    EXPECT_EQ(routes().size(), 3); // upload, link with expiry, link without

    // A refused password link takes the upload back and says what Graph said.
    options.passwordEnabled = true;
    // Dropping the password would leave the file open to anyone with the link, so unlike a refused
    // expiry this one ends the upload with an error.
    options.password = QStringLiteral("pw");
    server.clearRequests();
    out = finish(service->upload({path}, options));
    EXPECT_EQ(out.error, ShareError(APIError::server(400, QStringLiteral("This account cannot set a password or an expiration on links."))));
    EXPECT_EQ(out.error->errorDescription(), QStringLiteral("This account cannot set a password or an expiration on links."));
    EXPECT_TRUE(routes().last().startsWith("DELETE "));
    // The refused upload had gone up beside a.txt under the next free name and was removed again,
    // so that name is free for the next stage.
    EXPECT_EQ(fake.items().size(), 1); // only the first upload remains

    // A fault on Graph's side is not a plan limit: reported as is, nothing deleted.
    fake.basicAccount = false;
    server.clearRequests();
    fake.failNext.insert(QStringLiteral("createLink"), graphError(503, QStringLiteral("serviceNotAvailable"), QStringLiteral("Try later.")));
    out = finish(service->upload({path}, options));
    EXPECT_EQ(out.error, ShareError(APIError::server(503, QStringLiteral("Try later."))));
    EXPECT_EQ(routes().size(), 3); // a.txt is taken, so "a 2.txt" goes up; then the link
    EXPECT_EQ(fake.items().size(), 2);
}

// Graph replaces a file of the same name on PUT: an upload must never take the place of an
// earlier one, whose link would then serve the new file and whose deletion would remove it.
TEST_F(OneDriveServiceTest, AnUploadNeverReplacesAnEarlierOne)
{
    const QString first = writeFile(dir.filePath(QStringLiteral("one/Report.pdf")), "first");
    // Differs from the first name just in case. The PUT for report.pdf is refused all the same,
    // because OneDrive compares names without regard to case.
    const QString second = writeFile(dir.filePath(QStringLiteral("two/report.pdf")), "second");
    const QString third = writeFile(dir.filePath(QStringLiteral("three/Report.pdf")), "third");
    const JobOutcome a = finish(service->upload({first}, options));
    const JobOutcome b = finish(service->upload({second}, options));
    const JobOutcome c = finish(service->upload({third}, options));
    ASSERT_FALSE(a.error || b.error || c.error);
    EXPECT_EQ(routes().mid(0, 2), QList<QByteArray>({"PUT /v1.0/me/drive/special/approot:/Pondry/Report.pdf:/content?@microsoft.graph.conflictBehavior=fail",
                                                     "POST /v1.0/me/drive/items/01BYE5RZ1%3AA/createLink"}));
    // The refused PUT shows in the list but makes no item, which is why the next id is RZ2 and not
    // RZ3. The service reacts to the refusal by trying the next name, without asking beforehand
    // which names exist.
    EXPECT_EQ(routes().mid(2, 3), QList<QByteArray>({"PUT /v1.0/me/drive/special/approot:/Pondry/report.pdf:/content?@microsoft.graph.conflictBehavior=fail",
                                                     "PUT /v1.0/me/drive/special/approot:/Pondry/report%202.pdf:/content?@microsoft.graph.conflictBehavior=fail",
                                                     "POST /v1.0/me/drive/items/01BYE5RZ2%3AA/createLink"}));
    ASSERT_EQ(fake.items().size(), 3);
    EXPECT_EQ(fake.items()[*a.record->remoteID].content, "first");
    EXPECT_EQ(fake.items()[*b.record->remoteID].path, QStringLiteral("Pondry/report 2.pdf"));
    EXPECT_EQ(fake.items()[*b.record->remoteID].content, "second");
    // Number 2 is taken by "report 2.pdf", which counts as the same name despite its small r, so
    // the third file moves on to 3 and keeps its own capital letter.
    EXPECT_EQ(fake.items()[*c.record->remoteID].path, QStringLiteral("Pondry/Report 3.pdf"));
    EXPECT_EQ(fake.items()[*c.record->remoteID].content, "third");

    // Deleting one record leaves the others' files.
    ASSERT_FALSE(finish(service->deleteUpload(*a.record)).error);
    EXPECT_EQ(fake.items().size(), 2);
    EXPECT_EQ(fake.items()[*b.record->remoteID].content, "second");
}

// "." and ".." would be normalised out of the URL on the way and name another folder.
TEST_F(OneDriveServiceTest, DotFolderNamesAndItemIDsAreRefusedBeforeSending)
{
    const QString path = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    // The third value shows that spaces are trimmed before the check, so padding does not hide the
    // two dots.
    for (const QString &folder : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral(" .. ")}) {
        SCOPED_TRACE(folder.toStdString());
        options.destinationFolder = folder;
        const JobOutcome out = finish(service->upload({path}, options));
        EXPECT_EQ(out.error, ShareError::other(QStringLiteral("OneDrive folder names cannot be \u201c.\u201d or \u201c..\u201d.")));
        EXPECT_EQ(routes(), QList<QByteArray>());
    }
    // Names that merely hold dots are names.
    options.destinationFolder = QStringLiteral("...");
    const JobOutcome dots = finish(service->upload({path}, options));
    ASSERT_FALSE(dots.error) << dots.error->errorDescription().toStdString();
    EXPECT_EQ(routes().first(), "PUT /v1.0/me/drive/special/approot:/.../a.txt:/content?@microsoft.graph.conflictBehavior=fail");

    server.clearRequests();
    // The id is checked like the folder name, because as a path segment ".." would turn the DELETE
    // towards another address.
    ShareRecord record = *dots.record;
    for (const QString &id : {QStringLiteral(".."), QStringLiteral(".")}) {
        record.remoteID = id;
        EXPECT_EQ(finish(service->deleteUpload(record)).error,
                  ShareError::other(QStringLiteral("The file can't be removed from OneDrive: its item id is not valid.")));
    }
    EXPECT_EQ(routes(), QList<QByteArray>());
}

// Tokens are renewed only when they are about to expire, and a request the provider turns
// away is not sent again: each case ends with its own error and leaves the stored tokens alone.
TEST_F(OneDriveServiceTest, RejectedAndUnrenewableTokensSayWhy)
{
    const QString path = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    // Same instant as the fixture's clock. A token already counts as expired in its last minute,
    // so one with 30 seconds left needs a refresh and one with 3600 does not.
    const QDateTime now(QDate(2024, 5, 1), QTime(9, 30, 15), Qt::UTC);
    fake.oauth().addRefreshToken(QStringLiteral("r-good"));
    const struct
    {
        const char *what;
        OAuthTokens stored;
        ShareError expected;
        QList<QByteArray> routes;
    } cases[] = {
        {"revoked before its expiry",
         {QStringLiteral("revoked"), QStringLiteral("r-good"), now.addSecs(3600), std::nullopt},
         ShareError(APIError::server(401, QStringLiteral("Access token has expired or is not yet valid."))),
         {"PUT /v1.0/me/drive/special/approot:/Pondry/a.txt:/content?@microsoft.graph.conflictBehavior=fail"}},
        {"expired, refresh token no longer valid",
         {QStringLiteral("old"), QStringLiteral("r-revoked"), now.addSecs(30), std::nullopt},
         ShareError(APIError::server(400, QStringLiteral(R"(Sign-in failed: {"error":"invalid_grant","error_description":"refresh token is invalid"})"))),
         {"POST /common/oauth2/v2.0/token"}},
        {"expired, no refresh token", {QStringLiteral("old"), std::nullopt, now.addSecs(30), std::nullopt},
         ShareError::notConfigured(QStringLiteral("Account")), {}},
    };
    // The first case has a good refresh token and still sends one PUT and no refresh: a 401 alone
    // does not trigger a renewal. In the second the refresh fails, and no PUT follows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        tokens->save(c.stored, QStringLiteral("onedrive"));
        const JobOutcome out = finish(service->upload({path}, options));
        ASSERT_TRUE(out.error);
        EXPECT_EQ(*out.error, c.expected) << out.error->errorDescription().toStdString();
        EXPECT_EQ(routes(), c.routes);
        // A failed attempt must not write to the store, or a passing fault could cost the user a
        // refresh token that still works.
        EXPECT_EQ(tokens->load(QStringLiteral("onedrive")).result(), c.stored);
    }
    EXPECT_TRUE(fake.items().isEmpty());

    // A renewable token is renewed once, and Microsoft's new refresh token is the one kept.
    server.clearRequests();
    tokens->save(OAuthTokens{QStringLiteral("old"), QStringLiteral("r-good"), now.addSecs(30), std::nullopt},
                 QStringLiteral("onedrive"));
    const JobOutcome out = finish(service->upload({path}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    const auto renewed = tokens->load(QStringLiteral("onedrive")).result();
    ASSERT_TRUE(renewed && renewed->refreshToken);
    EXPECT_NE(*renewed->refreshToken, QStringLiteral("r-good"));
    // Request 0 is the refresh and request 1 the PUT, which must carry the new token and not the
    // one first read from the store.
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer " + renewed->accessToken.toUtf8());

    // An item already gone from OneDrive: Graph's 404 is the error, and the caller keeps the record.
    ASSERT_FALSE(finish(service->deleteUpload(*out.record)).error);
    const JobOutcome again = finish(service->deleteUpload(*out.record));
    ASSERT_TRUE(again.error);
    EXPECT_EQ(*again.error, ShareError(APIError::server(404, QStringLiteral("Item not found"))));
}

} // namespace
