/*
 * Gathers files from paired devices into batches and hands a complete batch over as a whole.
 * gate() decides on a file before its bytes are written and registers it as arriving; received(),
 * failed() or lost() then ends that arrival. An announcement brings title and count, and may come
 * before or after the files. Once the count is met and nothing is arriving, the batch folder is
 * moved out of the receiving area and the callback runs. A refused batch stays on record to turn
 * later files away, and idle batches are dropped by a timer.
 */
#include "Pondry/DeviceLink/LinkInbox.h"

#include "Pondry/DeviceLink/LinkBasics.h"
#include "Pondry/DeviceLink/LinkClock.h"
#include "Pondry/DeviceLink/LinkMessage.h"
#include "Pondry/DeviceLink/ResourceName.h"
#include "Pondry/DeviceLink/TrustedDevices.h"
#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pondry {

using namespace directlink;

namespace {

using namespace std::chrono_literals;

constexpr auto abandonedBatchAge = 24h;
// Batches one device may have open (announced or arriving, or refused and remembered) at once.
constexpr qsizetype maxOpenBatches = 64;
// A batch's title is a shelf's name: more is not kept.
constexpr qsizetype maxTitleCharacters = 1024;

const QString incomingFolderName = QStringLiteral(".incoming");

QString incomingKey(const QString &from, const QString &batch)
{
    return from + QLatin1Char('|') + batch;
}

// A new file in `folder`, never replacing anything and never through a link: the name, or
// "<stem> 2<suffix>", "<stem> 3<suffix>"… when it is taken.
std::unique_ptr<QFile> createExclusive(const QString &folder, const QString &name, QString *path)
{
    // Splits at the last dot: "photo.tar.gz" becomes "photo.tar 2.gz". A leading dot does not
    // count, so ".profile" becomes ".profile 2".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? name : stem + QLatin1Char(' ') + QString::number(n) + suffix;
        const QString full = QDir(folder).filePath(candidate);
        // O_EXCL makes the test for a free name and the creation one step, so no other file can
        // take the name in between. Mode 0600 keeps the file to its owner.
        const int fd = ::open(QFile::encodeName(full).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        auto file = std::make_unique<QFile>();
        if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            QFile::remove(full);
            return nullptr;
        }
        *path = full;
        return file;
    }
    return nullptr;
}

} // namespace

LinkInbox::LinkInbox(QObject *owner, LinkClock &clock, const TrustedDevices &trusted)
    : m_owner(owner)
    , m_clock(clock)
    , m_trusted(trusted)
{}

std::optional<LinkInbox::Arrival> LinkInbox::arrivalOf(const QString &from, const QString &resourceName)
{
    const auto parsed = ResourceName::parse(resourceName);
    if (!parsed)
        return std::nullopt;
    return Arrival{incomingKey(from, parsed->batch), parsed->index};
}

void LinkInbox::lost(const Arrival &where)
{
    auto entry = m_incoming.find(where.first);
    if (entry == m_incoming.end())
        return;
    // The index is free again, so the file may be sent anew. For a refused batch, the last arrival
    // to end takes the folder with it.
    entry->arriving.remove(where.second);
    if (entry->refused && entry->arriving.isEmpty() && !entry->folder.isEmpty())
        QDir(entry->folder).removeRecursively();
}

QString LinkInbox::incomingRoot() const
{
    return QDir(m_folder).filePath(incomingFolderName);
}

void LinkInbox::touch(const QString &key)
{
    auto it = m_incoming.find(key);
    if (it == m_incoming.end())
        return;
    it->lastActivity = m_clock.now();
    // The flag is not reset: the running timer re-arms itself until the batch is gone, and it
    // finds the batch by key.
    if (!it->sweepScheduled) {
        it->sweepScheduled = true;
        scheduleSweep(key, abandonedBatchAge);
    }
}

// One timer per batch, moved on while the batch is still active. Batches are kept across
// restarts of the link, so it is not tied to one run.
void LinkInbox::scheduleSweep(const QString &key, std::chrono::milliseconds delay)
{
    QPointer<QObject> guard(m_owner);
    m_clock.after(delay, m_owner, [this, guard, key] {
        if (!guard)
            return;
        const auto entry = m_incoming.constFind(key);
        if (entry == m_incoming.constEnd())
            return;
        const qint64 idle = entry->lastActivity.msecsTo(m_clock.now());
        const qint64 age = std::chrono::milliseconds(abandonedBatchAge).count();
        // After 20 idle hours the timer runs again in 4. With files still arriving the difference
        // can be negative, and the one-second floor then keeps the timer from firing without
        // pause.
        if (idle < age || !entry->arriving.isEmpty())
            return scheduleSweep(key, std::chrono::milliseconds(std::max<qint64>(age - idle, 1000)));
        discardBatch(key, "never completed");
    });
}

