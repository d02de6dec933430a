/*
 * Sends files between paired links over the in-memory transport and checks what lands in the
 * receiver's inbox and what the sender is told. The fixture pairs a with b first, and b's receive
 * handler then appends each finished batch to one shared list. Ordinary sends go through a's link
 * and report into an Outcome. Input that a link would not produce itself comes from raw peers,
 * which write the batch message and the file names by hand. A batch is delivered once its
 * announced count is known and that many files are in, whichever comes first.
 */
#include "LinkFixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace pondry;
using namespace pondry::test;

namespace {

// One call of b's receive handler, with the paths in the order of their positions in the batch.
struct Delivery
{
    DirectLink::Peer from;
    QString title;
    QStringList paths;
};

// A file that cannot be opened reads as empty, so compare only with content that is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folders above the file and overwrites a file of the same name, so a test may reuse a
// name.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Needs the unzip tool. Its -Z1 mode prints one entry per line, with folders ending in a slash.
// The list is sorted because the order inside the archive is not part of the check, and it stays
// empty if the tool cannot run.
QStringList zipEntries(const QString &archive)
{
    QProcess unzip;
    unzip.start("unzip", {"-Z1", archive});
    unzip.waitForFinished();
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    entries.sort();
    return entries;
}

// Every file below the inbox, wherever it is.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden also makes the iterator enter .incoming, where unfinished batches lie. Without it,
    // leftovers there would go unseen.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

class TransferTest : public LinkTest
{
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on a connected
    // pair.
    void SetUp() override
    {
        a.start("Alpha");
        b.start("Bravo");
        ASSERT_EQ(pair(a, b), true);
        // Both ends are checked, since each side learns of the connection for itself.
        ASSERT_TRUE(waitFor([&] { return a.link.connected().contains(idB) && b.link.connected().contains(idA); }));
        b.link.setReceiveHandler([this](const DirectLink::Peer &from, const QString &title, const QStringList &paths) {
            delivered.append(Delivery{from, title, paths});
        });
    }

    // What the callbacks of one send have reported so far. An unset error means success only once
    // finished is true.
    struct Outcome
    {
        bool finished = false;
        std::optional<QString> error;
        QList<double> progress;
    };
    // Patience is the number of half-second waits the send may spend on a device that is not
    // connected. The sender is a pointer that falls back to a, because a default argument cannot
    // name a member of the object.
    std::shared_ptr<Outcome> send(const QStringList &paths, const QString &title, int patience = 0, Device *from = nullptr,
                                  const QString &to = idB)
    {
        // The callbacks hold their own share of the outcome, so it outlives a test that has
        // already dropped its copy.
        auto outcome = std::make_shared<Outcome>();
        (from ? from : &a)->link.send(paths, title, to, patience, [outcome](double f) { outcome->progress.append(f); },
                                      [outcome](std::optional<QString> error) {
                                          outcome->finished = true;
                                          outcome->error = error;
                                      });
        return outcome;
    }

    // A hand-driven device paired with b, for sending b whatever a hostile peer might.
    std::unique_ptr<RawPeer> pairedRaw(const char *certificate, const QString &id)
    {
        auto raw = std::make_unique<RawPeer>(bus, certificate);
        raw->advertise(id);
        b.link.setPairCode(DirectLink::PairCode{"765432", in(600s)});
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(raw->pair(b, "765432", id));
        EXPECT_TRUE(waitFor([&] { return b.link.connected().contains(id); }));
        return raw;
    }

