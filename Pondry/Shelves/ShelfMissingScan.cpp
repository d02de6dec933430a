/*
 * Checks a shelf's items one by one with stat and sorts out those that are not there. A missing
 * item with a bookmark may be looked for by identity, and ends up either as a relink or in the
 * missing set. The record of earlier searches comes in by value, is updated along the way and
 * leaves in the result for the next pass.
 */
#include "Shelves/ShelfMissingScan.h"

#include "model/FileBookmark.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace pondry {

namespace {

ShelfFileStamp fileStamp(const EncodedUrl &url)
{
    struct stat st{};
    // stat follows links, so a link whose target is gone counts as not there, as does a URL that
    // is not a local file; both give the default stamp with bytes at -1.
    if (!url.isLocalFile() || ::stat(QFile::encodeName(url.toLocalFile()).constData(), &st) != 0)
        return {};
    return {qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, qint64(st.st_size), S_ISDIR(st.st_mode)};
}

// When a folder's entries last changed (seconds and nanoseconds), or nothing when it is gone.
std::optional<std::pair<qint64, qint64>> folderStamp(const QString &folder)
{
    struct stat st{};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return std::nullopt;
    return std::pair<qint64, qint64>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

} // namespace

ShelfMissingScan ShelfMissingScan::of(const QList<ShelfItem> &items, SearchedFolders searchedFolders, bool follow)
{
    ShelfMissingScan scan;
    for (const ShelfItem &item : items) {
        const ShelfFileStamp stamp = fileStamp(item.url);
        scan.stamps.insert(item.id, stamp);
        if (stamp.bytes >= 0) {
            // Forgotten once the file is present, so that a later disappearance is searched for
            // afresh.
            searchedFolders.remove(item.id);
            continue;
        }
        if (follow && item.bookmark) {
            // Finding a file by identity reads its whole old folder: every 2 s that is worth
            // doing only when something in the folder changed since the last fruitless search.
            const std::optional<FileBookmark> identity = FileBookmark::fromData(*item.bookmark);
            // Empty when the bookmark cannot be read or its folder is gone; nothing can then be
            // remembered, and resolving is tried on every pass.
            const auto stamp = identity ? folderStamp(QFileInfo(identity->path).absolutePath()) : std::nullopt;
            const bool searchedAlready = stamp && searchedFolders.value(item.id) == *stamp;
            if (!searchedAlready) {
                // Stored before the search with the time read beforehand: a change made during the
                // search differs from it and prompts another.
                if (stamp)
                    searchedFolders.insert(item.id, *stamp);
                if (const auto resolved = FileBookmark::resolve(*item.bookmark)) {
                    const QUrl found = standardizedFileUrl(QUrl::fromLocalFile(resolved->path));
                    // A result equal to the item's present URL is no relink; the item then counts
                    // as missing.
                    if (found != item.url && QFileInfo::exists(resolved->path)) {
                        searchedFolders.remove(item.id);
                        std::optional<QByteArray> renewed;
                        if (resolved->moved) {
                            if (const auto bookmark = FileBookmark::ofPath(resolved->path))
                                renewed = bookmark->toData();
                        }
                        scan.relinks.append(Relink{item.id, item.url, found, renewed});
                        continue;
                    }
                }
            }
        }
        scan.missing.insert(item.id);
    }
    scan.searchedFolders = std::move(searchedFolders);
    return scan;
}

} // namespace pondry
