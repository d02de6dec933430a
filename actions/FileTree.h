#pragma once

#include <QString>

#include <optional>

namespace pondry::FileTree {

// Copies a file, a symbolic link (as a link) or a folder with everything below it to `target`,
// which must not exist: it is created exclusively, so a name taken in the meantime is never
// overwritten. Permission bits (without set-id) and modification times are kept; sockets and
// device files are left out. On failure nothing of the copy is left behind. The error is the
// system's reason; errno is EEXIST when `target` was already taken.
std::optional<QString> copy(const QString &source, const QString &target, int *errorNumber = nullptr);

// Removes a file, a link (never what it points to) or a folder with its contents, also when
// read-only folders lie below it. Nothing when it is gone afterwards, else the reason.
std::optional<QString> remove(const QString &path);

// Whether something, even a dangling link, is at `path`.
bool exists(const QString &path);

} // namespace pondry::FileTree