    // Count and title may be left unset, as a peer may leave them out of its message.
    static LinkMessage batch(const QString &id, std::optional<qint64> count, std::optional<QString> title = std::nullopt)
    {
        LinkMessage message;
        message.t = "batch";
        message.batch = id;
        message.count = count;
        message.title = title;
        return message;
    }

    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = work.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    Device a{bus, clock, "cert-a", idA};
    Device b{bus, clock, "cert-b", idB};
    QTemporaryDir work;
    QList<Delivery> delivered;
};

TEST_F(TransferTest, FilesAndFoldersArriveByteForByteAsOneBatch)
{
    const QString notes = source("Notes.txt", "the notes\n");
    ::chmod(QFile::encodeName(notes).constData(), 0755);
    // Three whole chunks and 17 bytes, so the file crosses chunk borders and ends in a short
    // chunk.
    QByteArray big(3 * MemoryLinkTransport::chunkBytes + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    const QString large = source("Large.bin", big);
    source("Photos/a.jpg", "jpeg");
    source("Photos/sub/b.txt", "b");
    QFile::link("a.jpg", work.filePath("Photos/link.jpg"));
    // A temporary folder of this test's own: tests running beside it make and
    // remove work folders of theirs in the shared one.
    QTemporaryDir temporary;
    const QByteArray sharedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // Also runs when an ASSERT leaves the test early. A null value means the variable was not set,
    // which is restored as unset rather than as empty. The guard is declared after the temporary
    // folder, so the variable is put back before that folder is removed.
    const auto restore = qScopeGuard([&] {
        if (sharedTemporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", sharedTemporary);
    });

    const auto outcome = send({notes, work.filePath("Photos"), large}, "Holiday");
    ASSERT_TRUE(waitFor([&] { return outcome->finished && delivered.size() == 1; }));
    EXPECT_FALSE(outcome->error);
    // Each item counts as one third whatever its size, and the folder counts as a single item
    // because it travels as one archive.
    EXPECT_EQ(outcome->progress, (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));

    const Delivery &got = delivered.first();
    EXPECT_EQ(got.from.id, idA);
    EXPECT_EQ(got.title, "Holiday");
    ASSERT_EQ(got.paths.size(), 3);
    EXPECT_EQ(QFileInfo(got.paths[0]).fileName(), "Notes.txt");
    EXPECT_EQ(readAll(got.paths[0]), "the notes\n");
    EXPECT_EQ(QFileInfo(got.paths[1]).fileName(), "Photos.zip");
    EXPECT_EQ(zipEntries(got.paths[1]),
              (QStringList{"Photos/", "Photos/a.jpg", "Photos/link.jpg", "Photos/sub/", "Photos/sub/b.txt"}));
    EXPECT_EQ(readAll(got.paths[2]), big);
    for (const QString &path : got.paths) {
        EXPECT_TRUE(path.startsWith(b.inbox() + "/"));
        // Notes.txt was made executable and readable by everyone, so a clear mask shows that the
        // sender's mode is not carried over.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ExeOwner | QFile::ReadGroup | QFile::ReadOther),
                  QFileDevice::Permissions());
    }
    // The archive went with the send.
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Both folders would arrive as Photos.zip. The second gets a number, and the entries show that
// neither archive took the other's content.
TEST_F(TransferTest, TwoFoldersOfOneNameKeepTheirOwnArchives)
{
    source("x/Photos/one.txt", "1");
    source("y/Photos/two.txt", "2");
    const auto outcome = send({work.filePath("x/Photos"), work.filePath("y/Photos")}, "Two");
    ASSERT_TRUE(waitFor([&] { return outcome->finished && delivered.size() == 1; }));
    const QStringList paths = delivered.first().paths;
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(QFileInfo(paths[0]).fileName(), "Photos.zip");
    EXPECT_EQ(QFileInfo(paths[1]).fileName(), "Photos 2.zip");
    EXPECT_TRUE(zipEntries(paths[0]).contains("Photos/one.txt"));
    EXPECT_TRUE(zipEntries(paths[1]).contains("Photos/two.txt"));
}

// With a count of 0 the batch is complete as soon as it is announced; there is no file to report
// progress on.
TEST_F(TransferTest, AnEmptyListStillAnnouncesABatch)
{
    const auto outcome = send({}, "Nothing");
    ASSERT_TRUE(waitFor([&] { return outcome->finished && delivered.size() == 1; }));
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(outcome->progress.isEmpty());
    EXPECT_TRUE(delivered.first().paths.isEmpty());
    EXPECT_EQ(delivered.first().title, "Nothing");
}

TEST_F(TransferTest, AFailedFileEndsTheSendAfterTheOnesBeforeIt)
{
    const auto outcome = send({source("one.txt", "1"), work.filePath("missing.txt"), source("three.txt", "3")}, "T");
    ASSERT_TRUE(waitFor([&] { return outcome->finished; }));
    ASSERT_TRUE(outcome->error);
    // Only the first of three files is counted. Neither the missing one nor the one after it adds
    // to the progress.
    EXPECT_EQ(outcome->progress, QList<double>{1.0 / 3});
    // Anything still on its way gets the chance to arrive, so the empty list below means
    // something.
    settle();
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(TransferTest, PatienceWaitsOnlyForADeviceThatIsAround)
{
    // Not discovered at all: no wait, whatever the patience.
    const QString unknown = "F0000000-0000-4000-8000-000000000006";
    const auto absent = send({source("f.txt", "f")}, "T", 24, &a, unknown);
    // Checked without settling first: the refusal is reported before send() returns.
    ASSERT_TRUE(absent->finished);
    EXPECT_EQ(absent->error, DirectLink::description(DirectLink::DirectError::notNearby));

    // Around, but refusing every hello while its keyring is slow: the send keeps inviting for
    // its half-second waits and is sent as soon as the device proves itself.
    b.link.stop();
    // The loss has to be noticed before b starts again, or the checks that follow could be met by
    // the old connection.
    ASSERT_TRUE(waitFor([&] { return !a.link.connected().contains(idB); }));
    b.secrets.hold = true;
    b.start("Bravo");
    ASSERT_TRUE(waitFor([&] { return a.link.isDiscovered(idB); }));
    const auto waiting = send({source("g.txt", "g")}, "T", 24);
    // Three of the twelve seconds that 24 waits allow.
    for (int i = 0; i < 6; ++i) {
        clock.advance(500ms);
        settle();
    }
    EXPECT_FALSE(waiting->finished);
    b.secrets.release();
    // The 18 steps left of the 24, so the send has to succeed within its own patience.
    for (int i = 0; i < 18 && !waiting->finished; ++i) {
        clock.advance(500ms);
        settle();
    }
    ASSERT_TRUE(waitFor([&] { return waiting->finished; }));
    EXPECT_FALSE(waiting->error);

    // Patience 0 with the device connected sends at once; with patience 2 and a device that
    // never answers, the send gives up after the second wait.
    ASSERT_TRUE(waitFor([&] { return a.link.connected().contains(idB); }));
    const auto atOnce = send({source("h.txt", "h")}, "T", 0);
    ASSERT_TRUE(waitFor([&] { return atOnce->finished; }));
    EXPECT_FALSE(atOnce->error);
    b.link.stop();
    ASSERT_TRUE(waitFor([&] { return !a.link.connected().contains(idB); }));
    // Advertises b's id but answers nothing, so a sees the device and never gets a proof from it.
    RawPeer mute(bus, "cert-mute");
    mute.advertise(idB);
    ASSERT_TRUE(waitFor([&] { return a.link.isDiscovered(idB); }));
    const auto impatient = send({source("i.txt", "i")}, "T", 2);
    clock.advance(500ms);
    settle();
    // One wait of the two is used up; the next step uses the last.
    EXPECT_FALSE(impatient->finished);
    clock.advance(500ms);
    settle();
    ASSERT_TRUE(impatient->finished);
    EXPECT_EQ(impatient->error, DirectLink::description(DirectLink::DirectError::notNearby));
}

// Only a forgets. b still trusts a and keeps trying for its four waits, while a has no trust left
// to send on.
TEST_F(TransferTest, AForgottenDeviceNeitherSendsNorReceives)
{
    a.link.forget(idB);
    ASSERT_TRUE(waitFor([&] { return !b.link.connected().contains(idA); }));
    const auto fromB = send({source("f.txt", "f")}, "T", 4, &b, idA);
    for (int i = 0; i < 4 && !fromB->finished; ++i) {
        clock.advance(500ms);
        settle();
    }
    ASSERT_TRUE(fromB->finished);
    EXPECT_EQ(fromB->error, DirectLink::description(DirectLink::DirectError::notNearby));
    const auto fromA = send({source("g.txt", "g")}, "T", 4);
    ASSERT_TRUE(waitFor([&] { return fromA->finished; }));
    EXPECT_TRUE(fromA->error);
}

TEST_F(TransferTest, AnUnpairedPeerCannotWriteAByte)
{
    RawPeer stranger(bus, "cert-stranger");
    stranger.advertise(idRaw);
    ASSERT_TRUE(stranger.open(b));
    stranger.send(batch("1F0C9A2B", 1, "Gift"));
    // The name sent with a file is made of the batch id, the position counted from 0 and the file
    // name, divided by bars. An empty outcome would mean that the file was taken.
    const quint64 token = stranger.sendFile(source("gift.txt", "gift"), "1F0C9A2B|0|gift.txt");
    const auto outcome = stranger.outcome(token);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->isEmpty());
    settle();
    EXPECT_TRUE(filesBelow(b.inbox()).isEmpty());
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(TransferTest, BatchesGatherInOrderWithCleanedNames)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    // Files before the message, out of order; hostile names; no title.
    const QString path = source("payload", "x");
    // A file as the peer names it, and the name it must have in the inbox.
    struct File
    {
        int index;
        QString name;
        QString stored;
    };
    // Slashes, colons and control characters become dashes. A name starting with a dot is replaced
    // by "File" and the position, so ".hidden" at position 2 becomes "File2". The last entry is a
    // plain name, but position 0 was already stored as "a-b-c.txt", so it gets a number.
    const File files[] = {{2, ".hidden", "File2"},
                          {0, "a/b:c.txt", "a-b-c.txt"},
                          {1, "../../escape", "File1"},
                          {3, "line\nbreak\x1b.txt", "line-break-.txt"},
                          {4, "a-b-c.txt", "a-b-c 2.txt"}};
    for (const File &file : files) {
        const auto outcome = raw->outcome(raw->sendFile(path, "1F0C9A2B|" + QString::number(file.index) + "|" + file.name));
        EXPECT_EQ(outcome, QString()) << file.name.toStdString();
    }
    // All five files are in, but without a count the link cannot know that the batch is complete.
    settle();
    EXPECT_TRUE(delivered.isEmpty());
    raw->send(batch("1F0C9A2B", 5));
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 1; }));
    // Without a title the batch carries the name of the sending device.
    EXPECT_EQ(delivered.first().title, "Raw");
    QStringList names;
    for (const QString &p : delivered.first().paths) {
        names.append(QFileInfo(p).fileName());
        EXPECT_EQ(QFileInfo(p).absolutePath(), QDir(b.inbox()).filePath("1F0C9A2B"));
    }
    // The files were sent as 2, 0, 1, 3, 4; the paths must come back as 0 to 4.
    QStringList expected;
    for (int i = 0; i < 5; ++i) {
        for (const File &file : files) {
            if (file.index == i)
                expected.append(file.stored);
        }
    }
    EXPECT_EQ(names, expected);
    // Nothing was written outside the inbox.
    EXPECT_FALSE(QFileInfo::exists(QDir(b.inbox()).filePath("../escape")));
}

