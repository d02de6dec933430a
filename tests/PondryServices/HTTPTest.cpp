/*
 * Drives the HTTP client against servers on the loopback and checks what each exchange turns into:
 * a reply, or an APIError of the right kind and text. Most tests install a handler on the
 * fixture's server, send a request through run(), which spins the event loop until the callback
 * delivers, then compare the result with what the server recorded. Purpose-built socket servers
 * stand in where a handler is not enough: TLS, stalled uploads, and replies that break off. The
 * reply parser and the form encoder are tested directly, with no network.
 */
#include "PondryServices/HTTP.h"
#include "PondryServices/HTTPResponseReader.h"
#include "support/fakes/LoopbackServer.h"
#include "Wait.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;
using namespace pondry::test;

namespace {

// Gives each test its own network manager, client and listening server, so recorded requests and
// handlers never carry over from one test to the next.
class HTTPTest : public ::testing::Test
{
protected:
    // An ASSERT that fails in SetUp() keeps the test body from running, so the tests can use
    // server.url() without checking the port again.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Turns the asynchronous send() into a blocking call. The callback writes into this frame's
    // result, which is declared before context and so is destroyed after it.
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

    // Declared ahead of http, which keeps a pointer to it: members are destroyed in reverse order,
    // so the client goes first.
    QNetworkAccessManager network;
    HTTP http{&network};
    LoopbackServer server;
};

TEST_F(HTTPTest, UnsuccessfulRepliesBecomeTheRightError)
{
    // Longer than the 300 characters the 503 case expects back, so that case shows the message
    // being cut.
    const QByteArray longText(1000, 'x');
    // Each row pairs a reply with the one error it must become. In JSON, error_summary wins over
    // the .tag inside error, and a message wins over a code. A numeric code gives no text, so the
    // 401 row with code 401 falls back to "unauthorized", and the error nested under data is not
    // picked up. XML gives a storage error, with "Unknown" when there is no Code. HTML and empty
    // bodies fall back to the status wording, while plain text is trimmed and a JSON array is
    // quoted as it came.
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
        // The handler holds c by reference, which works because run() has its answer before the
        // loop moves on and the next pass installs a new handler.
        server.setHandler([&](const FakeRequest &) { return FakeResponse{c.status, {{"Content-Type", c.contentType}}, c.body}; });
        const HTTPResult r = run(get(server.url(QStringLiteral("/x"))));
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error(), c.expected) << c.status << " " << r.error().errorDescription().toStdString();
    }
}

TEST_F(HTTPTest, EmptySuccessIsFineButDoesNotDecodeAsJSON)
{
    // The same 204 answers both requests below, so the different outcomes come from send() and
    // sendJSON() and not from the server.
    server.setHandler([](const FakeRequest &) { return FakeResponse::empty(204); });
    const HTTPResult r = run(HTTPRequest{"DELETE", server.url(QStringLiteral("/item")), {}, {}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().status, 204);

    // The smallest type sendJSON() can decode: jsonFields() lists the members to fill, and an
    // empty body has no object to take id from.
    struct Reply
    {
        QString id;
        static auto jsonFields() { return std::tuple{json::field("id", &Reply::id)}; }
    };
    // Two layers: the optional says whether the callback has run, the Expected inside says whether
    // decoding worked. That is why the wait asks has_value() and the check after it looks at
    // *decoded.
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
    // 7 is odd, so the low byte of i * 7 runs through all 256 values before it repeats; i = 37
    // gives 259, stored as 3. The data thus holds NULs and line breaks, and a lost or shifted
    // piece shows up unless it is a multiple of 256 bytes.
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes QFile's buffer; without it the upload could find a shorter file than the
    // bytes it is compared with.
    f.close();

    server.setHandler([](const FakeRequest &) { return FakeResponse::json(200, "{}"); });
    QObject context;
    // start() is used in place of run() because the test needs the HTTPCall itself, to listen to
    // its progress and to read its result afterwards.
    HTTPCall *call = http.start(HTTPRequest{"PUT", server.url(QStringLiteral("/up")),
                                            {{"Content-Type", "application/octet-stream"}}, HTTPBody::file(path)},
                                &context);
    // Starting at -1 lets a first report of 0 pass the never-goes-back check, and makes the final
    // comparison fail if no progress is reported at all.
    std::pair<qint64, qint64> progress{-1, -1};
    QObject::connect(call, &HTTPCall::uploadProgress, &context, [&](qint64 sent, qint64 total) {
        EXPECT_GE(sent, progress.first);
        progress = {sent, total};
    });
    // The call is read after it has finished, so it has to outlive its own finish for as long as
    // context is there.
    ASSERT_TRUE(spinUntil([&] { return call->isFinished(); }));
    ASSERT_TRUE(call->result());
    // The last report must have reached the full 300000 bytes, for both the sent count and the
    // total.
    EXPECT_EQ(progress.first, bytes.size());
    EXPECT_EQ(progress.second, bytes.size());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "PUT");
    // The length is announced up front and counts the file's bytes alone, with no framing around
    // them.
    EXPECT_EQ(server.requests()[0].header("Content-Length"), QByteArray::number(bytes.size()));
    EXPECT_EQ(server.requests()[0].body, bytes);

    // A file that is gone is a failure of the request, not a crash or an empty upload.
    const HTTPResult missing = run(HTTPRequest{"PUT", server.url(QStringLiteral("/up")), {}, HTTPBody::file(dir.filePath(QStringLiteral("gone")))});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().as<APIError::File>());
    // Still the one request from the upload above: the missing file was noticed before anything
    // reached the server.
    EXPECT_EQ(server.requests().size(), 1);
}

