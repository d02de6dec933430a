#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pondry {

namespace {
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

std::optional<StorageError> PrivateFiles::makeFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk down from the root so each missing component is made with our mode (mkpath
    // would give the umask's default, usually 0755).
    qsizetype from = 1;
    while (from <= clean.size()) {
        qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            slash = clean.size();
        const QString prefix = clean.left(slash);
        from = slash + 1;
        if (prefix.isEmpty())
            continue;
        const QByteArray native = QFile::encodeName(prefix);
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        const int error = errno;
        struct stat st{};
        if (error == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return StorageError{StorageError::Code::createFolder, prefix,
                            errnoText(error == EEXIST ? ENOTDIR : error)};
    }
    return std::nullopt;
}

std::optional<StorageError> PrivateFiles::makePrivateFolder(const QString &path)
{
    if (auto error = makeFolder(path))
        return error;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    struct stat st{};
    // A link in the folder's place is the user's arrangement; its target is left alone.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0777) == 0700)
        return std::nullopt;
    if (::chmod(native.constData(), 0700) != 0)
        return StorageError{StorageError::Code::createFolder, path, errnoText(errno)};
    return std::nullopt;
}

std::optional<StorageError> PrivateFiles::writeAtomically(const QString &path, const QByteArray &bytes)
{
    return writeAtomically(path, [&](QIODevice &file) -> std::optional<StorageError> {
        // A disk that fills part-way takes the first bytes and reports nothing: the rest is
        // written again, and that write fails with the reason (the disk is full).
        for (qint64 done = 0; done < bytes.size();) {
            const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
            if (written <= 0)
                return StorageError{StorageError::Code::write, path, file.errorString()};
            done += written;
        }
        return std::nullopt;
    });
}

std::optional<StorageError> PrivateFiles::writeAtomically(const QString &path, const Producer &produce,
                                                          const std::function<std::optional<StorageError>()> &beforeCommit)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return StorageError{StorageError::Code::write, path, file.errorString()};
    // QSaveFile copies the old file's mode onto the new one; ours is always owner-only.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return StorageError{StorageError::Code::write, path, reason};
    }
    if (auto error = produce(file)) {
        file.cancelWriting();
        return error;
    }
    // The file buffers what it is given: a write that finds the file system full fails only
    // when the buffer reaches the disk, and commit() would then still rename the short file
    // over the old one. Everything goes to the disk here, and any error keeps the old file.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return StorageError{StorageError::Code::write, path, reason};
    }
    // Some file systems (NFS, quotas) report the missing room only when the data is synced.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        const QString reason = errnoText(errno);
        file.cancelWriting();
        return StorageError{StorageError::Code::write, path, reason};
    }
    if (beforeCommit) {
        if (auto error = beforeCommit()) {
            file.cancelWriting();
            return error;
        }
    }
    if (!file.commit())
        return StorageError{StorageError::Code::write, path, file.errorString()};
    return std::nullopt;
}

bool PrivateFiles::openRegularForReading(QFile &file, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    // O_NONBLOCK so that a FIFO opens at once instead of waiting for a writer; the check
    // after opening sees what was opened, not what was at the path a moment before.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(errnoText(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return fail(folder ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file"));
    }
    // Reads of a regular file never wait anyway; blocking again is what QFile expects.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}

bool PrivateFiles::entryExists(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool PrivateFiles::isRegularFile(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Opens `path` for reading when it is a regular file itself; -1 with `contents` saying why not.
int openRegular(const QString &path, PrivateFiles::Contents &contents, struct stat &st)
{
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0) {
        contents.exists = errno != ENOENT && errno != ENOTDIR;
        if (contents.exists)
            contents.error = errnoText(errno);
        return -1;
    }
    contents.exists = true;
    if (!S_ISREG(st.st_mode)) {
        contents.error = S_ISLNK(st.st_mode)   ? QStringLiteral("it is a symbolic link")
                         : S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                               : QStringLiteral("it is not a regular file");
        return -1;
    }
    // O_NOFOLLOW and O_NONBLOCK: whatever replaced the file since the check above is neither
    // followed nor waited on, and the check below turns it away.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        contents.error = errnoText(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        contents.error = QStringLiteral("it is not a regular file");
        return -1;
    }
    return fd;
}

