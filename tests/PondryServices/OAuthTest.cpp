/*
 * Checks the OAuth sign-in from its parts up to a full round trip. The first tests look at the
 * authorization URL and its random values alone; the end-to-end tests run an OAuthSignIn against
 * FakeDropbox on a local server, with the fixture playing the browser. There, start() hands the
 * authorization URL to the opener, browse() follows the redirect into the session's own loopback
 * listener, and the session trades the code for tokens and stores them. The remaining tests cover
 * refreshing and the stored JSON.
 */
#include "PondryServices/DropboxService.h"
#include "PondryServices/OAuthFlow.h"
#include "PondryServices/OAuthSignIn.h"
#include "PondryServices/TokenStore.h"
#include "ServiceFixture.h"
#include "support/ManualScheduler.h"
#include "support/fakes/FakeDropbox.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QRegularExpression>

using namespace pondry;
using namespace pondry::test;

namespace {

// Splits the query by hand and leaves the percent-encoding in place, so tests can see both the
// order of the parameters and how a space was encoded. A part without "=" comes back whole as both
// name and value, because indexOf gives -1 and left(-1) returns the full string.
QList<std::pair<QString, QString>> orderedQuery(const QUrl &url)
{
    QList<std::pair<QString, QString>> items;
    for (const QString &part : url.query(QUrl::FullyEncoded).split(u'&')) {
        const qsizetype eq = part.indexOf(u'=');
        items.append({part.left(eq), part.mid(eq + 1)});
    }
    return items;
}

QStringList names(const QList<std::pair<QString, QString>> &items)
{
    QStringList out;
    for (const auto &i : items)
        out.append(i.first);
    return out;
}

TEST(OAuthFlowTest, VerifierStateAndChallenge)
{
    const auto endpoints = *ProviderEndpoints::forProvider(QStringLiteral("dropbox"), QStringLiteral("app"));
    const auto a = OAuthFlow::create(QStringLiteral("dropbox"), endpoints);
    const auto b = OAuthFlow::create(QStringLiteral("dropbox"), endpoints);
    ASSERT_TRUE(a && b);
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // 64 lies within the 43 to 128 characters PKCE allows for a verifier, and the pattern below
    // keeps to characters that need no escaping in a URL.
    EXPECT_EQ(a->verifier().size(), 64);
    EXPECT_EQ(a->state().size(), 22);
    EXPECT_TRUE(urlSafe.match(a->verifier()).hasMatch());
    EXPECT_TRUE(urlSafe.match(a->state()).hasMatch());
    EXPECT_NE(a->verifier(), b->verifier());
    EXPECT_NE(a->state(), b->state());
    // RFC 7636, appendix B.
    EXPECT_EQ(OAuthFlow::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // A SHA-256 digest is 32 bytes, or 256 bits, which take 43 base64 characters of 6 bits once
    // the padding is dropped.
    EXPECT_EQ(a->codeChallenge().size(), 43);
}

TEST(OAuthFlowTest, AuthorizationURLsPerProvider)
{
    const auto dropbox = OAuthFlow::create(QStringLiteral("dropbox"),
                                           *ProviderEndpoints::forProvider(QStringLiteral("dropbox"), QStringLiteral("app")));
    const auto items = orderedQuery(dropbox->authorizeURL());
    EXPECT_EQ(names(items), (QStringList{"client_id", "redirect_uri", "response_type", "state", "code_challenge",
                                         "code_challenge_method", "scope", "token_access_type"}));
    // Index 6 is scope, after the six parameters listed before it. Its spaces must appear as %20
    // and not as plus signs.
    EXPECT_EQ(items[6].second, QStringLiteral("files.content.write%20sharing.write%20account_info.read"));
    EXPECT_EQ(dropbox->authorizeURL().host(), QStringLiteral("www.dropbox.com"));

    const auto google = OAuthFlow::create(
        QStringLiteral("gdrive"), *ProviderEndpoints::forProvider(QStringLiteral("gdrive"), QStringLiteral("123-abc.apps.googleusercontent.com")));
    // mid(6) skips the six leading parameters; what remains is the scope and Google's own two
    // additions.
    EXPECT_EQ(names(orderedQuery(google->authorizeURL())).mid(6),
              (QStringList{"scope", "access_type", "prompt"}));
    // The redirect scheme is the client ID with its parts turned round:
    // 123-abc.apps.googleusercontent.com becomes com.googleusercontent.apps.123-abc. An ID without
    // that suffix, such as plain-id, falls back to the pondry scheme.
    EXPECT_EQ(google->endpoints().redirectURI, QStringLiteral("com.googleusercontent.apps.123-abc:/oauth2redirect"));
    EXPECT_EQ(google->endpoints().callbackScheme(), QStringLiteral("com.googleusercontent.apps.123-abc"));
    EXPECT_EQ(ProviderEndpoints::googleRedirectURI(QStringLiteral("plain-id")), QStringLiteral("pondry://oauth/callback"));

    const auto onedrive = OAuthFlow::create(QStringLiteral("onedrive"),
                                            *ProviderEndpoints::forProvider(QStringLiteral("onedrive"), QStringLiteral("app")));
    EXPECT_EQ(names(orderedQuery(onedrive->authorizeURL())).last(), QStringLiteral("scope"));
    EXPECT_FALSE(ProviderEndpoints::forProvider(QStringLiteral("box"), QStringLiteral("app")));
}

// Ties the fake provider, the token store and a simulated browser together. The opener just notes
// the URL, so nothing is loaded until browse() is called, which gives a test room to act while the
// session waits.
class OAuthEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        endpoints = *ProviderEndpoints::forProvider(QStringLiteral("dropbox"), QLatin1String(FakeDropbox::clientID));
        endpoints.authorize = server.url(QStringLiteral("/oauth2/authorize"));
        endpoints.token = server.url(QStringLiteral("/oauth2/token"));
        endpoints.api = endpoints.content = server.url();
    }

