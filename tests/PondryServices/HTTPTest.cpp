#include "PondryServices/HTTP.h"
#include "support/fakes/LoopbackServer.h"
#include "Wait.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace pondry;
using namespace pondry::test;

namespace {

class HTTPTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    HTTPResult run(HTTPRequest request, const HTTP &with)
    {
        std::optional<HTTPResult> result;
        QObject context;
        with.send(std::move(request), &context, [&](const HTTPResult &r) { result = r; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(HTTPResult(APIError::network(QStringLiteral("test gave up"))));
    }
    HTTPResult run(HTTPRequest request) { return run(std::move(request), http); }

    static HTTPRequest get(const QUrl &url) { return HTTPRequest{"GET", url, {}, {}}; }

    QNetworkAccessManager network;
    HTTP http{&network};
    LoopbackServer server;
};

TEST_F(HTTPTest, UnsuccessfulRepliesBecomeTheRightError)
{
    const QByteArray longText(1000, 'x');
    const struct
    {
        int status;
        QByteArray contentType;
        QByteArray body;
        APIError expected;
    } cases[] = {
        {409, "application/json", R"({"error_summary":"path/conflict/..","error":{".tag":"path"}})",
         APIError::server(409, QStringLiteral("path/conflict/.."))},
        {401, "application/json", R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})",
         APIError::server(401, QStringLiteral("Access token has expired."))},
        {401, "application/json", R"({"error":{".tag":"expired_access_token"}})",
         APIError::server(401, QStringLiteral("expired_access_token"))},
        {401, "application/json", R"({"error":{"code":401},"data":{"error":"ignored"}})",
         APIError::server(401, QStringLiteral("unauthorized"))},
        {400, "application/json", R"({"error":"invalid_grant","error_description":"Bad Request"})",
         APIError::server(400, QStringLiteral("invalid_grant"))},
        {403, "application/xml", "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>",
         APIError::storage(QStringLiteral("AccessDenied"), QStringLiteral("Access Denied"))},
        {403, "application/xml", "<Error>nothing here</Error>", APIError::storage(QStringLiteral("Unknown"), QString())},
        {500, "text/html", "<html><body>oops</body></html>", APIError::server(500, QStringLiteral("internal server error"))},
        {502, "text/plain", "\n\n  upstream went away \n", APIError::server(502, QStringLiteral("upstream went away"))},
        {503, "text/plain", longText, APIError::server(503, QString(300, u'x'))},
        {422, "application/json", R"(["a","b"])", APIError::server(422, QStringLiteral(R"(["a","b"])"))},
        {404, "application/json", R"({"error":{"code":"itemNotFound","message":"Item not found"}})",
         APIError::server(404, QStringLiteral("Item not found"))},
        {404, "application/json", R"({"error":{"errors":[{"reason":"notFound"}],"code":404,"message":"File not found: 1a2b."}})",
         APIError::server(404, QStringLiteral("File not found: 1a2b."))},
        {404, "text/plain", "", APIError::server(404, QStringLiteral("not found"))},
    };
    for (const auto &c : cases) {
        server.setHandler([&](const FakeRequest &) { return FakeResponse{c.status, {{"Content-Type", c.contentType}}, c.body}; });
        const HTTPResult r = run(get(server.url(QStringLiteral("/x"))));
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error(), c.expected) << c.status << " " << r.error().errorDescription().toStdString();
    }
}