void LinkInbox::discardBatch(const QString &key, const char *why)
{
    const Incoming batch = m_incoming.take(key);
    if (!batch.folder.isEmpty())
        QDir(batch.folder).removeRecursively();
    qCInfo(lcDeviceLink).noquote() << "direct: dropped batch" << batch.batch << "-" << why;
}

// A refused batch accepts nothing more; its files go at once, its record after a day.
void LinkInbox::refuseBatch(const QString &key, const char *why)
{
    auto it = m_incoming.find(key);
    if (it == m_incoming.end() || it->refused)
        return;
    it->refused = true;
    it->files.clear();
    // While a file is still being written the folder has to stay; its removal is then left to the
    // handlers that end an arrival.
    if (!it->folder.isEmpty() && it->arriving.isEmpty())
        QDir(it->folder).removeRecursively();
    qCInfo(lcDeviceLink).noquote() << "direct: refused batch" << it->batch << "-" << why;
    // Restarts the idle time, so the record outlives the files and a late file of this batch is
    // refused instead of opening it anew.
    touch(key);
}

// A device that keeps sending batches this side ignores would write a log line each: the
// first is logged, then the count at each power of ten, and the whole count once a batch of
// its is taken again or it goes.
const char *LinkInbox::ignoredWhy(Ignored why)
{
    return why == Ignored::malformedId ? "with a malformed id" : "- too many open batches from one device";
}

void LinkInbox::ignoredBatch(const QString &from, Ignored why, const QString &detail)
{
    IgnoredCount &counts = m_ignored[from];
    const qint64 count = ++(why == Ignored::malformedId ? counts.malformedId : counts.tooManyOpen);
    if (count == 1) {
        const QString line = QStringLiteral("direct: ignored a batch ") + QLatin1String(ignoredWhy(why))
                             + (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail);
        qCInfo(lcDeviceLink).noquote() << line;
        return;
    }
    // Finds the smallest power of ten not below the count: 10 matches and is logged, 25 leads to
    // 100 and stays silent.
    qint64 power = 10;
    while (power < count)
        power *= 10;
    if (power == count)
        qCInfo(lcDeviceLink).noquote() << "direct: ignored" << count << "batches so far" << ignoredWhy(why);
}

void LinkInbox::batchesTakenAgain(const QString &from)
{
    const auto it = m_ignored.constFind(from);
    if (it == m_ignored.constEnd())
        return;
    // Copied before the erase, which also lets the next ignored batch be logged as a first one
    // again.
    const IgnoredCount counts = *it;
    m_ignored.erase(it);
    if (counts.malformedId > 1)
        qCInfo(lcDeviceLink).noquote() << "direct: ignored" << counts.malformedId << "batches in all" << ignoredWhy(Ignored::malformedId);
    if (counts.tooManyOpen > 1)
        qCInfo(lcDeviceLink).noquote() << "direct: ignored" << counts.tooManyOpen << "batches in all" << ignoredWhy(Ignored::tooManyOpen);
}

bool LinkInbox::mayOpenBatch(const QString &from, const QString &batch) const
{
    if (m_incoming.contains(incomingKey(from, batch)))
        return true;
    qsizetype open = 0;
    for (const Incoming &entry : m_incoming) {
        // Refused batches count as well. With 63 on record a new one may open, with 64 it may not;
        // a batch already on record goes on regardless.
        if (entry.from == from && ++open >= maxOpenBatches)
            return false;
    }
    return true;
}

LinkInbox::Incoming &LinkInbox::entryFor(const QString &from, const QString &batch)
{
    const QString key = incomingKey(from, batch);
    auto it = m_incoming.find(key);
    if (it == m_incoming.end()) {
        Incoming fresh;
        fresh.from = from;
        fresh.batch = batch;
        it = m_incoming.insert(key, fresh);
    }
    return *it;
}