TEST_F(TransferTest, MessagesSettleWhenABatchIsComplete)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    // Count 0 delivers at once; a batch without a count waits; one without an id does nothing.
    raw->send(batch("00000000", 0, "Empty"));
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 1; }));
    EXPECT_TRUE(delivered.first().paths.isEmpty());
    EXPECT_EQ(delivered.first().title, "Empty");

    // This file comes before any message about its batch. It is kept and completes the batch once
    // the count of 1 arrives, without being sent again.
    EXPECT_EQ(raw->outcome(raw->sendFile(source("f", "f"), "11111111|0|f")), QString());
    raw->send(batch("11111111", std::nullopt));
    LinkMessage noId;
    noId.t = "batch";
    noId.count = 1;
    raw->send(noId);
    settle();
    EXPECT_EQ(delivered.size(), 1);
    raw->send(batch("11111111", 1));
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 2; }));

    // A second file for a position already received is refused: nothing is replaced.
    raw->send(batch("22222222", 2));
    EXPECT_EQ(raw->outcome(raw->sendFile(source("first", "first"), "22222222|0|same.txt")), QString());
    // Other content under the same position and name. The sender hears of the refusal, and the
    // last line checks that the first content stayed.
    EXPECT_NE(raw->outcome(raw->sendFile(source("second", "second"), "22222222|0|same.txt")), QString());
    EXPECT_EQ(raw->outcome(raw->sendFile(source("third", "third"), "22222222|1|other.txt")), QString());
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 3; }));
    EXPECT_EQ(readAll(delivered.last().paths.first()), "first");
}