// Uploads a file that exists and can be read, so the head is the only thing left to object to in
// each case.
TEST_F(HTTPTest, FileBodiesRefuseLineBreaksInTheHead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("payload");
    f.close();
    server.setHandler([](const FakeRequest &) { return FakeResponse::json(200, "{}"); });

    // Each row spoils one part of the head. A line break would end a field early and start
    // another, and a whole request line in the method would put a second request on the
    // connection. The NUL row passes its length of 3 explicitly, since a QByteArray made from the
    // bare literal would stop after "a".
    const struct
    {
        const char *name;
        QByteArray method;
        HTTPHeaders headers;
    } cases[] = {
        {"line break in a value", "PUT", {{"X-Meta", "a\r\nX-Evil: 1"}}},
        {"bare line feed in a value", "PUT", {{"X-Meta", "a\nX-Evil: 1"}}},
        {"NUL in a value", "PUT", {{"X-Meta", QByteArray("a\0b", 3)}}},
        {"colon in a name", "PUT", {{"X-Evil: 1\r\nX-Meta", "a"}}},
        {"space in a name", "PUT", {{"X Meta", "a"}}},
        {"empty name", "PUT", {{"", "a"}}},
        {"request line in the method", "PUT /other HTTP/1.1\r\nX-Evil: 1\r\n\r\nPUT", {}},
        {"empty method", "", {}},
    };
    for (const auto &c : cases) {
        // Names the row in any failure below; the assertions themselves read the same for all
        // rows.
        SCOPED_TRACE(c.name);
        const HTTPResult r = run(HTTPRequest{c.method, server.url(QStringLiteral("/up")), c.headers, HTTPBody::file(path)});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().as<APIError::Network>());
    }
    // Checked once after the loop, for all rows together: a refused head must not be sent even in
    // part as a request the server could read.
    EXPECT_TRUE(server.requests().isEmpty());
}

// A TLS server on the loopback with a certificate made for the test that names only
// "localhost"; it answers 200 once a whole request with a Content-Length body is in.
class TLSServer : public QTcpServer
{
public:
    // Listens on a port the system picks. A constructor cannot report failure, so the test asks
    // isListening() before it uses serverPort().
    explicit TLSServer(const QSslConfiguration &config) : m_config(config) { listen(QHostAddress::LocalHost); }