TEST_F(HTTPTest, EmptySuccessIsFineButDoesNotDecodeAsJSON)
{
    server.setHandler([](const FakeRequest &) { return FakeResponse::empty(204); });
    const HTTPResult r = run(HTTPRequest{"DELETE", server.url(QStringLiteral("/item")), {}, {}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().status, 204);

    struct Reply
    {
        QString id;
        static auto jsonFields() { return std::tuple{json::field("id", &Reply::id)}; }
    };
    std::optional<Expected<Reply, APIError>> decoded;
    QObject context;
    http.sendJSON<Reply>(get(server.url(QStringLiteral("/item"))), &context,
                         [&](const Expected<Reply, APIError> &result) { decoded = result; });
    ASSERT_TRUE(spinUntil([&] { return decoded.has_value(); }));
    ASSERT_FALSE(*decoded);
    EXPECT_TRUE(decoded->error().as<APIError::InvalidResponse>());
}

TEST_F(HTTPTest, FileBodiesAreSentAsTheyLie)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    server.setHandler([](const FakeRequest &) { return FakeResponse::json(200, "{}"); });
    const HTTPResult r = run(HTTPRequest{"PUT", server.url(QStringLiteral("/up")), {{"Content-Type", "application/octet-stream"}},
                                         HTTPBody::file(path)});
    ASSERT_TRUE(r);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "PUT");
    EXPECT_EQ(server.requests()[0].header("Content-Length"), QByteArray::number(bytes.size()));
    EXPECT_EQ(server.requests()[0].body, bytes);

    // A file that is gone is a failure of the request, not a crash or an empty upload.
    const HTTPResult missing = run(HTTPRequest{"PUT", server.url(QStringLiteral("/up")), {}, HTTPBody::file(dir.filePath(QStringLiteral("gone")))});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().as<APIError::Network>());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HTTPTest, RedirectsKeepCredentialsWithTheirOrigin)
{
    LoopbackServer other;
    ASSERT_TRUE(other.listen());
    other.setHandler([](const FakeRequest &) { return FakeResponse::json(200, "{}"); });
    server.setHandler([&](const FakeRequest &req) {
        if (req.path() == QLatin1String("/same"))
            return FakeResponse{307, {{"Location", "/final"}}, {}};
        if (req.path() == QLatin1String("/final"))
            return FakeResponse::json(200, "{}");
        if (req.path() == QLatin1String("/see-other"))
            return FakeResponse{303, {{"Location", other.url(QStringLiteral("/result")).toEncoded()}}, {}};
        return FakeResponse{307, {{"Location", other.url(QStringLiteral("/elsewhere")).toEncoded()}}, {}};
    });
    const HTTPHeaders secret{{"Authorization", "Bearer sekrit"},
                             {"X-Amz-Date", "20240101T000000Z"},
                             {"x-amz-content-sha256", "abc"},
                             {"Content-Type", "application/json"}};

    ASSERT_TRUE(run(HTTPRequest{"POST", server.url(QStringLiteral("/same")), secret, HTTPBody::data("{\"a\":1}")}));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer sekrit");
    EXPECT_EQ(server.requests()[1].method, "POST");
    EXPECT_EQ(server.requests()[1].body, "{\"a\":1}");

    ASSERT_TRUE(run(HTTPRequest{"POST", server.url(QStringLiteral("/away")), secret, HTTPBody::data("{\"a\":2}")}));
    ASSERT_EQ(other.requests().size(), 1);
    const FakeRequest &moved = other.requests()[0];
    EXPECT_FALSE(moved.hasHeader("Authorization"));
    EXPECT_FALSE(moved.hasHeader("X-Amz-Date"));
    EXPECT_FALSE(moved.hasHeader("x-amz-content-sha256"));
    EXPECT_EQ(moved.method, "POST"); // 307 keeps the method and the body
    EXPECT_EQ(moved.body, "{\"a\":2}");

    ASSERT_TRUE(run(HTTPRequest{"POST", server.url(QStringLiteral("/see-other")), secret, HTTPBody::data("x")}));
    ASSERT_EQ(other.requests().size(), 2);
    EXPECT_EQ(other.requests()[1].method, "GET");
    EXPECT_EQ(other.requests()[1].bodySize, 0);
    EXPECT_FALSE(other.requests()[1].hasHeader("Authorization"));
}

TEST_F(HTTPTest, TransportFailuresTimeOutsAndCancelsSayWhatTheyAre)
{
    // Nothing listens on a port that was just released.
    quint16 closedPort = 0;
    {
        LoopbackServer gone;
        ASSERT_TRUE(gone.listen());
        closedPort = gone.port();
    }
    const HTTPResult refused = run(get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort))));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().as<APIError::Network>());

    server.setHandler([](const FakeRequest &) {
        FakeResponse r;
        r.hang = true;
        return r;
    });
    const HTTP impatient(&network, std::chrono::milliseconds(150));
    const HTTPResult timedOut = run(get(server.url(QStringLiteral("/slow"))), impatient);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), APIError::network(QStringLiteral("The request timed out.")));

    QObject context;
    HTTPCall *call = http.start(get(server.url(QStringLiteral("/slow"))), &context);
    bool finished = false;
    QObject::connect(call, &HTTPCall::finished, &context, [&] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() >= 2; }));
    call->abort();
    EXPECT_FALSE(finished); // reported from the event loop, not from inside abort()
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_EQ(call->result().error(), APIError::cancelled());
}

TEST(HTTPFormTest, FormEncodingKeepsLettersAndEncodesTheRest)
{
    const QStringList fields = HTTP::formEncode({{QStringLiteral("v"), QStringLiteral("caf\u00e9 a&b=c+d/e:f~g")}});
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields[0], QStringLiteral("v=caf\u00e9%20a%26b%3Dc%2Bd%2Fe%3Af~g"));
    EXPECT_EQ(HTTP::formEncode({{QStringLiteral("e"), QStringLiteral("\U0001F600")}})[0], QStringLiteral("e=%F0%9F%98%80"));
}

} // namespace
