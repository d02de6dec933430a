// Uploads a 1 GiB file to the loopback Dropbox fake and prints the throughput, the growth of
// resident memory while it runs (target: under 64 MiB), and the throughput of curl sending the
// same file to the same server (target: ours at least 0.8 of it).
//
//   bench_dropbox_upload [size-in-MiB] [rounds]
//
// The server runs in a child process (this program with --serve) so that its buffers do not
// count against the upload's memory. The file holds real bytes (a sparse one would make the
// first reader pay for zeroing the page cache) and each figure is the best of a few rounds,
// ours then curl's, as the figures of a shared machine wander.
#include "PondryServices/DropboxService.h"
#include "PondryServices/TokenStore.h"
#include "support/fakes/FakeDropbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace pondry;

namespace {

// Both processes run this same program, so the token the child grants is the one the parent stores
// and passes to curl.
const QString token = QStringLiteral("bench-token");

// Finds the first line of the process status that starts with the given name and turns its kB
// figure into bytes: "VmRSS:   20480 kB" gives 20480 * 1024 = 20971520. The name must include the
// colon, as what follows it is parsed as the number. Returns -1 when the file cannot be opened or
// has no such line.
qint64 statusField(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

int serve()
{
    test::LoopbackServer server;
    server.setHashBodies(false);
    server.setBodyLimit(1024 * 1024); // JSON requests are read; uploads only counted
    test::FakeDropbox fake(server);
    fake.oauth().grant(token);
    if (!server.listen())
        return 1;
    // This line tells the parent both that the server is listening and on which port, so it comes
    // after listen(). Standard output is a pipe here and therefore buffered: without the flush the
    // number would stay in this process and the parent would give up after 10 s.
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// 1 GiB in 2000 ms gives 1024 / 2 = 512 MiB/s. A time of 0 ms gives 0 instead of a division by
// zero.
double mibPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? (bytes / 1048576.0) / (ms / 1000.0) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The child has to branch off before the set-up below, or it would write a file of its own and
    // start yet another server.
    if (app.arguments().contains(QStringLiteral("--serve")))
        return serve();

    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    // At least one round always runs, so the starting values of the best times below are always
    // replaced.
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    {
        QFile f(path);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The product is unsigned and wraps at 32 bits, and its top byte is kept: index 1 gives
        // 0x9E, index 2 gives 0x3C. This fills the block with varied bytes at little cost.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 2654435761u) >> 24);
        bool ok = f.open(QIODevice::WriteOnly);
        for (qint64 written = 0; ok && written < size; written += block.size()) {
            // Stamps the block's number into its first byte, so that neighbouring blocks differ:
            // the one at 3 MiB starts with 3. The number wraps after 256 blocks.
            block[0] = char(written >> 20);
            ok = f.write(block.constData(), std::min<qint64>(block.size(), size - written)) >= 0;
        }
        // QFile buffers writes, so a full disk may show only at the flush. Checking it here stops
        // the run before a short file is measured.
        if (!ok || !f.flush()) {
            std::fprintf(stderr, "cannot make the %lld MiB file\n", static_cast<long long>(mib));
            return 1;
        }
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(10000))
        return 1;
    const int port = server.readLine().trimmed().toInt();
    const QUrl root(QStringLiteral("http://127.0.0.1:%1").arg(port));

    auto endpoints = *ProviderEndpoints::forProvider(QStringLiteral("dropbox"), QLatin1String(test::FakeDropbox::clientID));
    // All three addresses must lead to the child, as the fake answers for each of them on its
    // single port.
    endpoints.api = endpoints.content = endpoints.token = root;
    auto tokens = std::make_shared<MemoryTokenStore>();
    tokens->save(OAuthTokens{token, std::nullopt, std::nullopt, std::nullopt}, QStringLiteral("dropbox"));
    QNetworkAccessManager network;
    auto service = std::make_shared<DropboxService>(endpoints, tokens, dir.filePath(QStringLiteral("scratch")),
                                                    HTTP(&network));
    ShareOptions options;
    options.expiration = ExpirationOption::never;

    // Warm the connection and the code paths with a small upload first.
    const QString small = dir.filePath(QStringLiteral("small.bin"));
    {
        QFile f(small);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4096, 'x'));
    }
    // Makes the asynchronous upload look like a plain call: it turns a local event loop until the
    // job finishes and returns the job's error, or nothing on success. The error is copied inside
    // the handler, so the job is not touched after the loop ends. The handler is connected after
    // upload() returns, so this relies on the job finishing later, from the event loop.
    const auto run = [&](const QString &file) {
        ShareJob *job = service->upload({file}, options);
        std::optional<ShareError> error;
        QEventLoop loop;
        QObject::connect(job, &ShareJob::finished, &loop, [&] {
            error = job->error();
            loop.quit();
        });
        loop.exec();
        return error;
    };
    if (const auto e = run(small)) {
        std::fprintf(stderr, "warm-up failed: %s\n", qPrintable(e->errorDescription()));
        return 1;
    }