TEST_F(TransferTest, NoPeerAddsFilesToAnothersBatch)
{
    const auto first = pairedRaw("cert-raw", idRaw);
    const auto second = pairedRaw("cert-raw-2", idC);
    first->send(batch("1F0C9A2B", 2, "Mine"));
    EXPECT_EQ(first->outcome(first->sendFile(source("mine0", "mine 0"), "1F0C9A2B|0|zero.txt")), QString());
    // Taken, but into a batch of the second device's own: the same id from two devices names two
    // batches. Otherwise this file would have filled position 1 and completed the first device's
    // batch.
    EXPECT_EQ(second->outcome(second->sendFile(source("theirs", "theirs"), "1F0C9A2B|1|one.txt")), QString());
    settle();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_EQ(first->outcome(first->sendFile(source("mine1", "mine 1"), "1F0C9A2B|1|one.txt")), QString());
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 1; }));
    EXPECT_EQ(delivered.first().from.id, idRaw);
    ASSERT_EQ(delivered.first().paths.size(), 2);
    EXPECT_EQ(readAll(delivered.first().paths[1]), "mine 1");
}

TEST_F(TransferTest, MalformedBatchIdsAreRefused)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    // In turn: a parent folder as the id, lower case letters, seven characters instead of eight, a
    // path before a good id, a position that is no number, and an empty position.
    for (const char *name : {"..|0|x", "1f0c9a2b|0|x", "1F0C9A2|0|x", "../1F0C9A2B|0|x", "1F0C9A2B|x|f", "1F0C9A2B||f"})
        EXPECT_NE(raw->outcome(raw->sendFile(source("x", "x"), name)), QString()) << name;
    // A count of 0 would deliver at once if the id were accepted.
    raw->send(batch("..", 0));
    settle();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(filesBelow(b.inbox()).isEmpty());
}

