// Compressing a 200 MB folder of mixed files through FileOperations::compress against running
// `zip -r` on it directly, and staging ten items for an upload. Prints the figures; the data is
// made in a temporary folder at run time.
#include "actions/FileOperations.h"
#include "storage/AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pondry;

namespace {

// Counted in binary: 1,048,576 bytes. The sizes below and the printed figure both use it.
constexpr qint64 MB = 1024 * 1024;

// Makes the parent folders as needed. A short write counts as a failure and ends the run, since
// figures from incomplete data would mean nothing.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QByteArray randomBytes(QRandomGenerator &rng, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    // fillRange counts 32-bit words, so the size must be a multiple of 4 or the last bytes stay
    // uninitialized. The sizes used here fit: 25 * 1024 bytes are 6400 words.
    rng.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

QByteArray textBytes(QRandomGenerator &rng, qint64 size)
{
    static const char *words[] = {"shelf ", "pondry ", "archive ", "folder ", "quick ", "action ",
                                  "screenshot ", "upload ", "link ", "item\n", "the ", "of "};
    QByteArray out;
    out.reserve(size);
    // The last word may run past the size, and truncate() then cuts the text to the exact length.
    while (out.size() < size)
        out += words[rng.bounded(int(std::size(words)))];
    out.truncate(size);
    return out;
}

// About 200 MB: incompressible media, compressible text, half-compressible data, many small files.
qint64 makeData(const QString &root)
{
    // The fixed seed gives the same bytes on each run, so that figures from different runs
    // compare. Reordering the steps below changes the data.
    QRandomGenerator rng(42);
    qint64 total = 0;
    auto add = [&](const QString &rel, const QByteArray &bytes) {
        writeFile(root + u'/' + rel, bytes);
        total += bytes.size();
    };
    // The four groups add up to 60 MB of media, 60 MB of text, 40 MB of half-random data and about
    // 39 MB of small files, so roughly 199 MB in all.
    for (int i = 0; i < 6; ++i)
        add(QStringLiteral("Media/clip %1.mov").arg(i), randomBytes(rng, 10 * MB));
    for (int i = 0; i < 30; ++i)
        add(QStringLiteral("Docs/chapter %1.txt").arg(i), textBytes(rng, 2 * MB));
    for (int i = 0; i < 10; ++i) {
        // The first half is random and hardly shrinks, the second half is zeros and shrinks to
        // almost nothing.
        QByteArray mixed = randomBytes(rng, 2 * MB) + QByteArray(2 * MB, '\0');
        add(QStringLiteral("Data/table %1.bin").arg(i), mixed);
    }
    for (int i = 0; i < 1600; ++i) {
        const QByteArray bytes = (i % 2) ? textBytes(rng, 25 * 1024) : randomBytes(rng, 25 * 1024);
        // Integer division puts 100 files in each folder: file 0 goes to Small/0 and file 1599 to
        // Small/15.
        add(QStringLiteral("Small/%1/file %2.dat").arg(i / 100).arg(i), bytes);
    }
    return total;
}

// Sorts its own copy, so the caller's list keeps its order. Needs at least one value; five give
// the one at index 2, and an even count gives the upper of the middle two.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeDirectZip(const QString &parent, const QString &name, const QString &out)
{
    // zip adds to an archive that already exists, so the old one has to go for each round to do
    // the full work. This happens before the clock starts.
    QFile::remove(out);
    QElapsedTimer t;
    t.start();
    QProcess zip;
    // Running in the parent with a relative name makes the entries start at "Mixed/" rather than
    // carry the whole temporary path.
    zip.setWorkingDirectory(parent);
    zip.start(QStandardPaths::findExecutable(QStringLiteral("zip")), {"-q", "-r", out, name});
    // -1 lifts the default limit of 30 seconds, which a slow machine could exceed.
    zip.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (zip.exitCode() != 0) {
        std::fprintf(stderr, "zip failed: %s\n", zip.readAllStandardError().constData());
        std::exit(1);
    }
    return ms;
}

double timeCompress(const QString &item, const QString &outFolder, const AppFolders &folders)
{
    // Clears the earlier archive outside the timed part, so each round starts from the same state.
    QDir(outFolder).removeRecursively();
    QElapsedTimer t;
    t.start();
    // result() blocks until the work is done, so the time also covers handing the job over and
    // waiting for it, as a caller would see it.
    const auto archive = FileOperations::compress({item}, outFolder, folders).result();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!archive) {
        std::fprintf(stderr, "compress failed: %s\n", qPrintable(archive.error().errorDescription()));
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    // Puts the app's data folder inside the temporary one, apart from the user's own.
    const AppFolders folders(work.filePath(QStringLiteral("data")));
    const QString source = work.filePath(QStringLiteral("src/Mixed"));
    const qint64 bytes = makeData(source);
    std::printf("data: %.1f MB in %s\n", double(bytes) / MB, qPrintable(source));

    const QString parent = work.filePath(QStringLiteral("src"));
    const QString direct = work.filePath(QStringLiteral("direct.zip"));
    const QString outFolder = work.filePath(QStringLiteral("out"));
    timeDirectZip(parent, QStringLiteral("Mixed"), direct); // warm the page cache

    // The machine may be busy with other work: alternate the two, and compare the best and the
    // median of several rounds.
    constexpr int rounds = 5;
    std::vector<double> zipTimes, compressTimes;
    for (int round = 0; round < rounds; ++round) {
        // Zip leads in rounds 0, 2 and 4, compress in 1 and 3, so neither one regularly gains from
        // what the other left in the cache.
        if (round % 2 == 0) {
            zipTimes.push_back(timeDirectZip(parent, QStringLiteral("Mixed"), direct));
            compressTimes.push_back(timeCompress(source, outFolder, folders));
        } else {
            compressTimes.push_back(timeCompress(source, outFolder, folders));
            zipTimes.push_back(timeDirectZip(parent, QStringLiteral("Mixed"), direct));
        }
    }
    const double zipBest = *std::min_element(zipTimes.begin(), zipTimes.end());
    const double compressBest = *std::min_element(compressTimes.begin(), compressTimes.end());
    std::printf("zip -r directly:          best %6.0f ms, median %6.0f ms (%d rounds)\n", zipBest,
                median(zipTimes), rounds);
    std::printf("FileOperations::compress: best %6.0f ms, median %6.0f ms\n", compressBest,
                median(compressTimes));
    // Overhead is the ratio less one: 4100 ms against 4000 ms prints as +2.5 %. Negative means
    // that compress was faster.
    std::printf("overhead:                 best %+5.1f %%, median %+5.1f %% (target: within 5 %%)\n",
                (compressBest / zipBest - 1.0) * 100.0,
                (median(compressTimes) / median(zipTimes) - 1.0) * 100.0);

    // Ten items from different folders, as an upload of a selection sends them.
    QStringList items;
    for (int i = 0; i < 10; ++i) {
        const QString file = work.filePath(QStringLiteral("pick/%1/item %2.dat").arg(i).arg(i));
        // The global generator is seeded afresh by the system, so unlike the folder above these
        // texts differ from run to run; their sizes do not.
        writeFile(file, textBytes(*QRandomGenerator::global(), 2 * MB));
        items.append(file);
    }
    std::vector<double> stageTimes;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        // Each round writes to a folder of its own, staged/0 to staged/4, so no earlier archive is
        // in the way. This times the packing alone, without the scratch folder that StagedUpload
        // makes around it.
        const auto staged =
            FileOperations::compress(items, work.filePath(QStringLiteral("staged/%1").arg(round)), folders).result();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!staged) {
            std::fprintf(stderr, "staging failed: %s\n", qPrintable(staged.error().errorDescription()));
            return 1;
        }
        stageTimes.push_back(ms);
    }
    std::printf("staging ten 2 MB items:   %8.0f ms (median of 5)\n", median(stageTimes));
    return 0;
}