    // The decrypted bytes of everything the client sent. It stays empty when the client gives up
    // during the handshake, which the failing cases rely on.
    QByteArray received;

protected:
    // Overridden to wrap the raw descriptor in a QSslSocket, where QTcpServer would make a plain
    // QTcpSocket. The socket is not queued as a pending connection; it is handled here from start
    // to end.
    void incomingConnection(qintptr descriptor) override
    {
        // The server is the parent, so the socket is deleted with it, also when the descriptor is
        // not accepted and the function returns early.
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor))
            return;
        // The certificate and key have to be in place before startServerEncryption(), which begins
        // the handshake with them.
        socket->setSslConfiguration(m_config);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] {
            received += socket->readAll();
            // A request may arrive in several reads, so the whole buffer is searched again each
            // time. With the blank line found at 100, the reply waits for 111 bytes: 4 for the
            // line breaks and 7 for the body "payload".
            const qsizetype end = received.indexOf("\r\n\r\n");
            const qsizetype length = received.indexOf("Content-Length: 7\r\n");
            if (end >= 0 && length >= 0 && received.size() >= end + 4 + 7)
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
        });
        connect(socket, &QSslSocket::sslErrors, socket, [] {}); // the client's to judge, not ours
        socket->startServerEncryption();
    }

private:
    QSslConfiguration m_config;
};