    qint64 ours = std::numeric_limits<qint64>::max();
    qint64 theirs = std::numeric_limits<qint64>::max();
    qint64 growthBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        // The baseline is taken anew each round, so memory still held from the warm-up or an
        // earlier round is not counted as growth again.
        const qint64 baseline = statusField("VmRSS:");
        qint64 peak = baseline;
        QTimer sampler;
        // The sampler shares the thread with the upload and ticks only while the loop inside run()
        // turns.
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, statusField("VmRSS:")); });
        sampler.start(20);
        QElapsedTimer timer;
        timer.start();
        const auto error = run(path);
        const qint64 elapsed = timer.elapsed();
        sampler.stop();
        // One last reading covers growth since the latest tick, and an upload that ended before
        // the first 20 ms tick.
        peak = std::max(peak, statusField("VmRSS:"));
        if (error) {
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(error->errorDescription()));
            return 1;
        }
        ours = std::min(ours, elapsed);
        // Time keeps the best round but memory keeps the worst: growths of 10, 30 and 12 MiB
        // report 30.
        growthBytes = std::max(growthBytes, peak - baseline);

        QProcess curl;
        curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -T curl reads the file from disk as it sends and would use PUT, so -X sets the POST
        // that this upload path takes.
        const QStringList curlArgs{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                   QStringLiteral("-X"), QStringLiteral("POST"),
                                   QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
                                   QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                                   QStringLiteral("-H"), QStringLiteral(R"(Dropbox-API-Arg: {"path":"/Pondry/curl.bin","mode":"add","autorename":true})"),
                                   QStringLiteral("-T"), path,
                                   root.toString() + QStringLiteral("/2/files/upload")};
        timer.restart();
        curl.start(QStringLiteral("curl"), curlArgs);
        // This blocks the event loop for as long as curl runs. The transfer still proceeds because
        // the server lives in another process; a server on this thread could not answer.
        curl.waitForFinished(-1);
        const qint64 curlElapsed = timer.elapsed();
        if (curl.exitCode() != 0) {
            std::fprintf(stderr, "curl failed with exit %d\n", curl.exitCode());
            return 1;
        }
        theirs = std::min(theirs, curlElapsed);
        std::printf("round %d: pondry %lld ms, curl %lld ms\n", round + 1, static_cast<long long>(elapsed),
                    static_cast<long long>(curlElapsed));
    }
    // The child's event loop has nothing that ends it, so it is killed once the last round is
    // over.
    server.kill();
    server.waitForFinished();

    // Both rates use the same size, so the ratio below comes down to curl's best time over ours:
    // 1600 ms against 2000 ms gives 0.80, just on target.
    const double ourRate = mibPerSecond(size, ours);
    const double curlRate = mibPerSecond(size, theirs);
    const double growth = growthBytes / 1048576.0;
    std::printf("upload of %lld MiB to the Dropbox fake on loopback, best of %d\n", static_cast<long long>(mib), rounds);
    std::printf("  pondry: %8lld ms  %8.1f MiB/s\n", static_cast<long long>(ours), ourRate);
    std::printf("  curl:   %8lld ms  %8.1f MiB/s\n", static_cast<long long>(theirs), curlRate);
    std::printf("  ratio (pondry/curl): %.2f (target >= 0.80)\n", curlRate > 0 ? ourRate / curlRate : 0);
    std::printf("  peak resident growth: %.1f MiB (target < 64)\n", growth);
    return 0;
}