void LinkInbox::batchAnnounced(const QString &from, const LinkMessage &message)
{
    // The batch id later names a folder, so its form is checked before anything is stored. `batch`
    // must be set by the time this is called.
    if (!ResourceName::isBatchId(*message.batch))
        return ignoredBatch(from, Ignored::malformedId, escapedForLog(message.batch->left(40)));
    if (!acceptingFiles())
        return;
    if (!mayOpenBatch(from, *message.batch))
        return ignoredBatch(from, Ignored::tooManyOpen, QString());
    batchesTakenAgain(from);
    const QString key = incomingKey(from, *message.batch);
    Incoming &entry = entryFor(from, *message.batch);
    if (entry.refused)
        return;
    entry.title = message.title ? std::optional(message.title->left(maxTitleCharacters)) : std::nullopt;
    entry.count = message.count;
    touch(key);
    if (message.count && (*message.count < 0 || *message.count > m_limits.maxFiles))
        return refuseBatch(key, "too many files");
    // Indexes start at zero: a count of 3 allows 0 to 2, so a file already received as 3 refuses
    // the batch.
    if (message.count && !entry.files.isEmpty() && entry.files.lastKey() >= *message.count)
        return refuseBatch(key, "a file beyond the announced count");
    // The files may all be here already. A count of zero is complete at once and delivers no
    // paths.
    deliverIfComplete(key);
}