TEST_F(HTTPTest, FileBodiesOverTLSCheckTheCertificateAndItsName)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    // The certificate is made afresh on each run, valid for one day and naming only DNS:localhost,
    // so no key has to be kept with the tests and none can expire there.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost")});
    // A machine without a usable openssl skips the test. waitForFinished() also returns false when
    // the program could not be started, so a missing tool ends up here too.
    if (!openssl.waitForFinished(20000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl could not make a test certificate";
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(certPath);
    QFile keyFile(keyPath);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    // The algorithm has to match the "ec" key requested above; QSslKey gives a null key for a
    // mismatch, which is caught below.
    const QSslKey key(&keyFile, QSsl::Ec);
    ASSERT_EQ(certs.size(), 1);
    ASSERT_FALSE(key.isNull());

    QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
    serverConfig.setLocalCertificate(certs[0]);
    serverConfig.setPrivateKey(key);
    // The server asks for no client certificate, leaving the client's check of the server as the
    // only verification under test.
    serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);

    const QString path = dir.filePath(QStringLiteral("data.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("payload");
    f.close();

    // Kept so that each pass starts from the same configuration and the process-wide default can
    // be put back afterwards.
    const QSslConfiguration systemDefault = QSslConfiguration::defaultConfiguration();
    const struct
    {
        const char *name;
        bool trusted;
        QString host;
        bool succeeds;
    } cases[] = {
        {"certificate nobody vouches for", false, QStringLiteral("localhost"), false},
        {"trusted certificate, right name", true, QStringLiteral("localhost"), true},
        {"trusted certificate, another name", true, QStringLiteral("127.0.0.1"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSslConfiguration client = systemDefault;
        if (c.trusted)
            client.addCaCertificate(certs[0]);
        // The request takes no TLS settings of its own, so the test certificate is added through
        // Qt's process-wide default, which must be set before the connection is made.
        QSslConfiguration::setDefaultConfiguration(client);
        TLSServer tls(serverConfig);
        ASSERT_TRUE(tls.isListening());
        QUrl url(QStringLiteral("https://%1:%2/up").arg(c.host).arg(tls.serverPort()));
        const HTTPResult r = run(HTTPRequest{"PUT", url, {{"Authorization", "Bearer sekrit"}}, HTTPBody::file(path)});
        // Put back ahead of the assertions below, because a failed ASSERT returns from the test at
        // once and would leave the changed default to later tests.
        QSslConfiguration::setDefaultConfiguration(systemDefault);
        if (c.succeeds) {
            ASSERT_TRUE(r) << r.error().errorDescription().toStdString();
            // Start and end are checked separately: the request line first, and the seven file
            // bytes straight after the blank line with nothing behind them.
            EXPECT_TRUE(tls.received.startsWith("PUT /up HTTP/1.1\r\n"));
            EXPECT_TRUE(tls.received.endsWith("\r\n\r\npayload"));
        } else {
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().as<APIError::Network>());
            EXPECT_TRUE(tls.received.isEmpty()); // not even the head, with its credentials
        }
    }
}

TEST_F(HTTPTest, RedirectsKeepCredentialsWithTheirOrigin)
{
    // A second server on the same address but another port, which is enough to make it a different
    // origin.
    LoopbackServer other;
    ASSERT_TRUE(other.listen());
    other.setHandler([](const FakeRequest &) { return FakeResponse::json(200, "{}"); });
    // Four routes: /same redirects within this server by a relative Location to /final, /see-other
    // sends a 303 to the other server, and any other path, here /away, sends a 307 there.
    server.setHandler([&](const FakeRequest &req) {
        if (req.path() == QLatin1String("/same"))
            return FakeResponse{307, {{"Location", "/final"}}, {}};
        if (req.path() == QLatin1String("/final"))
            return FakeResponse::json(200, "{}");
        if (req.path() == QLatin1String("/see-other"))
            return FakeResponse{303, {{"Location", other.url(QStringLiteral("/result")).toEncoded()}}, {}};
        return FakeResponse{307, {{"Location", other.url(QStringLiteral("/elsewhere")).toEncoded()}}, {}};
    });
    // The signing headers are spelled once in capitals and once in lower case, so leaving them
    // behind has to work for both spellings.
    const HTTPHeaders secret{{"Authorization", "Bearer sekrit"},
                             {"X-Amz-Date", "20240101T000000Z"},
                             {"x-amz-content-sha256", "abc"},
                             {"Content-Type", "application/json"}};

    // Small bodies and files take different ways out; the rules are the same for both.
    QTemporaryDir dir;
    const auto body = [&](const QByteArray &bytes, bool asFile) {
        if (!asFile)
            return HTTPBody::data(bytes);
        // The name is the content in hex, so "x" becomes "78": different bodies get different
        // files, and no quote or brace ends up in a path. The QFile closes as the lambda returns,
        // before the request is sent.
        const QString path = dir.filePath(QString::fromLatin1(bytes.toHex()));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return HTTPBody::file(path);
    };
    for (const bool asFile : {false, true}) {
        SCOPED_TRACE(asFile ? "file body" : "data body");
        // The checks below count and index the recorded requests, so the second pass must not see
        // those of the first.
        server.clearRequests();
        other.clearRequests();

        ASSERT_TRUE(run(HTTPRequest{"POST", server.url(QStringLiteral("/same")), secret, body("{\"a\":1}", asFile)}));
        // Two requests: the one to /same and the repeat to /final. Index 1 is therefore the
        // redirected one, which keeps method, body and credentials because the origin has not
        // changed.
        ASSERT_EQ(server.requests().size(), 2);
        EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer sekrit");
        EXPECT_EQ(server.requests()[1].method, "POST");
        EXPECT_EQ(server.requests()[1].body, "{\"a\":1}");

        // 307 keeps the method and the body, and a body may be a code, a verifier or a refresh
        // token: it never goes to another origin. The redirect is the answer.
        const HTTPResult away = run(HTTPRequest{"POST", server.url(QStringLiteral("/away")), secret, body("{\"a\":2}", asFile)});
        ASSERT_FALSE(away);
        EXPECT_EQ(away.error(), APIError::server(307, QStringLiteral("temporarily redirected")));
        EXPECT_TRUE(other.requests().isEmpty());

        // A 303 asks for a GET without a body, so there is nothing left to withhold and it may be
        // followed to the other origin, though without the Authorization header.
        ASSERT_TRUE(run(HTTPRequest{"POST", server.url(QStringLiteral("/see-other")), secret, body("x", asFile)}));
        ASSERT_EQ(other.requests().size(), 1);
        EXPECT_EQ(other.requests()[0].method, "GET");
        EXPECT_EQ(other.requests()[0].bodySize, 0);
        EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));
    }

    // Without a body a 307 elsewhere is followed, the credentials left behind.
    other.clearRequests();
    // /away again, but now with no body to protect; this is the one difference from the POST above
    // that was answered with the 307 itself.
    ASSERT_TRUE(run(HTTPRequest{"GET", server.url(QStringLiteral("/away")), secret, {}}));
    ASSERT_EQ(other.requests().size(), 1);
    const FakeRequest &moved = other.requests()[0];
    EXPECT_EQ(moved.method, "GET");
    EXPECT_FALSE(moved.hasHeader("Authorization"));
    EXPECT_FALSE(moved.hasHeader("X-Amz-Date"));
    EXPECT_FALSE(moved.hasHeader("x-amz-content-sha256"));
    // The Host header has to be made anew for the target; carried over, it would still name the
    // first server's port.
    EXPECT_EQ(moved.header("Host"), "127.0.0.1:" + QByteArray::number(other.port()));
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

    // Takes the request and never answers, which serves both the time-out and the cancel below.
    server.setHandler([](const FakeRequest &) {
        FakeResponse r;
        r.hang = true;
        return r;
    });
    // A client of its own with a 150 ms limit, sharing the network manager; the fixture's http
    // keeps its usual limit for the cancel test.
    const HTTP impatient(&network, std::chrono::milliseconds(150));
    const HTTPResult timedOut = run(get(server.url(QStringLiteral("/slow"))), impatient);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), APIError::network(QStringLiteral("The request timed out.")));

    QObject context;
    HTTPCall *call = http.start(get(server.url(QStringLiteral("/slow"))), &context);
    bool finished = false;
    QObject::connect(call, &HTTPCall::finished, &context, [&] { finished = true; });
    // The timed-out request was the first one recorded here, so a count of 2 means the new one has
    // arrived and abort() hits a request that is under way. The refused one went to another port
    // and is not counted.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() >= 2; }));
    call->abort();
    EXPECT_FALSE(finished); // reported from the event loop, not from inside abort()
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_EQ(call->result().error(), APIError::cancelled());
}