    // The browser: opens the authorization page, follows its redirect to the loopback listener.
    QByteArray browse(const QUrl &url, QUrl *redirectedTo = nullptr)
    {
        QNetworkRequest request(url);
        // With automatic redirects off, each hop is seen here and followed by the recursive call,
        // down to the page that has no Location header. redirectedTo receives the first hop, as
        // the recursive call does not pass it on.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = browser.get(request);
        spinUntil([&] { return reply->isFinished(); });
        reply->deleteLater();
        const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
        if (location.isValid()) {
            if (redirectedTo)
                *redirectedTo = location;
            // The reply must not be touched past this point: it is already marked for deletion,
            // and the nested call runs the event loop again.
            return browse(location);
        }
        return reply->readAll();
    }

    // Runs one attempt from start to finish and returns its error, empty on success. browserDoes
    // gets the authorization URL and returns the address to open, so a test can send strays first
    // or swap the address. The signal is connected before start() so that an attempt ending at
    // once is not missed. opened must be invalid on entry, or the first wait ends on a URL from an
    // earlier attempt.
    std::optional<ShareError> signIn(OAuthSignIn &signIn, const std::function<QUrl(const QUrl &)> &browserDoes)
    {
        bool finished = false;
        QObject::connect(&signIn, &OAuthSignIn::finished, [&] { finished = true; });
        signIn.start();
        spinUntil([&] { return opened.isValid() || finished; });
        if (opened.isValid())
            browse(browserDoes(opened));
        EXPECT_TRUE(spinUntil([&] { return finished; }));
        return signIn.error();
    }

    LoopbackServer server;
    FakeDropbox fake{server};
    ProviderEndpoints endpoints;
    QNetworkAccessManager network, browser;
    HTTP http{&network};
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    QUrl opened;
    OAuthSignIn::BrowserOpener opener = [this](const QUrl &url) {
        opened = url;
        return true;
    };
};

