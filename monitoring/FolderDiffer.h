#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pondry {

// One listing of a watched folder. A folder that cannot be read at all gives no listing (see
// FolderDiffer::listing); subfolders that could not be read are named in `unreadable`, so that
// what was known inside them is neither forgotten nor later reported again as new. Entries whose
// names are not UTF-8 cannot be named as text paths: they are in `skipped` instead of `names`.
struct FolderListing
{
    QSet<QString> names;
    QStringList unreadable; // relative paths of subfolders whose contents are unknown
    QSet<QByteArray> skipped; // relative paths as on disk, of entries left out for their name

    FolderListing() = default;
    FolderListing(QSet<QString> names, QStringList unreadable = {})
        : names(std::move(names))
        , unreadable(std::move(unreadable))
    {}

    friend bool operator==(const FolderListing &, const FolderListing &) = default;
};

// Turns successive listings of one folder into batches of new names. A name is the entry's
// file name, or with subfolders its path relative to the folder, components joined by "/".
// The differ keeps no timer: names held back to settle are released by a later update.
class FolderDiffer
{
public:
    // Files still being downloaded or written; compared exactly, case included.
    static const QStringList skippedExtensions;

    // `known` is what the folder holds when watching starts; none of it is ever reported.
    explicit FolderDiffer(QSet<QString> known = {});

    // The folder's names, leaving out hidden entries and unfinished downloads. With subfolders
    // every level is listed, except inside hidden folders and application bundles, and a link
    // that leads out of the folder is left out. Nothing when the folder itself cannot be read
    // (missing, not a folder, no permission, a failing mount): that is not an empty folder.
    static std::optional<FolderListing> listing(const QString &folderPath, bool includeSubfolders);

    // Takes a new listing and returns the names to act on now, oldest arrival first, or an
    // empty list. A new name is returned once its batch has seen no newer arrival for
    // `settleSeconds`. Without a listing (the folder could not be read) nothing changes.
    QStringList update(const std::optional<FolderListing> &listing, const QDateTime &now,
                       double settleSeconds);

    // Something about the names waiting to settle still changes (a file still being written):
    // their settle time starts again from `now`.
    void restartSettling(const QDateTime &now);

    const QSet<QString> &known() const { return m_known; }
    const QStringList &pending() const { return m_pending; }
    const std::optional<QDateTime> &lastChange() const { return m_lastChange; }

private:
    QSet<QString> m_known;
    QStringList m_pending;
    std::optional<QDateTime> m_lastChange;
};

} // namespace pondry