// A server that takes a connection and then reads nothing (the upload stalls once the socket
// buffers are full) until it is told to drain, or that refuses as soon as the head is in and
// drains the rest.
class StallingServer : public QObject
{
public:
    // stall reads nothing until drain() is called; refuse answers 413 at the first bytes and keeps
    // reading after that.
    enum class Mode { stall, refuse };
    explicit StallingServer(Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                // Leaves the bytes in the socket. Reading them would make room again and let the
                // upload go on.
                if (m_stalled)
                    return;
                received += socket->readAll().size();
                // readyRead fires many times during an upload, and the flag keeps the answer to
                // one. Reading continues so that received shows how much the client still sent.
                if (m_mode == Mode::refuse && !m_refused) {
                    m_refused = true;
                    const QByteArray body = R"({"error":"too_large_body"})";
                    socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                }
            });
            // With Qt holding at most one byte, the rest piles up in the system's buffers until
            // they are full and the client can write no more. A size of 0 would mean no limit.
            if (m_stalled)
                socket->setReadBufferSize(1); // stop taking bytes off the wire
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/up").arg(m_server.serverPort())); }

    // Takes in what is on the way: the close only shows behind it.
    void drain()
    {
        // Cleared first, so that later readyRead signals are read and counted. The direct
        // readAll() then takes what is already buffered, whose signal has been and gone. A client
        // must have connected before this is called, as socket is null until then.
        m_stalled = false;
        socket->setReadBufferSize(0);
        received += socket->readAll().size();
    }
    // False before the first connection as well, so waiting on it cannot succeed merely because
    // nobody has connected yet.
    bool closedByClient() { return socket && socket->state() == QAbstractSocket::UnconnectedState; }

    QTcpSocket *socket = nullptr;
    // Counts every byte read, head included, so a value below the file's size proves that the body
    // was not sent in full.
    qint64 received = 0;

private:
    Mode m_mode;
    // Takes its value from m_mode, which must stay declared above it: members are initialized in
    // the order of declaration.
    bool m_stalled = m_mode == Mode::stall;
    bool m_refused = false;
    QTcpServer m_server;
};