PrivateFiles::Contents readOpen(int fd)
{
    PrivateFiles::Contents contents;
    contents.exists = true;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        contents.error = file.errorString();
        return contents;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        contents.error = file.errorString();
        return contents;
    }
    contents.bytes = bytes;
    return contents;
}

// Smaller files are read: a copy of a few pages costs less than setting up a map.
constexpr off_t mapFrom = 1024 * 1024;

// The maps being read, where the bus-error handler finds them. A file truncated under its map
// raises SIGBUS on the first read past the new end; the handler puts zero pages in place of the
// missing ones and notes it, instead of the program dying.
struct MappedRange
{
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> shrank{false};
};
constexpr int mappedRangeCount = 8;
MappedRange mappedRanges[mappedRangeCount];
struct sigaction previousBusAction = {};
std::uintptr_t pageMask = 0;

void onBusError(int signal, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappedRange &range : mappedRanges) {
        const std::uintptr_t begin = range.begin.load();
        const std::size_t length = range.length.load();
        if (begin == 0 || address < begin || address >= begin + length)
            continue;
        const std::uintptr_t page = address & pageMask;
        if (::mmap(reinterpret_cast<void *>(page), begin + length - page, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED) {
            range.shrank = true;
            return;
        }
        break;
    }
    // Not ours: whatever handled it before does, or the default ends the program as it would have.
    if ((previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_sigaction) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    ::sigaction(SIGBUS, &previousBusAction, nullptr);
}

bool installBusErrorHandler()
{
    static const bool installed = [] {
        pageMask = ~(std::uintptr_t(::sysconf(_SC_PAGESIZE)) - 1);
        struct sigaction action = {};
        action.sa_sigaction = &onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &previousBusAction) == 0;
    }();
    return installed;
}

} // namespace

struct PrivateFiles::Mapping
{
    MappedRange *range = nullptr;
    void *address = nullptr;
    std::size_t length = 0;

    ~Mapping()
    {
        range->begin = 0;
        range->length = 0;
        ::munmap(address, length);
    }
};

PrivateFiles::Contents PrivateFiles::readRegularFile(const QString &path)
{
    Contents contents;
    struct stat st{};
    const int fd = openRegular(path, contents, st);
    return fd < 0 ? contents : readOpen(fd);
}

PrivateFiles::Contents PrivateFiles::mapRegularFile(const QString &path)
{
    Contents contents;
    struct stat st{};
    const int fd = openRegular(path, contents, st);
    if (fd < 0)
        return contents;
    if (st.st_size < mapFrom || !installBusErrorHandler())
        return readOpen(fd);
    MappedRange *range = nullptr;
    for (MappedRange &candidate : mappedRanges) {
        std::size_t free = 0;
        if (candidate.length.compare_exchange_strong(free, std::size_t(st.st_size))) {
            range = &candidate;
            break;
        }
    }
    if (!range)
        return readOpen(fd);
    // Populated at once: one call instead of a fault for every page.
    void *address = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (address == MAP_FAILED) {
        range->length = 0;
        return readOpen(fd);
    }
    ::close(fd);
    range->shrank = false;
    range->begin = reinterpret_cast<std::uintptr_t>(address);
    auto mapping = std::make_shared<Mapping>();
    mapping->range = range;
    mapping->address = address;
    mapping->length = std::size_t(st.st_size);
    contents.mapping = std::move(mapping);
    contents.bytes = QByteArray::fromRawData(static_cast<const char *>(address), qsizetype(st.st_size));
    return contents;
}

bool PrivateFiles::shrankWhileMapped(const Contents &contents)
{
    return contents.mapping && contents.mapping->range->shrank;
}

QString PrivateFiles::asideName(const QString &path, const QDateTime &at)
{
    const QString stamp = at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    for (int n = 2; entryExists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return target;
}

std::pair<QString, std::optional<StorageError>> PrivateFiles::moveAside(const QString &path, const QDateTime &at,
                                                                        const QString &preferred)
{
    const QString target = !preferred.isEmpty() && !entryExists(preferred) ? preferred : asideName(path, at);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return {QString(), StorageError{StorageError::Code::moveAside, path, errnoText(errno)}};
    return {target, std::nullopt};
}

} // namespace pondry
