#pragma once

#include "storage/StorageError.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>

namespace pondry {

// The two file-system steps every writer of the data folder shares: folders made for the
// owner alone (0700) and files replaced atomically, readable by the owner alone (0600).
class PrivateFiles
{
public:
    // Creates `path` and its missing parents, each new one with mode 0700. Folders that
    // already exist keep their mode: the user may have chosen it.
    static std::optional<StorageError> makeFolder(const QString &path);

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
};

} // namespace pondry