TEST_F(OAuthEndToEndTest, SignsInThroughTheBrowserAndRefreshesOnExpiry)
{
    fake.oauth().setExpiresIn(30); // shorter than the minute of slack: expired at once
    OAuthSignIn session(QStringLiteral("dropbox"), endpoints, http, tokens, opener);
    QUrl redirect;
    const auto error = signIn(session, [&](const QUrl &url) {
        const QUrlQuery q(url);
        EXPECT_EQ(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), session.redirectURI());
        EXPECT_TRUE(session.redirectURI().startsWith(QStringLiteral("http://127.0.0.1:")));
        EXPECT_TRUE(session.redirectURI().endsWith(QStringLiteral("/oauth/callback")));
        return url;
    });
    ASSERT_FALSE(error) << error->errorDescription().toStdString();
    const auto saved = tokens->load(QStringLiteral("dropbox")).result();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->accessToken, fake.oauth().lastIssuedAccessToken());
    ASSERT_TRUE(saved->refreshToken);
    EXPECT_TRUE(saved->isExpired());

    // The exchange carried the verifier, checked by the fake against the challenge.
    const FakeRequest &exchange = server.requests().last();
    // The callback goes to the session's own listener, so the last request this server saw is the
    // token exchange.
    EXPECT_EQ(exchange.rawPath, "/oauth2/token");
    // The form fields are matched as raw text, so the checks depend on their order: client_id
    // directly before code, and grant_type directly before redirect_uri. The exchange repeats the
    // redirect address of the authorization request, as OAuth requires.
    EXPECT_TRUE(exchange.body.startsWith("client_id=dropbox-test-app&code=code-"));
    EXPECT_TRUE(exchange.body.contains("&code_verifier="));
    EXPECT_TRUE(exchange.body.contains("&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));

    // The first upload refreshes the expired token and uses the new one.
    QTemporaryDir dir;
    auto service = std::make_shared<DropboxService>(endpoints, tokens, dir.path(), http);
    const QString file = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    ShareOptions options;
    options.expiration = ExpirationOption::never;
    const JobOutcome out = finish(service->upload({file}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    // One request for the sign-in's exchange and one for the refresh, so the upload renewed the
    // token once.
    EXPECT_EQ(fake.oauth().tokenRequests(), 2);
    const auto refreshed = tokens->load(QStringLiteral("dropbox")).result();
    // The renewed access token is written back to the store, while the refresh token stays the
    // same.
    EXPECT_NE(refreshed->accessToken, saved->accessToken);
    EXPECT_EQ(refreshed->refreshToken, saved->refreshToken);
}

// Whatever else the browser asks the loopback listener for (an icon, a mistyped path) gets a
// 404 and leaves it waiting for the real redirect.
TEST_F(OAuthEndToEndTest, TheListenerAnswersOtherPathsWith404AndKeepsWaiting)
{
    OAuthSignIn session(QStringLiteral("dropbox"), endpoints, http, tokens, opener);
    bool finished = false;
    // The flag inside signIn() is local to it, so the lambda needs a second one to see that a
    // stray did not end the attempt.
    QObject::connect(&session, &OAuthSignIn::finished, [&] { finished = true; });
    const auto error = signIn(session, [&](const QUrl &url) {
        const QUrl callback(session.redirectURI());
        // The last two begin like the real path, so a listener that compared just the prefix would
        // take them for the callback.
        for (const char *stray : {"/favicon.ico", "/", "/oauth/callback/extra", "/oauth/callbackx?code=c&state=s"}) {
            QNetworkReply *reply = browser.get(QNetworkRequest(callback.resolved(QUrl(QString::fromLatin1(stray)))));
            spinUntil([&] { return reply->isFinished(); });
            reply->deleteLater();
            EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404) << stray;
            EXPECT_FALSE(finished) << stray;
        }
        EXPECT_EQ(fake.oauth().tokenRequests(), 0);
        return url;
    });
    ASSERT_FALSE(error) << error->errorDescription().toStdString();
    EXPECT_TRUE(tokens->load(QStringLiteral("dropbox")).result());
}

TEST_F(OAuthEndToEndTest, RedirectsThatDoNotBelongToThisAttemptFail)
{
    // Both callbacks carry the right state, so they do end the attempt, unlike the ones turned
    // away in the next test. One reports a refusal by the provider, the other has a code parameter
    // with no value.
    const struct
    {
        std::function<QUrl(const QUrl &)> browser;
        QString message;
    } cases[] = {
        {[this](const QUrl &url) {
             fake.oauth().denyNext(QStringLiteral("access_denied"));
             return url;
         },
         QStringLiteral("Sign-in was cancelled (access_denied).")},
        {[](const QUrl &url) {
             QUrl bare(QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
             bare.setQuery(QStringLiteral("state=") + QUrlQuery(url).queryItemValue(QStringLiteral("state")) + QStringLiteral("&code"));
             return bare;
         },
         QStringLiteral("Sign-in failed: no code.")},
    };
    for (const auto &c : cases) {
        // signIn() waits for opened to become valid, so the URL of the previous case has to go
        // first, or the browser could be sent to that old attempt.
        opened.clear();
        OAuthSignIn session(QStringLiteral("dropbox"), endpoints, http, tokens, opener);
        const auto error = signIn(session, c.browser);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, ShareError::other(c.message));
    }
    EXPECT_FALSE(tokens->load(QStringLiteral("dropbox")).result());
    EXPECT_EQ(fake.oauth().tokenRequests(), 0);
}

// Any program on the machine can reach the loopback port. A callback that does not carry this
// attempt's state gets an error page and the sign-in waits on for the browser's real one.
TEST_F(OAuthEndToEndTest, CallbacksWithoutThisAttemptsStateDoNotEndTheSignIn)
{
    OAuthSignIn session(QStringLiteral("dropbox"), endpoints, http, tokens, opener);
    bool finished = false;
    QObject::connect(&session, &OAuthSignIn::finished, [&] { finished = true; });
    const auto error = signIn(session, [&](const QUrl &url) {
        const QUrl callback(session.redirectURI());
        // The path is right and the state is not, hence 400 instead of 404. The list covers a
        // wrong state, a missing one, an empty one and two at once; an error without the state
        // must not cancel the attempt either.
        for (const char *query : {"code=stolen&state=not-ours", "code=stolen", "error=access_denied",
                                  "error=access_denied&state=", "state=x&state=y"}) {
            QUrl stray = callback;
            stray.setQuery(QString::fromLatin1(query));
            QNetworkReply *reply = browser.get(QNetworkRequest(stray));
            spinUntil([&] { return reply->isFinished(); });
            reply->deleteLater();
            EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400) << query;
            EXPECT_TRUE(reply->readAll().contains("not the sign-in Pondry is waiting for")) << query;
            EXPECT_FALSE(finished) << query;
        }
        EXPECT_EQ(fake.oauth().tokenRequests(), 0);
        return url;
    });
    ASSERT_FALSE(error) << error->errorDescription().toStdString();
    EXPECT_TRUE(tokens->load(QStringLiteral("dropbox")).result());
}

// A browser that never comes back ends the sign-in after ten minutes, and the port closes.
TEST_F(OAuthEndToEndTest, ASignInLeftWaitingEndsAfterTenMinutes)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    OAuthSignIn session(QStringLiteral("dropbox"), endpoints, http, tokens, opener, scheduler);
    bool finished = false;
    QObject::connect(&session, &OAuthSignIn::finished, [&] { finished = true; });
    session.start();
    ASSERT_TRUE(opened.isValid());
    scheduler->advance(OAuthSignIn::timeLimit - std::chrono::milliseconds(1));
    // Signals queued by the clock step get their chance to arrive, so the check at one millisecond
    // before the limit means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    scheduler->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_EQ(session.error(), ShareError::other(QStringLiteral("Sign-in timed out. Try again.")));

    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, QUrl(session.redirectURI()).port());
    EXPECT_FALSE(probe.waitForConnected(2000));
    EXPECT_EQ(fake.oauth().tokenRequests(), 0);

    // Cancelling ends it at once, and the clock has nothing left to end.
    OAuthSignIn cancelled(QStringLiteral("dropbox"), endpoints, http, tokens, opener, scheduler);
    bool ended = false;
    QObject::connect(&cancelled, &OAuthSignIn::finished, [&] { ended = true; });
    cancelled.start();
    // The one pending task is this attempt's time limit, so the attempt that timed out left none
    // behind. cancel() has to take it off the scheduler, or it would fire on an attempt that is
    // already over.
    EXPECT_EQ(scheduler->pendingTasks(), 1u);
    cancelled.cancel();
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_TRUE(cancelled.error()->isCancelled());
    EXPECT_EQ(scheduler->pendingTasks(), 0u);
}

