/*
 * Runs moto_server as a child process and sets it up over plain HTTP for S3 tests. start() must
 * succeed first, since it sets the endpoint that the other requests are built on; prepare() then
 * creates the user, key, policy and bucket in turn and stops at the first step that fails.
 * Requests go through send(), which blocks in a local event loop until the reply has finished.
 */
#include "support/MotoServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

namespace pondry::test {

namespace {

// Before signatures are checked moto routes by the service named in the credential scope, so
// set-up requests carry a placeholder Authorization header for the service they address.
QByteArray placeholderAuthorization(const QByteArray &service)
{
    return "AWS4-HMAC-SHA256 Credential=setup/20250101/us-east-1/" + service
           + "/aws4_request, SignedHeaders=host, Signature=0";
}

// Returns the text between the first `open` and the first `close` after it, or an empty string
// when either is missing: "<A>x</A>" with "<A>" and "</A>" gives "x".
QString between(const QByteArray &text, const QByteArray &open, const QByteArray &close)
{
    const int a = text.indexOf(open);
    const int b = text.indexOf(close, a + open.size());
    if (a < 0 || b < 0)
        return {};
    return QString::fromUtf8(text.mid(a + open.size(), b - a - open.size()));
}

} // namespace

QByteArray MotoServer::Reply::header(const QByteArray &name) const
{
    // HTTP header names ignore case. The first match wins, and a missing header looks the same as
    // an empty one.
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

MotoServer::~MotoServer()
{
    // Asks moto to end and gives it five seconds before killing it, so that no server outlives the
    // test.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString MotoServer::executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("moto_server"));
}

bool MotoServer::start(QString *error)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        *error = QStringLiteral("no free port");
        return false;
    }
    // Listening on port 0 makes the system pick a free port. The probe has to close before moto
    // can bind that number itself.
    const quint16 port = probe.serverPort();
    probe.close();

    // Both output channels are read as one, so the line waited for below is found whichever
    // channel it is written to.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(executable(), {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                   QString::number(port)});
    if (!m_process.waitForStarted(10000)) {
        *error = m_process.errorString();
        return false;
    }
    // moto says where it listens once it does.
    QByteArray output;
    const bool ready = QTest::qWaitFor(
        [&] {
            output += m_process.readAll();
            // An exit also ends the wait, so a server that dies at once is reported with its
            // output instead of after the full 30 seconds.
            return output.contains("Running on") || m_process.state() == QProcess::NotRunning;
        },
        30000);
    if (!ready || m_process.state() == QProcess::NotRunning) {
        *error = QStringLiteral("moto_server did not start: ") + QString::fromUtf8(output);
        return false;
    }
    m_endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    return true;
}

MotoServer::Reply MotoServer::send(const QByteArray &method, const QUrl &url,
                                   const QList<std::pair<QByteArray, QByteArray>> &headers,
                                   const QByteArray &body) const
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    // The finished signal is delivered from the event loop, so connecting after the request was
    // sent does not miss it.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // Status 0 means that no HTTP response came. An HTTP error such as 404 leaves `error` empty
    // and shows in `status` and `body`.
    if (out.status == 0)
        out.error = reply->errorString();
    reply->deleteLater();
    return out;
}

MotoServer::Reply MotoServer::iam(const QByteArray &form) const
{
    return send("POST", m_endpoint,
                {{"Authorization", placeholderAuthorization("iam")},
                 {"Content-Type", "application/x-www-form-urlencoded"}},
                form + "&Version=2010-05-08");
}

bool MotoServer::prepare(const QString &bucket, QString *error)
{
    // Always returns false, so a step can report its failure and leave in one statement. At most
    // 400 bytes of the body go into the message.
    const auto fail = [&](const char *step, const Reply &reply) {
        *error = QString::fromLatin1(step) + QStringLiteral(" failed: %1 %2 %3")
                                                 .arg(reply.status)
                                                 .arg(reply.error, QString::fromUtf8(reply.body.left(400)));
        return false;
    };

    Reply reply = iam("Action=CreateUser&UserName=pondry");
    if (reply.status != 200)
        return fail("CreateUser", reply);
    reply = iam("Action=CreateAccessKey&UserName=pondry");
    if (reply.status != 200)
        return fail("CreateAccessKey", reply);
    m_accessKey = between(reply.body, "<AccessKeyId>", "</AccessKeyId>");
    m_secretKey = between(reply.body, "<SecretAccessKey>", "</SecretAccessKey>");
    if (m_accessKey.isEmpty() || m_secretKey.isEmpty())
        return fail("reading the access key", reply);
    const QByteArray policy =
        R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:*","Resource":"*"}]})";
    // The policy is JSON inside a form body, so it is percent-encoded to keep its punctuation from
    // being read as form syntax.
    reply = iam("Action=PutUserPolicy&UserName=pondry&PolicyName=s3&PolicyDocument=" + policy.toPercentEncoding());
    if (reply.status != 200)
        return fail("PutUserPolicy", reply);

    QUrl bucketURL = m_endpoint;
    bucketURL.setPath(QLatin1Char('/') + bucket);
    reply = send("PUT", bucketURL, {{"Authorization", placeholderAuthorization("s3")}});
    if (reply.status != 200)
        return fail("CreateBucket", reply);

    // Comes last because the steps above carry a placeholder signature, which would be refused
    // once signatures are checked.
    if (!setSignatureChecks(true)) {
        *error = QStringLiteral("switching signature checks on failed");
        return false;
    }
    return true;
}

bool MotoServer::setSignatureChecks(bool on) const
{
    QUrl reset = m_endpoint;
    reset.setPath(QStringLiteral("/moto-api/reset-auth"));
    // Posts "0" to switch the checks on and "inf" to switch them off. A transport failure has
    // status 0 and so returns false too.
    return send("POST", reset, {{"Content-Type", "text/plain"}}, on ? "0" : "inf").status == 200;
}

} // namespace pondry::test
