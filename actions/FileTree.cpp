/*
 * Copies and removes whole file trees with direct system calls and words the first problem as a
 * readable sentence. The public functions turn names into bytes and hand them to two recursive
 * workers, copyPath and removePath, which return nothing or a Failure. Copying judges an item by
 * lstat and treats links, regular files and folders differently; a folder whose copy fails halfway
 * is cleared again through removePath. No state is kept between calls.
 */
#include "actions/FileTree.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pondry::FileTree {

namespace {

// Paths are handled as the kernel's bytes, so names that are not valid UTF-8 survive.
using Path = QByteArray;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The path is kept beside errno because copy() must tell a taken target from the same error deeper
// in the tree.
struct Failure
{
    int error;
    Path path;
};

Path join(const Path &folder, const char *name)
{
    Path out = folder;
    out += '/';
    out += name;
    return out;
}

// A single write may accept only part of the data: of 10 bytes it may take 4, after which data
// moves on by 4 and size drops to 6. On false, errno is still that of the failed write.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool copyContents(int in, int out)
{
    // The kernel copies without a trip through user space (and may share blocks on file systems
    // that can); plain reads and writes where it declines.
    for (;;) {
        // With null offsets the call advances both descriptors' own positions, so when a later
        // call declines, the loop below continues where this one stopped instead of starting over.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
            break;
        return false;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!writeAll(out, buffer.data(), size_t(n)))
            return false;
    }
}

// Works depth first, since rmdir takes only empty folders. Something that vanishes in the meantime
// counts as removed, hence the ENOENT exceptions.
std::optional<Failure> removePath(const Path &path)
{
    struct stat st{};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<Failure>{{errno, path}};
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            return Failure{errno, path};
        return std::nullopt;
    }
    // A read-only folder (kept from a copy) cannot be emptied until it is writable again.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.constData(), (st.st_mode & 07777) | S_IRWXU);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return Failure{errno, path};
    std::optional<Failure> failure;
    std::vector<Path> children;
    // The names are gathered and the folder closed before any child is removed, so entries don't
    // change under readdir and nested levels don't each hold a descriptor.
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        children.push_back(join(path, entry->d_name));
    }
    ::closedir(dir);
    for (const Path &child : children) {
        if (auto f = removePath(child)) {
            failure = f;
            break;
        }
    }
    if (failure)
        return failure;
    if (::rmdir(path.constData()) != 0 && errno != ENOENT)
        return Failure{errno, path};
    return std::nullopt;
}

// Failures are ignored: a copy whose times could not be set still counts. For a link the flag is
// needed, or the times of what it points to would change.
void keepTimes(const Path &target, const struct stat &st, bool isLink)
{
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.constData(), times, isLink ? AT_SYMLINK_NOFOLLOW : 0);
}

std::optional<Failure> copyPath(const Path &source, const Path &target)
{
    struct stat st{};
    if (::lstat(source.constData(), &st) != 0)
        return Failure{errno, source};
    // Drops the set-id and sticky bits: 04755 becomes 0755.
    const mode_t mode = st.st_mode & 0777;

    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminator, so one byte is spare: a link text of 3 bytes gets a buffer
        // of 4 and the zero lands at index 3. A reported size of 0 falls back to 4096.
        std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(source.constData(), buffer.data(), buffer.size() - 1);
        if (n < 0)
            return Failure{errno, source};
        buffer[size_t(n)] = '\0';
        if (::symlink(buffer.data(), target.constData()) != 0)
            return Failure{errno, target};
        keepTimes(target, st, true);
        return std::nullopt;
    }

    if (S_ISREG(st.st_mode)) {
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0)
            return Failure{errno, source};
        // O_EXCL makes a taken name fail with EEXIST. The file stays owner-only until its content
        // is complete; fchmod then sets the source's bits regardless of the umask.
        const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                               S_IRUSR | S_IWUSR);
        if (out < 0) {
            // Saved first because close may change errno.
            const int error = errno;
            ::close(in);
            return Failure{error, target};
        }
        std::optional<Failure> failure;
        if (!copyContents(in, out))
            failure = Failure{errno, source};
        ::close(in);
        if (!failure && ::fchmod(out, mode) != 0)
            failure = Failure{errno, target};
        if (!failure) {
            // Set after the last write, which would otherwise renew the modification time.
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out, times);
        }
        // close stands first in the condition so that it runs in every case; it can also report a
        // write error that only surfaces now.
        if (::close(out) != 0 && !failure)
            failure = Failure{errno, target};
        if (failure)
            ::unlink(target.constData());
        return failure;
    }

    if (S_ISDIR(st.st_mode)) {
        // Owner-only until filled, so a read-only source folder does not lock the copy out.
        if (::mkdir(target.constData(), S_IRWXU) != 0)
            return Failure{errno, target};
        DIR *dir = ::opendir(source.constData());
        if (!dir) {
            const int error = errno;
            ::rmdir(target.constData());
            return Failure{error, source};
        }
        std::vector<std::string> names;
        while (dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        for (const std::string &name : names) {
            if (auto failure = copyPath(join(source, name.c_str()), join(target, name.c_str()))) {
                removePath(target);
                return failure;
            }
        }
        ::chmod(target.constData(), mode);
        // Comes after the children, because creating entries in the folder changes its
        // modification time.
        keepTimes(target, st, false);
        return std::nullopt;
    }

    // Sockets, pipes and devices are live objects, not content: there is nothing to copy.
    return std::nullopt;
}

QString describe(const Failure &failure)
{
    const Path name = failure.path.mid(failure.path.lastIndexOf('/') + 1);
    return QStringLiteral("“%1”: %2").arg(QFile::decodeName(name), reason(failure.error));
}

} // namespace

std::optional<QString> copy(const QString &source, const QString &target, int *errorNumber)
{
    const Path targetPath = QFile::encodeName(target);
    const auto failure = copyPath(QFile::encodeName(source), targetPath);
    if (errorNumber) {
        *errorNumber = failure ? failure->error : 0;
        // Only the target itself being taken is worth another name; EEXIST further down is not.
        if (failure && failure->error == EEXIST && failure->path != targetPath)
            *errorNumber = EIO;
    }
    if (!failure)
        return std::nullopt;
    return describe(*failure);
}

std::optional<QString> remove(const QString &path)
{
    const auto failure = removePath(QFile::encodeName(path));
    if (!failure)
        return std::nullopt;
    return describe(*failure);
}

bool exists(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace pondry::FileTree