TEST_F(HTTPTest, LargeBodiesTimeOutStopAndEndEarlyMidBody)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    // 256 << 20 is 268435456 bytes.
    const qint64 size = qint64(256) << 20; // more than the socket buffers hold
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize() gives the file its length without the test having to build and write that much
        // data.
        ASSERT_TRUE(f.resize(size));
    }
    const auto upload = [&](const QUrl &url) { return HTTPRequest{"PUT", url, {}, HTTPBody::file(path)}; };

    {
        // Bytes stop moving part-way: the idle time-out ends it.
        StallingServer stalled(StallingServer::Mode::stall);
        const HTTP impatient(&network, std::chrono::milliseconds(150));
        const HTTPResult r = run(upload(stalled.url()), impatient);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), APIError::network(QStringLiteral("The request timed out.")));
        // drain() uses socket without a check, so the test first makes sure the server did get a
        // connection.
        ASSERT_TRUE(stalled.socket);
        stalled.drain();
        EXPECT_TRUE(spinUntil([&] { return stalled.closedByClient(); }));
        EXPECT_LT(stalled.received, size);
    }
    {
        // Cancelled once bytes moved: reported as cancelled, from the event loop, and the
        // connection is closed rather than left sending.
        StallingServer stalled(StallingServer::Mode::stall);
        QObject context;
        HTTPCall *call = http.start(upload(stalled.url()), &context);
        qint64 sent = 0;
        QObject::connect(call, &HTTPCall::uploadProgress, &context, [&](qint64 s, qint64) { sent = s; });
        // Waits for the first body bytes, so the cancel falls in the middle of the upload; the
        // check after it confirms that the end has not been reached.
        ASSERT_TRUE(spinUntil([&] { return sent > 0; }));
        EXPECT_LT(sent, size);
        call->abort();
        EXPECT_FALSE(call->isFinished());
        ASSERT_TRUE(spinUntil([&] { return call->isFinished(); }));
        EXPECT_EQ(call->result().error(), APIError::cancelled());
        stalled.drain();
        EXPECT_TRUE(spinUntil([&] { return stalled.closedByClient(); }));
        EXPECT_LT(stalled.received, size);
    }
    {
        // The file shrinks under the upload: the promised length can no longer be kept, so the
        // request fails and the connection is cut instead of ending the body early.
        QFile shrinking(path);
        StallingServer stalled(StallingServer::Mode::stall);
        QObject context;
        HTTPCall *call = http.start(upload(stalled.url()), &context);
        qint64 sent = 0;
        QObject::connect(call, &HTTPCall::uploadProgress, &context, [&](qint64 s, qint64) { sent = s; });
        ASSERT_TRUE(spinUntil([&] { return sent > 0; }));
        // The order matters: the upload is stuck while the file is cut to nothing, and only then
        // does drain() let it move. Draining first could let it read on from the full file.
        ASSERT_TRUE(shrinking.resize(0));
        stalled.drain();
        ASSERT_TRUE(spinUntil([&] { return call->isFinished(); }));
        ASSERT_FALSE(call->result());
        ASSERT_TRUE(call->result().error().as<APIError::File>());
        EXPECT_TRUE(call->result().error().errorDescription().startsWith(
            QStringLiteral("The file \u201cbig.bin\u201d couldn't be read: it ended ")))
            << call->result().error().errorDescription().toStdString();
        EXPECT_TRUE(spinUntil([&] { return stalled.closedByClient(); }));
        EXPECT_LT(stalled.received, size);
        // The next block uploads the same path and needs the full size back, or there would be no
        // unsent remainder to speak of.
        ASSERT_TRUE(shrinking.resize(size));
    }
    {
        // A refusal that comes before the body is all sent is the answer; the rest stays home.
        StallingServer refusing(StallingServer::Mode::refuse);
        // Uses the fixture's http without the short limit, so the error can only come from the 413
        // and not from an idle time-out.
        const HTTPResult r = run(upload(refusing.url()));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), APIError::server(413, QStringLiteral("too_large_body")));
        EXPECT_TRUE(spinUntil([&] { return refusing.closedByClient(); }));
        EXPECT_LT(refusing.received, size);
    }
}

