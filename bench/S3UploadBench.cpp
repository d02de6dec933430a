// Uploads one large file through S3Service to loopback S3-compatible servers and prints the
// throughput, the processor time and how much our resident memory grew at its peak, beside
// `curl -T --aws-sigv4` sending the same file to the same server, in the same run.
//
//   bench_s3_upload [--size-mib N] [--rounds N] [--server fake|moto|both]
//
// The servers run in processes of their own, so their memory and CPU do not count as ours:
//   fake  the strict fake, bodies to disk; it checks every signature: our seed and chunk
//         signatures, and curl's header signature and payload hash.
//   moto  moto_server with its signature checks off (it holds whole bodies in memory).
//
// What is timed, the rounds alternating, medians:
//   ours, signed chunks   S3Service as it uploads: the file read once, every chunk hashed and
//                         signed on the way ("STREAMING-AWS4-HMAC-SHA256-PAYLOAD"), ahead of
//                         the sender on a thread of its own.
//   ours, whole PUT       S3Service against a fake that refuses chunks: the fallback, a SHA-256
//                         pass over the file, then a PUT whose signature covers that hash.
//                         (Fake only.)
//   curl, unsigned        `curl -T --aws-sigv4` with "UNSIGNED-PAYLOAD": what a user would
//                         compare with; the body is covered by no signature, nothing is hashed.
//   one SHA-256 pass      `openssl dgst -sha256` of the file: the processor time that signing
//                         every byte costs at least.
// Targets, against the fake: growth under 64 MiB, at least 0.9 of curl's throughput, and
// processor time within 1.5 times curl's plus one SHA-256 pass. Exits 0 when they hold. The
// machine may be shared: the ratios, taken in one run, are what counts.
#include "ProcessMemory.h"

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

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace pondry;
using namespace pondry::bench;
using pondry::test::FakeS3Server;
using pondry::test::MotoServer;

namespace {

const QString accessKey = QStringLiteral("AKIAPONDRYBENCH00001");
const QString secretKey = QStringLiteral("pondry-bench-secret-key-0000000000000000");
const QString bucket = QStringLiteral("bench");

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

int serveFake(const QString &folder, bool refuseChunks)
{
    FakeS3Server server(accessKey, secretKey, QStringLiteral("us-east-1"));
    server.storeBodiesIn(folder);
    server.addBucket(bucket);
    if (refuseChunks)
        server.refuseSignedChunks(501, "NotImplemented", "A header you provided implies functionality that is not implemented");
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

    ~Server()
    {
        if (fake) {
            fake->kill();
            fake->waitForFinished();
        }
    }
};

std::unique_ptr<Server> startFake(const QString &folder, bool refuseChunks)
{
    auto s = std::make_unique<Server>();
    s->fake = std::make_unique<QProcess>();
    QStringList args{QStringLiteral("--serve-fake"), folder};
    if (refuseChunks)
        args << QStringLiteral("--refuse-chunks");
    s->fake->start(QCoreApplication::applicationFilePath(), args);
    if (!s->fake->waitForStarted() || !s->fake->waitForReadyRead(10000))
        return nullptr;
    s->endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(s->fake->readLine().trimmed())));
    return s;
}

