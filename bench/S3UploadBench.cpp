// Uploads one large file to a loopback S3-compatible server through S3Service and prints the
// throughput and how much the resident memory grew at its peak; then sends the same file to the
// same server with `curl -T` for comparison. Exits 0 when both targets hold: growth under 64 MiB
// and at least 0.8 of curl's throughput.
//
//   bench_s3_upload [--size-mib N] [--server moto|fake] [--rounds N]
//
// The server is moto_server when it is installed (its signature checks stay off, so curl can
// send unsigned), else the strict fake in a child process of its own, whose bodies go to disk
// and which takes curl's own Signature V4 (--aws-sigv4). Either way the server runs in another
// process, so its memory and CPU do not count as ours.
#include "PondryServices/HTTP.h"
#include "PondryServices/S3Service.h"
#include "support/FakeS3Server.h"
#include "support/MotoServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using namespace pondry;
using pondry::test::FakeS3Server;
using pondry::test::MotoServer;

namespace {

const QString accessKey = QStringLiteral("AKIAPONDRYBENCH00001");
const QString secretKey = QStringLiteral("pondry-bench-secret-key-0000000000000000");
const QString bucket = QStringLiteral("bench");

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets VmHWM start again from the current resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool makeFile(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 24);
    for (qint64 written = 0; written < bytes; written += block.size()) {
        block[0] = char(written >> 20);
        if (f.write(block.constData(), std::min<qint64>(block.size(), bytes - written)) < 0)
            return false;
    }
    return f.flush();
}

int serveFake(const QString &folder)
{
    FakeS3Server server(accessKey, secretKey, QStringLiteral("us-east-1"));
    server.storeBodiesIn(folder);
    server.addBucket(bucket);
    if (!server.listen())
        return 1;
    std::printf("%d\n", server.endpoint().port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

struct Server
{
    QUrl endpoint;
    std::unique_ptr<MotoServer> moto;
    std::unique_ptr<QProcess> fake;
    bool signedCurl = false;
};

std::optional<Server> startServer(const QString &kind, const QString &folder)
{
    Server s;
    if (kind == QLatin1String("moto")) {
        s.moto = std::make_unique<MotoServer>();
        QString error;
        if (!s.moto->start(&error)) {
            std::fprintf(stderr, "moto_server: %s\n", qPrintable(error));
            return std::nullopt;
        }
        s.endpoint = s.moto->endpoint();
        QUrl url = s.endpoint;
        url.setPath(u'/' + bucket);
        if (s.moto->send("PUT", url).status != 200) {
            std::fprintf(stderr, "moto_server: could not make the bucket\n");
            return std::nullopt;
        }
        return s;
    }
    s.fake = std::make_unique<QProcess>();
    s.fake->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-fake"), folder});
    if (!s.fake->waitForStarted() || !s.fake->waitForReadyRead(10000))
        return std::nullopt;
    s.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(s.fake->readLine().trimmed())));
    s.signedCurl = true;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--serve-fake"))
        return serveFake(args.value(2));

    qint64 sizeMiB = 1024;
    int rounds = 3;
    QString kind = MotoServer::executable().isEmpty() ? QStringLiteral("fake") : QStringLiteral("moto");
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--size-mib"))
            sizeMiB = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--server"))
            kind = args[i + 1];
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
    }
    const qint64 size = sizeMiB << 20;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    if (!makeFile(path, size)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    QDir().mkpath(dir.filePath(QStringLiteral("bodies")));
    auto server = startServer(kind, dir.filePath(QStringLiteral("bodies")));
    if (!server)
        return 1;

    QNetworkAccessManager network;
    S3Config config = S3Config::defaults();
    config.endpoint = server->endpoint.toString();
    config.bucket = bucket;
    config.accessKey = accessKey;
    config.secretKey = secretKey;

    // No "Expect: 100-continue" round trip: our upload does not make one either.
    QStringList curlArgs{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                         QStringLiteral("%{http_code} %{time_total}"), QStringLiteral("-H"), QStringLiteral("Expect:"),
                         QStringLiteral("-T"), path};
    // curl signs without hashing the body, which S3 accepts when the request says so.
    if (server->signedCurl)
        curlArgs << QStringLiteral("-H") << QStringLiteral("x-amz-content-sha256: UNSIGNED-PAYLOAD")
                 << QStringLiteral("--aws-sigv4") << QStringLiteral("aws:amz:us-east-1:s3") << QStringLiteral("--user")
                 << accessKey + u':' + secretKey;

    // Rounds of ours then curl's, best of each: the figures of a shared machine wander.
    const auto run = [&](ShareJob *job) {
        std::optional<ShareError> error;
        std::optional<ShareRecord> record;
        QObject::connect(job, &ShareJob::finished, &app, [&] {
            error = job->error();
            record = job->record();
            app.quit();
        });
        app.exec();
        if (error)
            std::fprintf(stderr, "S3Service: %s\n", qPrintable(error->errorDescription()));
        return record;
    };
    double ours = 1e9;
    double theirs = 1e9;
    double growthMiB = 0;
    for (int round = 0; round < rounds; ++round) {
        auto service = std::make_shared<S3Service>(config, HTTP(&network), dir.filePath(QStringLiteral("scratch")));
        const qint64 before = statusKiB("VmRSS:");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        const std::optional<ShareRecord> record = run(service->upload({path}, ShareOptions{}));
        const double seconds = timer.nsecsElapsed() / 1e9;
        growthMiB = std::max(growthMiB, (statusKiB("VmHWM:") - before) / 1024.0);
        if (!record)
            return 1;
        ours = std::min(ours, seconds);
        run(service->deleteUpload(*record));

        // A fresh key each round: moto refuses an unsigned overwrite.
        QUrl target = server->endpoint;
        target.setPath(QStringLiteral("/%1/curl-upload-%2.bin").arg(bucket).arg(round));
        QProcess curl;
        curl.start(QStringLiteral("curl"), curlArgs + QStringList{target.toString()});
        curl.waitForFinished(-1);
        const QList<QByteArray> out = curl.readAllStandardOutput().split(' ');
        if (out.value(0) != "200") {
            std::fprintf(stderr, "curl -T failed: %s\n", out.join(' ').constData());
            return 1;
        }
        theirs = std::min(theirs, out.value(1).toDouble());
        std::printf("round %d: ours %.2f s, curl %.2f s\n", round + 1, seconds, out.value(1).toDouble());
        for (const QString &body : QDir(dir.filePath(QStringLiteral("bodies"))).entryList(QDir::Files))
            QFile::remove(dir.filePath(QStringLiteral("bodies/")) + body);
    }

    const double mib = double(size) / (1 << 20);
    std::printf("server: %s, file: %.0f MiB, best of %d\n", qPrintable(kind), mib, rounds);
    std::printf("S3Service upload: %.2f s, %.1f MiB/s, peak resident growth %.1f MiB (target < 64)\n", ours, mib / ours,
                growthMiB);
    std::printf("curl -T:          %.2f s, %.1f MiB/s\n", theirs, mib / theirs);
    std::printf("ours / curl throughput: %.2f (target >= 0.80)\n", theirs / ours);
    if (server->fake) {
        server->fake->kill();
        server->fake->waitForFinished();
    }
    return growthMiB < 64 && theirs / ours >= 0.8 ? 0 : 2;
}