// A file that cannot be read is the file's fault, not the network's.
TEST_F(HTTPTest, AFileThatCannotBeReadIsReportedAsSuch)
{
    server.setHandler([](const FakeRequest &) { return FakeResponse::json(200, "{}"); });
    QTemporaryDir dir;
    // The message is compared in full here: it carries the file's name without its directory, then
    // the system's reason.
    const HTTPResult missing = run(HTTPRequest{"PUT", server.url(QStringLiteral("/up")), {},
                                               HTTPBody::file(dir.filePath(QStringLiteral("gone.pdf")))});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), APIError::file(QStringLiteral("The file \u201cgone.pdf\u201d couldn't be read: No such file or directory.")));
    EXPECT_EQ(missing.error().errorDescription(), QStringLiteral("The file \u201cgone.pdf\u201d couldn't be read: No such file or directory."));

    // A directory exists but has no bytes to upload; it must give a File error too, and not pass
    // as an empty body.
    const HTTPResult folder = run(HTTPRequest{"PUT", server.url(QStringLiteral("/up")), {}, HTTPBody::file(dir.path())});
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().as<APIError::File>());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Answers every request with the same bytes and closes the connection.
class CannedServer : public QObject
{
public:
    // The reply is raw bytes, head and all, so a test can announce a length that does not match
    // what follows.
    explicit CannedServer(QByteArray reply) : m_reply(std::move(reply))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_seen += socket->readAll();
                // A request head may arrive in pieces, so the answer waits for the blank line that
                // ends it. m_seen is shared by all connections and never emptied, so an instance
                // suits a single request.
                if (!m_seen.contains("\r\n\r\n"))
                    return;
                socket->write(m_reply);
                // Closes only after the pending reply has been written out, so the client gets all
                // of it before it sees the end.
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/r").arg(m_server.serverPort())); }

private:
    QByteArray m_reply;
    QByteArray m_seen;
    QTcpServer m_server;
};

// Every reply is held whole, so every reply has the same cap; and one that ends before the
// length it announced is a failure, never a shorter success.
TEST_F(HTTPTest, RepliesAreCappedAndMustArriveWhole)
{
    const qint64 limit = HTTPResponseReader::bodyLimit;
    // One path gives exactly the limit and any other gives one byte more, which pins the boundary:
    // the limit itself is still accepted.
    server.setHandler([&](const FakeRequest &req) {
        return FakeResponse::text(200, QByteArray(req.path() == QLatin1String("/at-limit") ? limit : limit + 1, 'a'));
    });
    const HTTPResult atLimit = run(get(server.url(QStringLiteral("/at-limit"))));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit.value().body.size(), limit);
    // Once as a GET without a body and once as a POST with one, since the cap must hold for both
    // kinds of request.
    for (const HTTPBody &body : {HTTPBody(), HTTPBody::data("{}")}) {
        const HTTPResult over = run(HTTPRequest{body.kind() == HTTPBody::Kind::none ? "GET" : "POST",
                                                server.url(QStringLiteral("/over")), {}, body});
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error(), APIError::invalidResponse(QStringLiteral("The reply is too large.")));
    }

    // Announces 1 GiB but sends two bytes and closes. The expected error is about size and not
    // about a cut reply, so the announced length must be judged before the body has come in.
    CannedServer announcedTooMuch("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n{}");
    const HTTPResult tooMuch = run(get(announcedTooMuch.url()));
    ASSERT_FALSE(tooMuch);
    EXPECT_EQ(tooMuch.error(), APIError::invalidResponse(QStringLiteral("The reply is too large.")));

    // 100 bytes are announced and 10 arrive. Status and headers are fine, so only the missing
    // bytes can make this a failure.
    CannedServer cut("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"id\":\"par");
    const HTTPResult shortReply = run(get(cut.url()));
    ASSERT_FALSE(shortReply);
    EXPECT_TRUE(shortReply.error().as<APIError::Network>()) << shortReply.error().errorDescription().toStdString();

    // The counterpart to the cut reply: the same server closes in the same way, but the length is
    // right, so the close alone is not taken for an error.
    CannedServer whole("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    const HTTPResult complete = run(get(whole.url()));
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete.value().body, "{}");
}