std::unique_ptr<Server> startMoto()
{
    auto s = std::make_unique<Server>();
    s->moto = std::make_unique<MotoServer>();
    QString error;
    if (!s->moto->start(&error)) {
        std::fprintf(stderr, "moto_server: %s\n", qPrintable(error));
        return nullptr;
    }
    s->endpoint = s->moto->endpoint();
    QUrl url = s->endpoint;
    url.setPath(u'/' + bucket);
    if (s->moto->send("PUT", url).status != 200) {
        std::fprintf(stderr, "moto_server: could not make the bucket\n");
        return nullptr;
    }
    return s;
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall and processor seconds of one run.
struct Run
{
    double seconds = 0;
    double cpu = 0;
};

struct Medians
{
    std::vector<double> seconds, cpu;
    double growthMiB = 0;
    bool failed = false;
    void take(const std::optional<Run> &run)
    {
        if (!run) {
            failed = true;
            return;
        }
        seconds.push_back(run->seconds);
        cpu.push_back(run->cpu);
    }
    double wall() const { return median(seconds); }
    double processor() const { return median(cpu); }
};

class Bench
{
public:
    Bench(QCoreApplication &app, QString path, qint64 size, QString scratch)
        : m_app(app), m_path(std::move(path)), m_size(size), m_scratch(std::move(scratch))
    {}

    // One upload through S3Service; the object is deleted again.
    std::optional<Run> ours(const QUrl &endpoint, const QString &file, double *growthMiB = nullptr)
    {
        S3Config config = S3Config::defaults();
        config.endpoint = endpoint.toString();
        config.bucket = bucket;
        config.accessKey = accessKey;
        config.secretKey = secretKey;
        // moto answers only once it has decoded and stored the whole body, in Python: at a
        // gigabyte that outlasts the program's idle time-out, which is not what is measured.
        auto service = std::make_shared<S3Service>(config, HTTP(&m_network, std::chrono::minutes(10)), m_scratch);
        const qint64 before = statusKiB("VmRSS:");
        resetPeak();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        const std::optional<ShareRecord> record = run(service->upload({file}, ShareOptions{}));
        const Run measured{timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore};
        if (growthMiB)
            *growthMiB = std::max(*growthMiB, (statusKiB("VmHWM:") - before) / 1024.0);
        if (!record)
            return std::nullopt;
        run(service->deleteUpload(*record));
        return measured;
    }

    // One SHA-256 pass over the file with OpenSSL's, the one ours uses.
    std::optional<Run> sha256Pass()
    {
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        QProcess sum;
        sum.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), m_path});
        sum.waitForFinished(-1);
        if (sum.readAllStandardOutput().split(' ').value(0).size() != 64) {
            std::fprintf(stderr, "openssl dgst failed\n");
            return std::nullopt;
        }
        return Run{timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
    }

    // curl -T, signed with --aws-sigv4, the payload unsigned.
    std::optional<Run> curl(const Server &server, int round)
    {
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        const QByteArray payloadHash = "UNSIGNED-PAYLOAD";
        QUrl target = server.endpoint;
        target.setPath(QStringLiteral("/%1/curl-unsigned-%2.bin").arg(bucket).arg(round));
        // No "Expect: 100-continue" round trip: our upload does not make one either.
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}"), QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-H"),
                    QStringLiteral("x-amz-content-sha256: ") + QString::fromLatin1(payloadHash),
                    QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:us-east-1:s3"), QStringLiteral("--user"),
                    accessKey + u':' + secretKey, QStringLiteral("-T"), m_path, target.toString()});
        curl.waitForFinished(-1);
        const Run measured{timer.nsecsElapsed() / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
        const QByteArray status = curl.readAllStandardOutput();
        if (status != "200") {
            std::fprintf(stderr, "curl -T failed: %s\n", status.constData());
            return std::nullopt;
        }
        if (server.moto)
            server.moto->send("DELETE", target);
        return measured;
    }

private:
    std::optional<ShareRecord> run(ShareJob *job)
    {
        std::optional<ShareError> error;
        std::optional<ShareRecord> record;
        QObject::connect(job, &ShareJob::finished, &m_app, [&] {
            error = job->error();
            record = job->record();
            m_app.quit();
        });
        m_app.exec();
        if (error)
            std::fprintf(stderr, "S3Service: %s\n", qPrintable(error->errorDescription()));
        return record;
    }

    QCoreApplication &m_app;
    QString m_path;
    qint64 m_size;
    QString m_scratch;
    QNetworkAccessManager m_network;
};

void clearFolder(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::remove(QDir(folder).filePath(name));
}