TEST_F(OAuthEndToEndTest, SignInIsNotClaimedWhenTheTokensCannotBeKept)
{
    struct RefusingStore : TokenStore
    {
        QFuture<std::optional<OAuthTokens>> load(const QString &) override { return QtFuture::makeReadyFuture(std::optional<OAuthTokens>()); }
        QFuture<bool> save(const std::optional<OAuthTokens> &, const QString &) override { return QtFuture::makeReadyFuture(false); }
    };
    OAuthSignIn session(QStringLiteral("dropbox"), endpoints, http, std::make_shared<RefusingStore>(), opener);
    // The exchange itself goes through here; the failed save alone turns the attempt into an
    // error, and session.tokens() stays empty so that no caller takes the account for connected.
    const auto error = signIn(session, [](const QUrl &url) { return url; });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->as<ShareError::Other>());
    EXPECT_FALSE(session.tokens());
}

TEST_F(OAuthEndToEndTest, TokenEndpointFailures)
{
    QObject context;
    std::optional<OAuthFlow::TokensResult> result;
    // The callback writes into result, which is reset before each later call so that spinUntil
    // waits for the new answer and not the old one.
    const auto done = [&](const OAuthFlow::TokensResult &r) { result = r; };

    // No refresh token: fails at once, without a request.
    OAuthFlow::refresh(OAuthTokens{QStringLiteral("a"), std::nullopt, std::nullopt, std::nullopt}, endpoints, http, &context, done);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error(), ShareError::notConfigured(QStringLiteral("Account")));
    EXPECT_TRUE(server.requests().isEmpty());

    // An unknown refresh token: the provider's JSON error, raw, after "Sign-in failed: ".
    result.reset();
    OAuthFlow::refresh(OAuthTokens{QStringLiteral("a"), QStringLiteral("nope"), std::nullopt, QStringLiteral("acct")}, endpoints,
                       http, &context, done);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    // The error is wrapped twice: the ShareError holds an Api case, whose APIError holds the
    // server's status and text.
    const auto *api = result->error().as<ShareError::Api>();
    ASSERT_TRUE(api);
    const auto *server400 = api->error.as<APIError::Server>();
    ASSERT_TRUE(server400);
    EXPECT_EQ(server400->status, 400);
    EXPECT_EQ(server400->message,
              QStringLiteral(R"(Sign-in failed: {"error":"invalid_grant","error_description":"refresh token is invalid"})"));

    // A refresh without a new refresh token or lifetime keeps the old refresh token and
    // account, and never expires.
    fake.oauth().addRefreshToken(QStringLiteral("r1"));
    fake.oauth().setExpiresIn(std::nullopt);
    result.reset();
    OAuthFlow::refresh(OAuthTokens{QStringLiteral("a"), QStringLiteral("r1"), std::nullopt, QStringLiteral("acct")}, endpoints,
                       http, &context, done);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ(result->value().refreshToken, QStringLiteral("r1"));
    EXPECT_EQ(result->value().account, QStringLiteral("acct"));
    EXPECT_FALSE(result->value().expiresAt);
    EXPECT_FALSE(result->value().isExpired());
}

TEST(OAuthTokensTest, StoredTextRoundTrips)
{
    const OAuthTokens full{QStringLiteral("a"), QStringLiteral("r"), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC),
                           QStringLiteral("me")};
    EXPECT_EQ(OAuthTokens::fromJson(full.toJson()), full);
    // The date is stored as seconds since 1 January 2001, not 1970: 23 years with 5 leap days are
    // 8400 days, and times 86400 that gives 725760000.
    EXPECT_TRUE(full.toJson().contains("\"expiresAt\":725760000")) << full.toJson().toStdString();
    const OAuthTokens bare{QStringLiteral("a"), std::nullopt, std::nullopt, std::nullopt};
    // Absent fields are left out of the JSON instead of being written as null, and they read back
    // as absent.
    EXPECT_EQ(bare.toJson(), R"({"accessToken":"a"})");
    EXPECT_EQ(OAuthTokens::fromJson(bare.toJson()), bare);
    // The access token is the one field that reading cannot do without; its absence and broken
    // JSON both give an empty result.
    EXPECT_FALSE(OAuthTokens::fromJson("{\"refreshToken\":\"r\"}"));
    EXPECT_FALSE(OAuthTokens::fromJson("not json"));
}

} // namespace