TEST(HTTPResponseReaderTest, FramesRepliesHoweverTheBytesArrive)
{
    using State = HTTPResponseReader::State;
    // Status and body show how far the reader got. A head that is refused leaves status 0; a fault
    // in the chunks comes after the head, so the 200 stands and the data accepted so far is kept,
    // as with "ab" where the chunk overruns. The three rows past the limit each come to 16777217
    // bytes: as a length, as hex 1000001, and as 2 + FFFFFF (16777215).
    const struct
    {
        const char *name;
        QByteArray bytes;
        // The close completes a reply that has neither a length nor chunks. One that still owes
        // bytes stays in reading, as in "cut short", and that is how the reader's user can tell it
        // is incomplete.
        bool closes; // the server closes after the bytes
        // Tells the reader that the request was a HEAD: the reply may announce 10 bytes, yet none
        // follow and it is complete after the head.
        bool toHead;
        State expected;
        int status;
        QByteArray body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, false, State::complete, 200, "hello"},
        {"chunked with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n",
         false, false, State::complete, 200, "hello world"},
        {"interim reply and a stray blank line", "HTTP/1.1 100 Continue\r\n\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}",
         false, false, State::complete, 201, "{}"},
        {"runs to the close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nabc", true, false, State::complete, 200, "abc"},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, false, State::reading, 200, "abc"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, false, State::complete, 204, ""},
        {"reply to HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false, true, State::complete, 200, ""},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 1\n\nx", false, false, State::complete, 200, "x"},
        {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nab", false, false, State::complete, 200, "ab"},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, false, State::malformed, 0, ""},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false, false, State::malformed, 0, ""},
        {"field without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false, false, State::malformed, 0, ""},
        {"lengths disagree", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false, false,
         State::malformed, 0, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, State::malformed, 0, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false,
         State::malformed, 200, ""},
        {"chunk overruns", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false, false,
         State::malformed, 200, "ab"},
        {"endless head", "HTTP/1.1 200 OK\r\nX: " + QByteArray(70000, 'a'), false, false, State::malformed, 0, ""},
        {"length past the limit", "HTTP/1.1 500 Oops\r\nContent-Length: 16777217\r\n\r\nabc", false, false,
         State::tooLarge, 500, ""},
        {"chunk past the limit", "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n1000001\r\nabc", false,
         false, State::tooLarge, 500, ""},
        {"chunks adding up past the limit",
         "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nFFFFFF\r\n", false, false,
         State::tooLarge, 500, "ab"},
    };
    for (const auto &c : cases) {
        // Whole, and a byte at a time: the framing must not depend on where reads split.
        for (const qsizetype piece : {c.bytes.size(), qsizetype(1)}) {
            SCOPED_TRACE(std::string(c.name) + (piece == 1 ? " (byte by byte)" : ""));
            HTTPResponseReader reader(c.toHead);
            // Stops as soon as the reader leaves the reading state, since a reply that is complete
            // or refused takes no more bytes. The min() clips the last piece so that sliced()
            // stays within the data.
            for (qsizetype i = 0; i < c.bytes.size() && reader.state() == State::reading; i += piece)
                reader.feed(QByteArrayView(c.bytes).sliced(i, std::min(piece, c.bytes.size() - i)));
            if (c.closes)
                reader.closed();
            EXPECT_EQ(reader.state(), c.expected);
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(reader.body(), c.body);
        }
    }

    // A body that runs to the close stops being taken in at the limit too.
    HTTPResponseReader endless;
    endless.feed("HTTP/1.1 502 Bad Gateway\r\n\r\n");
    const QByteArray piece(1 << 20, 'x');
    // 17 pieces of 1 MiB make 17825792 bytes, enough to pass the limit, while the bound keeps the
    // loop finite should the reader never stop.
    for (int i = 0; i < 17 && endless.state() == State::reading; ++i)
        endless.feed(piece);
    EXPECT_EQ(endless.state(), State::tooLarge);
    EXPECT_LE(endless.body().size(), HTTPResponseReader::bodyLimit);
}

TEST(HTTPFormTest, FormEncodingKeepsLettersAndEncodesTheRest)
{
    // Each pair becomes one "name=value" string. The accented letter stays as it is and so does
    // the tilde, while a space becomes %20 and not a plus sign, and & = + / : are all escaped so
    // they cannot be read as separators.
    const QStringList fields = HTTP::formEncode({{QStringLiteral("v"), QStringLiteral("caf\u00e9 a&b=c+d/e:f~g")}});
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields[0], QStringLiteral("v=caf\u00e9%20a%26b%3Dc%2Bd%2Fe%3Af~g"));
    // An emoji is no letter, so it is encoded, as the four bytes of its UTF-8 form. A QString
    // holds it as two surrogates, which must be taken together; encoded one by one they would not
    // give these bytes.
    EXPECT_EQ(HTTP::formEncode({{QStringLiteral("e"), QStringLiteral("\U0001F600")}})[0], QStringLiteral("e=%F0%9F%98%80"));
}

} // namespace