void line(const char *what, const Medians &m, double mib, bool memory = false)
{
    if (m.failed) {
        std::printf("  %-40s failed\n", what);
        return;
    }
    std::printf("  %-40s %6.2f s  %7.1f MiB/s  CPU %5.2f s", what, m.wall(), mib / m.wall(), m.processor());
    if (memory)
        std::printf("  peak resident growth %.1f MiB", m.growthMiB);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--serve-fake"))
        return serveFake(args.value(2), args.value(3) == QLatin1String("--refuse-chunks"));

    qint64 sizeMiB = 1024;
    int rounds = 5;
    QString kind = QStringLiteral("both");
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--size-mib"))
            sizeMiB = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--server"))
            kind = args[i + 1];
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
    }
    if (kind == QLatin1String("both") && MotoServer::executable().isEmpty()) {
        std::printf("moto_server is not installed: the strict fake only\n");
        kind = QStringLiteral("fake");
    }
    const qint64 size = sizeMiB << 20;
    const double mib = double(size) / (1 << 20);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    const QString small = dir.filePath(QStringLiteral("small.bin"));
    const QString bodies = dir.filePath(QStringLiteral("bodies"));
    if (!makeFile(path, size) || !makeFile(small, 1000) || !QDir().mkpath(bodies)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    Bench bench(app, path, size, dir.filePath(QStringLiteral("scratch")));
    bool met = true;

    for (const QString &server : {QStringLiteral("fake"), QStringLiteral("moto")}) {
        if (kind != QLatin1String("both") && kind != server)
            continue;
        const bool fake = server == QLatin1String("fake");
        const std::unique_ptr<Server> target = fake ? startFake(bodies, false) : startMoto();
        // The fallback: remembered after one refusal, as it is in the program.
        const std::unique_ptr<Server> refusing = fake ? startFake(bodies, true) : nullptr;
        if (!target || (fake && !refusing))
            return 1;
        if (refusing)
            bench.ours(refusing->endpoint, small);

        Medians chunks, whole, curlUnsigned, sha;
        for (int round = 0; round < rounds; ++round) {
            const auto record = [&](Medians &m, const std::optional<Run> &run) {
                m.take(run);
                clearFolder(bodies);
                return run.value_or(Run{});
            };
            // Alternating, so that whatever else the machine runs falls on each alike.
            const bool curlFirst = round % 2;
            Run c = curlFirst ? record(curlUnsigned, bench.curl(*target, round)) : Run{};
            const Run a = record(chunks, bench.ours(target->endpoint, path, &chunks.growthMiB));
            if (!curlFirst)
                c = record(curlUnsigned, bench.curl(*target, round));
            const Run b = refusing ? record(whole, bench.ours(refusing->endpoint, path, &whole.growthMiB)) : Run{};
            const Run h = record(sha, bench.sha256Pass());
            std::printf("%s round %d: chunks %.2f s (CPU %.2f), curl unsigned %.2f s (CPU %.2f), whole PUT %.2f s, "
                        "SHA-256 pass CPU %.2f s\n",
                        qPrintable(server), round + 1, a.seconds, a.cpu, c.seconds, c.cpu, b.seconds, h.cpu);
            std::fflush(stdout);
        }

        std::printf("%s, %.0f MiB, medians of %d:\n",
                    fake ? "strict fake (checks every signature, bodies to disk)" : "moto_server (signature checks off)",
                    mib, rounds);
        line("ours, signed chunks (file read once)", chunks, mib, true);
        if (refusing)
            line("ours, whole signed PUT (hash, then PUT)", whole, mib, true);
        line("curl -T --aws-sigv4, UNSIGNED-PAYLOAD", curlUnsigned, mib);
        line("one SHA-256 pass (openssl dgst)", sha, mib);
        if (chunks.failed || curlUnsigned.failed || sha.failed) {
            met = met && !fake;
            continue;
        }
        const double speed = curlUnsigned.wall() / chunks.wall();
        const double cpuBudget = 1.5 * curlUnsigned.processor() + sha.processor();
        std::printf("  ours / curl unsigned, throughput: %.2f%s\n", speed, fake ? " (target >= 0.90)" : "");
        std::printf("  ours' CPU %.2f s against 1.5 x curl's + one SHA-256 pass = %.2f s%s\n", chunks.processor(),
                    cpuBudget, fake ? " (target: within)" : "");
        if (refusing && !whole.failed)
            std::printf("  signed chunks / whole PUT:  %.2f\n", whole.wall() / chunks.wall());
        if (fake)
            met = met && chunks.growthMiB < 64 && speed >= 0.9 && chunks.processor() <= cpuBudget;
    }
    return met ? 0 : 2;
}