TEST_F(TransferTest, OversizedBatchesAreRefusedWhole)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    // At most 3 files in a batch, 100 bytes in a file and 150 bytes in a batch, with no free space
    // to be kept back.
    b.link.setReceiveLimits(DirectLink::ReceiveLimits{3, 100, 150, 0});
    const QString eighty = source("eighty", QByteArray(80, 'e'));

    raw->send(batch("AAAAAAAA", 4));
    settle();
    // The announced count of 4 is over the limit of 3, so even the first small file is refused.
    EXPECT_NE(raw->outcome(raw->sendFile(eighty, "AAAAAAAA|0|f")), QString());

    // 120 bytes are over the limit for one file, though its batch was never announced.
    EXPECT_NE(raw->outcome(raw->sendFile(source("big", QByteArray(120, 'b')), "BBBBBBBB|0|big")), QString());

    raw->send(batch("CCCCCCCC", 2));
    EXPECT_EQ(raw->outcome(raw->sendFile(eighty, "CCCCCCCC|0|f")), QString());
    // Each file of 80 bytes is allowed alone, but together they make 160 of 150. The batch fails
    // as a whole: the first file, already taken, must be gone from the inbox below.
    EXPECT_NE(raw->outcome(raw->sendFile(eighty, "CCCCCCCC|1|g")), QString());
    settle();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(filesBelow(b.inbox()).isEmpty());
    // A position beyond the largest batch is refused before any count is known.
    EXPECT_NE(raw->outcome(raw->sendFile(eighty, "DDDDDDDD|3|f")), QString());
}

