#pragma once

#include "storage/StorageError.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pondry {

// The two file-system steps every writer of the data folder shares: folders made for the
// owner alone (0700) and files replaced atomically, readable by the owner alone (0600).
class PrivateFiles
{
public:
    // Creates `path` and its missing parents, each new one with mode 0700. Folders that
    // already exist keep their mode: the user may have chosen it.
    static std::optional<StorageError> makeFolder(const QString &path);
    // The same, and `path` itself made owner-only (0700) when it already existed with a wider
    // mode. For the data folder, whose contents are nobody else's business.
    static std::optional<StorageError> makePrivateFolder(const QString &path);

    // Writes `bytes` to `path` through a temporary file beside it that is renamed over the old
    // one, so a failed or interrupted write leaves the previous file whole. The new file is
    // 0600 whatever mode the old one had.
    static std::optional<StorageError> writeAtomically(const QString &path, const QByteArray &bytes);

    // The same, with the contents written by `produce` into the temporary file. An error from
    // `produce` or from `beforeCommit` (run once the contents are complete, just before the
    // rename) abandons the temporary file and leaves the old one as it was.
    using Producer = std::function<std::optional<StorageError>(QIODevice &)>;
    static std::optional<StorageError> writeAtomically(const QString &path, const Producer &produce,
                                                       const std::function<std::optional<StorageError>()> &beforeCommit = {});

    // A data file read without following a link and without blocking: anything at `path` that
    // is not a regular file (a link, a folder, a pipe, a device) exists but is not read.
    struct Mapping;
    struct Contents
    {
        bool exists = false;
        std::optional<QByteArray> bytes; // nothing when it exists but could not be read
        QString error;                   // why not, when it could not
        // Set when `bytes` are the file's own pages, mapped, rather than a copy: they are valid
        // only while this is, and nothing may keep them beyond it.
        std::shared_ptr<const Mapping> mapping;
    };
    static Contents readRegularFile(const QString &path);
    // The same for a file decoded once and dropped: a large one is mapped rather than copied, as
    // a copy costs a page of fresh memory for every page of the file.
    static Contents mapRegularFile(const QString &path);
    // Whether the file of mapped contents shrank under the map (another program truncated it in
    // place): its bytes past the new end then read as zeros, and the file must be read again.
    static bool shrankWhileMapped(const Contents &contents);

    // Opens `file` (by its file name) for reading when it is a regular file, through a link
    // too, as items may be links. Anything else (a FIFO, a device, a socket, a folder) is
    // refused without waiting: opening a FIFO waits for a writer for ever, and a device like
    // /dev/zero never ends. On failure `file` stays closed and `error` says why.
    static bool openRegularForReading(QFile &file, QString *error = nullptr);

    // Whether anything, a dangling link included, is at `path`.
    static bool entryExists(const QString &path);
    // Whether `path` is a regular file itself, not a link to one.
    static bool isRegularFile(const QString &path);

    // Renames whatever is at `path` (a link itself, never its target) to `preferred` when that is
    // given and free, else to "<path>.unreadable-<UTC time of `at`>", adding "-2", "-3"… when
    // that name is taken. Returns the new path, or the error.
    static std::pair<QString, std::optional<StorageError>> moveAside(const QString &path, const QDateTime &at,
                                                                     const QString &preferred = QString());
    // The name moveAside() would choose now.
    static QString asideName(const QString &path, const QDateTime &at);
};

} // namespace pondry