// On success the sink holds a newly created, open file and `where` names the arrival; otherwise
// `where` is left alone. Limits are checked against the declared size, before a byte is written.
ResourceSink LinkInbox::gate(const QString &from, const QString &resourceName, qint64 size, Arrival *where)
{
    if (m_folder.isEmpty() || !isDeviceId(from))
        return {};
    // Switched off: refused, so the sender learns the file did not arrive.
    if (!acceptingFiles())
        return {};
    const auto parsed = ResourceName::parse(resourceName);
    if (!parsed || !ResourceName::isBatchId(parsed->batch) || !mayOpenBatch(from, parsed->batch))
        return {};
    const QString key = incomingKey(from, parsed->batch);
    Incoming &entry = entryFor(from, parsed->batch);
    touch(key);
    if (entry.refused)
        return refusedSink(entry);
    if (parsed->index < 0 || parsed->index >= m_limits.maxFiles || (entry.count && parsed->index >= *entry.count))
        return refuseBatch(key, "a file beyond the announced count"), ResourceSink{};
    if (entry.files.contains(parsed->index) || entry.arriving.contains(parsed->index))
        return {}; // no received file replaces another
    if (size < 0 || size > m_limits.maxFileBytes || entry.bytes + size > m_limits.maxBatchBytes)
        return refuseBatch(key, "too large"), ResourceSink{};
    // The folder is made for the first file that gets this far. The helpers' results count as true
    // on failure, and the last check makes sure that a real directory, not a link, is used.
    if (entry.folder.isEmpty()) {
        if (PrivateFiles::makePrivateFolder(m_folder)
            || PrivateFiles::makeFolder(QDir(incomingRoot()).filePath(from)))
            return {};
        const QString folder = QDir(incomingRoot()).filePath(from + QLatin1Char('/') + parsed->batch);
        if (PrivateFiles::makeFolder(folder) || !QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
            return {};
        entry.folder = folder;
    }
    // Files still arriving will take their rest of the free space too.
    const QStorageInfo storage(entry.folder);
    // With 10 GB free, 3 GB still owed to other arrivals and a 2 GB file, 5 GB would remain to
    // compare with the reserve. A volume that cannot be queried skips the check.
    if (storage.isValid() && storage.bytesAvailable() - bytesStillToArrive() - size < m_limits.reserveBytes) {
        entry.noRoom = true;
        refuseBatch(key, "not enough free space");
        return refusedSink(entry);
    }
    ResourceSink sink;
    sink.file = createExclusive(entry.folder, ResourceName::cleanFileName(parsed->fileName, parsed->index), &sink.path);
    if (!sink.file)
        return {};
    entry.bytes += size;
    entry.arriving.insert(parsed->index, sink.path);
    entry.arrivingSize.insert(parsed->index, size);
    *where = {key, parsed->index};
    return sink;
}

// Counts what the arrivals have not yet written, as the written part already lowers the free
// space: 100 MB declared with 30 MB on disk adds 70 MB. A file larger than declared adds zero.
qint64 LinkInbox::bytesStillToArrive() const
{
    qint64 total = 0;
    for (const Incoming &entry : m_incoming) {
        for (auto it = entry.arriving.constBegin(); it != entry.arriving.constEnd(); ++it)
            total += std::max<qint64>(0, entry.arrivingSize.value(it.key()) - QFileInfo(*it).size());
    }
    return total;
}

void LinkInbox::received(const Arrival &where, const QString &path)
{
    auto it = m_incoming.find(where.first);
    // The batch may have been dropped, or its index given to another file, while this one arrived.
    // A missing index gives an empty path, which does not match, and the file is deleted.
    if (it == m_incoming.end() || it->arriving.value(where.second) != path) {
        QFile::remove(path);
        return;
    }
    it->arriving.remove(where.second);
    if (it->refused) {
        QFile::remove(path);
        if (it->arriving.isEmpty() && !it->folder.isEmpty())
            QDir(it->folder).removeRecursively();
        return;
    }
    it->files.insert(where.second, path);
    touch(where.first);
    deliverIfComplete(where.first);
}

void LinkInbox::failed(const Arrival &where, const QString &error)
{
    auto it = m_incoming.find(where.first);
    if (it == m_incoming.end())
        return;
    // Must come before refuseBatch(), which removes the folder only when nothing is arriving.
    // Other errors leave the batch open.
    it->arriving.remove(where.second);
    // The disk filled up under the file: the batch goes, as one the free space could not
    // take from the start, and gives the space of its other files back.
    if (error == LinkChannel::noRoomError()) {
        it->noRoom = true;
        return refuseBatch(where.first, "no room left on the disk");
    }
    if (it->refused && it->arriving.isEmpty() && !it->folder.isEmpty())
        QDir(it->folder).removeRecursively();
}

void LinkInbox::deliverIfComplete(const QString &key)
{
    const auto it = m_incoming.constFind(key);
    // Without an announced count the batch waits, since more files may follow; the same goes while
    // a file is arriving.
    if (it == m_incoming.constEnd() || it->refused || !it->count || !it->arriving.isEmpty()
        || it->files.size() < *it->count)
        return;
    // If the sender is no longer trusted nothing is delivered, and the batch stays for the timer
    // to drop.
    const LinkPeer *peer = m_trusted.find(it->from);
    if (!peer)
        return;
    // Out of the map before the callback runs, so a callback that reaches back into the inbox does
    // not meet this batch. `it` is no longer valid from here on.
    Incoming batch = m_incoming.take(key);
    QStringList paths;
    if (!batch.folder.isEmpty()) {
        // Delivered batches leave the receiving area, which is swept; delivered files are
        // never touched again.
        QString target = QDir(m_folder).filePath(batch.batch);
        // Looks for a free name: "x", then "x-2", "x-3". exists() follows links and reports false
        // for a dangling one, hence the second test.
        for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
            target = QDir(m_folder).filePath(batch.batch + QLatin1Char('-') + QString::number(n));
        if (!QDir().rename(batch.folder, target)) {
            qCWarning(lcDeviceLink) << "direct: a received batch could not be moved out of the receiving folder";
            // Put back with its files, so a repeated announcement can try again; otherwise the
            // timer drops it.
            m_incoming.insert(key, batch);
            return;
        }
        // The recorded paths still point into the old folder, so just the file names are reused.
        // The map is sorted by index, and so are the paths.
        for (auto file = batch.files.constBegin(); file != batch.files.constEnd(); ++file)
            paths.append(QDir(target).filePath(QFileInfo(*file).fileName()));
    }
    const QString title = batch.title.value_or(peer->name);
    qCInfo(lcDeviceLink).noquote() << "direct:" << paths.size() << "file(s) from" << escapedForLog(peer->name);
    if (m_onReceive)
        m_onReceive(*peer, title, paths);
}

// Folders of batches this process is not gathering are left from an earlier run.
void LinkInbox::sweep()
{
    if (m_folder.isEmpty())
        return;
    // Collected first, so that the loops below spare the folders of batches still on record.
    QSet<QString> active;
    for (const Incoming &batch : std::as_const(m_incoming)) {
        if (!batch.folder.isEmpty())
            active.insert(QFileInfo(batch.folder).absoluteFilePath());
    }
    const QDir root(incomingRoot());
    const auto senders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &sender : senders) {
        // A link is removed itself and not entered, so what it points to stays untouched.
        if (sender.isSymLink()) {
            QFile::remove(sender.filePath());
            continue;
        }
        const auto batches = QDir(sender.filePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &batch : batches) {
            if (active.contains(batch.absoluteFilePath()))
                continue;
            // Only a real directory is deleted with its contents; for a link or stray file just
            // the entry itself goes.
            if (batch.isDir() && !batch.isSymLink())
                QDir(batch.filePath()).removeRecursively();
            else
                QFile::remove(batch.filePath());
        }
    }
}

} // namespace pondry