// Three devices sending at once: each file fits the free space alone, all three together do
// not, so not all three are taken.
TEST_F(TransferTest, FilesArrivingAtOnceAreCountedTogetherAgainstTheFreeSpace)
{
    const QStringList ids{idRaw, QStringLiteral("E0000000-0000-4000-8000-000000000005"),
                          QStringLiteral("F0000000-0000-4000-8000-000000000006")};
    const char *certificates[] = {"cert-r1", "cert-r2", "cert-r3"};
    std::vector<std::unique_ptr<RawPeer>> raws;
    for (int i = 0; i < 3; ++i)
        raws.push_back(pairedRaw(certificates[i], ids[i]));
    // With 16 MiB a file, the limit set below leaves room for 40 MiB: two files need 32 and fit,
    // three need 48 and do not.
    constexpr qint64 fileBytes = 16 * 1024 * 1024;
    const QString big = source("big", QByteArray(fileBytes, 'z'));
    QDir().mkpath(b.inbox());
    // Measured after the source file is written, so its own size is already off the free space.
    // The inbox is created first so that there is a folder to ask about.
    const qint64 available = QStorageInfo(b.inbox()).bytesAvailable();
    ASSERT_GT(available, 8 * fileBytes);
    // Room for two of them, with half a file to spare.
    b.link.setReceiveLimits(DirectLink::ReceiveLimits{10000, qint64(1) << 40, qint64(1) << 40,
                                                      available - (2 * fileBytes + fileBytes / 2)});
    const QStringList batches{"AAAAAAAA", "BBBBBBBB", "CCCCCCCC"};
    for (int i = 0; i < 3; ++i)
        raws[i]->send(batch(batches[i], 1));
    settle();
    // All three transfers are started before any result is asked for. Waiting for each in turn
    // would not have them arrive together.
    QList<quint64> tokens;
    for (int i = 0; i < 3; ++i)
        tokens.append(raws[i]->sendFile(big, batches[i] + "|0|big.bin"));
    int taken = 0;
    for (int i = 0; i < 3; ++i) {
        const auto outcome = raws[i]->outcome(tokens[i]);
        ASSERT_TRUE(outcome);
        taken += outcome->isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(taken, 2);
    settle();
    EXPECT_EQ(delivered.size(), 2);
}

// A paired device that announces batch after batch and finishes none fills no memory: beyond a
// bound, its new batches are refused until the open ones end.
TEST_F(TransferTest, ADeviceCanHaveOnlySoManyBatchesOpen)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    // The ids are eight upper case hex digits, such as 0000001A for 26, as lower case ids are
    // refused. Each batch announces two files and gets none, so it stays open.
    for (int i = 0; i < 300; ++i)
        raw->send(batch(QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper(), 2, QString(4000, 't')));
    settle();
    // A well-formed batch of one file, so only the number of open batches can be the reason for
    // the refusal.
    raw->send(batch("FFFFFFFF", 1));
    EXPECT_NE(raw->outcome(raw->sendFile(source("late", "late"), "FFFFFFFF|0|late.txt")), QString());
    settle();
    EXPECT_TRUE(delivered.isEmpty());
    // Another device's batches are not held up by it.
    const auto outcome = send({source("mine", "mine")}, "Mine");
    ASSERT_TRUE(waitFor([&] { return outcome->finished; }));
    EXPECT_FALSE(outcome->error);
}

// A paired device that floods batches this side ignores fills no log: the first of each kind is
// logged, then a count now and then, and the whole count once a batch of it is taken again or
// it goes.
TEST_F(TransferTest, IgnoredBatchesAreLoggedOnceAndCounted)
{
    // Static because the handler is a plain function pointer and cannot capture. It is cleared in
    // case the test runs more than once in the process.
    static QStringList logged;
    logged.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        if (message.contains("ignored"))
            logged.append(message);
    });
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    const auto raw = pairedRaw("cert-raw", idRaw);
    for (int i = 0; i < 20; ++i)
        raw->send(batch(QStringLiteral("../%1").arg(i), 1));
    // The log below counts 100 of these 164 as ignored, so 64 batches may be open at once. The
    // malformed ones before them take up no place.
    for (int i = 0; i < 164; ++i)
        raw->send(batch(QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper(), 2));
    // Waits until the hundredth refusal is logged, so that the channel does not close while
    // batches are still coming in.
    ASSERT_TRUE(waitFor([&] { return !logged.filter("ignored 100 ").isEmpty(); })) << logged.join('\n').toStdString();
    raw->channel->close();
    ASSERT_TRUE(waitFor([&] { return !b.link.connected().contains(idRaw); }));
    settle();
    // A count is logged at 1, 10 and 100. The total of 20 malformed ids appears when the first
    // well-formed batch is taken, and the total of 100 when the device goes.
    EXPECT_EQ(logged.join('\n').toStdString(), QStringList({
                                                     "direct: ignored a batch with a malformed id ../0",
                                                     "direct: ignored 10 batches so far with a malformed id",
                                                     "direct: ignored 20 batches in all with a malformed id",
                                                     "direct: ignored a batch - too many open batches from one device",
                                                     "direct: ignored 10 batches so far - too many open batches from one device",
                                                     "direct: ignored 100 batches so far - too many open batches from one device",
                                                     "direct: ignored 100 batches in all - too many open batches from one device",
                                                 }).join('\n').toStdString());
}

