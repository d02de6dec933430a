#pragma once

#include "actions/FileOperationError.h"
#include "actions/ProcessRunner.h"
#include "model/Expected.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

namespace pondry {
class AppFolders;
}

// The file actions of quick actions and uploads. Files are absolute local paths. The operations
// that may take long come in two forms: a blocking one ("...Now") for code already on a worker
// thread, and one that runs on the action workers and hands back a future; continue on the GUI
// thread with `future.then(context, ...)`.
namespace pondry::FileOperations {

// Renames the file in place; the new path. The name is used exactly as typed. Never replaces
// another file: only a change of letter case on the same file may meet an existing name.
Expected<QString, FileOperationError> rename(const QString &path, const QString &newName);

// What copying or moving into a folder did: `placed[i]` is where `paths[i]` now is, for every
// item handled before `error` ended the run (all of them when there is no error). Items already
// in the folder are left alone and keep their path.
struct Placement
{
    QStringList placed;
    std::optional<FileOperationError> error;

    bool operator==(const Placement &) const = default;
};

Placement copyOrMoveNow(const QStringList &paths, const QString &folder, bool move);
QFuture<Placement> copyOrMove(const QStringList &paths, const QString &folder, bool move);

// Copies the item into `folder` under a free name, also when it already lies there: the copy is
// always a new file of its own. The copy's path.
Expected<QString, FileOperationError> copyToFreeNameNow(const QString &path, const QString &folder);

// `path` when nothing is there, else the first free "name 2.ext", "name 3.ext", ... beside it.
QString uniqueDestination(const QString &path);

// Packs the items into one zip archive in `folder`: named after the single item, or "Archive"
// for several, with a free name. Several items are first copied side by side into a private
// folder under the data folder's "Temporary", which is removed when the tool is done. An item
// that is a link is packed as what it points to, under its own name; links inside folders stay links.
// `zipProgram` is the archive tool to use; empty means "zip" from PATH.
Expected<QString, FileOperationError> compressNow(const QStringList &items, const QString &folder,
                                                  const AppFolders &folders,
                                                  const QString &zipProgram = {});
QFuture<Expected<QString, FileOperationError>> compress(const QStringList &items,
                                                        const QString &folder,
                                                        const AppFolders &folders,
                                                        const QString &zipProgram = {});

// Runs a system tool with an argument list; nothing when it exits with status 0.
std::optional<FileOperationError> runNow(const QString &program, const QStringList &arguments);
QFuture<std::optional<FileOperationError>> run(const QString &program, const QStringList &arguments);

// How a tool's end reads as an error: a start failure or a non-zero status, worded with its
// standard error, else "exit " and the status.
std::optional<FileOperationError> toolFailure(const ProcessRunner::Outcome &outcome);

// Removes a file or folder (links are removed, never followed); nothing when it is gone.
std::optional<FileOperationError> remove(const QString &path);

// The extension as the file's name shows it: after the last dot, unless that dot starts the name.
QString pathExtension(const QString &fileName);

} // namespace pondry::FileOperations