// With receiving switched off, a file is refused: the sender hears it did not arrive.
TEST_F(TransferTest, WhileFilesAreNotAcceptedTheyAreRefused)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    bool accept = false;
    // The link asks this function again for later files, so changing the variable is enough to
    // switch receiving on.
    b.link.setAcceptFiles([&accept] { return accept; });
    raw->send(batch("AAAAAAAA", 1));
    EXPECT_NE(raw->outcome(raw->sendFile(source("f", "file"), "AAAAAAAA|0|f.txt")), QString());
    settle();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(filesBelow(b.inbox()).isEmpty());
    accept = true;
    raw->send(batch("BBBBBBBB", 1));
    EXPECT_EQ(raw->outcome(raw->sendFile(source("f", "file"), "BBBBBBBB|0|f.txt")), QString());
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 1; }));
}

TEST_F(TransferTest, UndeliveredBatchesAreSweptButDeliveredFilesStay)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    raw->send(batch("AAAAAAAA", 1));
    EXPECT_EQ(raw->outcome(raw->sendFile(source("kept", "kept"), "AAAAAAAA|0|kept.txt")), QString());
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 1; }));
    const QString keptPath = delivered.first().paths.first();

    raw->send(batch("BBBBBBBB", 2));
    EXPECT_EQ(raw->outcome(raw->sendFile(source("half", "half"), "BBBBBBBB|0|half.txt")), QString());
    settle();
    // The delivered file and the one still waiting for its second half.
    ASSERT_EQ(filesBelow(b.inbox()).size(), 2);
    clock.advance(std::chrono::hours(23));
    EXPECT_EQ(filesBelow(b.inbox()).size(), 2);
    // The unfinished batch is now 25 hours old. It was still there at 23, so its time runs out in
    // between.
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(filesBelow(b.inbox()), QStringList{keptPath});

    // Left over from an earlier run: swept at start.
    writeFile(QDir(b.inbox()).filePath(".incoming/" + idRaw + "/CCCCCCCC/stale.txt"), "stale");
    b.link.stop();
    b.start("Bravo");
    // Checked without settling: the sweep is done by the time start() returns.
    EXPECT_EQ(filesBelow(b.inbox()), QStringList{keptPath});
    EXPECT_EQ(readAll(keptPath), "kept");
}

TEST_F(TransferTest, AConnectionLostMidFileLeavesNothingBehind)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    raw->send(batch("AAAAAAAA", 1));
    // Twenty chunks, long enough to be caught in the middle.
    const QString big = source("big", QByteArray(20 * MemoryLinkTransport::chunkBytes, 'b'));
    raw->sendFile(big, "AAAAAAAA|0|big");
    // Part of the file must be on disk before the channel closes, or there would be nothing to
    // clean up.
    ASSERT_TRUE(waitFor([&] { return !filesBelow(b.inbox()).isEmpty(); }));
    raw->channel->close();
    ASSERT_TRUE(waitFor([&] { return !b.link.connected().contains(idRaw); }));
    settle();
    EXPECT_TRUE(filesBelow(b.inbox()).isEmpty());
    EXPECT_TRUE(delivered.isEmpty());
    clock.advance(std::chrono::hours(25));
    // The device's folder for unfinished batches must hold nothing either, not even an empty batch
    // folder, which the search for files would miss.
    EXPECT_TRUE(QDir(b.inbox() + "/.incoming/" + idRaw).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(TransferTest, InfoRenamesATrustedDeviceAndMovesItLast)
{
    const auto raw = pairedRaw("cert-raw", idRaw);
    ASSERT_EQ(b.link.trusted().size(), 2);
    // a was paired during the set-up and the raw peer after it, so the raw peer starts out last.
    ASSERT_EQ(b.link.trusted().last().id, idRaw);
    LinkMessage info;
    info.t = "info";
    // Seventy letters and a line break: the name is cut to 60 characters.
    info.name = QString(70, 'n') + "\n";
    raw->send(info);
    ASSERT_TRUE(waitFor([&] { return b.link.trusted().last().name == QString(60, 'n'); }));
    EXPECT_EQ(b.link.trusted().last().kind, "mac");

    a.link.stop();
    a.start("Alpha 2");
    // The new name reaches b when a connects again, and a moves behind the raw peer, which was
    // last until now.
    ASSERT_TRUE(waitFor([&] { return b.link.trusted().last().id == idA; }));
    EXPECT_EQ(b.link.trusted().last().name, "Alpha 2");
}

} // namespace
