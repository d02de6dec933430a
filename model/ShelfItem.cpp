/*
 * Creates shelf items and answers questions about them from their URL. The full constructor, which
 * make() also uses, standardizes the URL, and equality and hashing rely on that to treat different
 * spellings of a path alike; assigning to url directly skips it. Bookmarks are added separately by
 * withFileBookmarks().
 */
#include "model/ShelfItem.h"

#include "model/FileBookmark.h"
#include "model/FileSize.h"
#include "model/Hashing.h"

#include <QDir>
#include <QFileInfo>

namespace pondry {

// Works on the text alone, so the file need not exist: "/a/./b/../c.txt" becomes "/a/c.txt". A
// file URL with an empty path is returned as it is, since rebuilding it would give an empty URL.
QUrl standardizedFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::NormalizePathSegments);
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return url;
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

QDateTime currentWholeSecondUtc()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

ShelfItem::ShelfItem(QUuid id, const QUrl &url, std::optional<QByteArray> bookmark,
                     QDateTime addedAt, Origin origin, std::optional<QUuid> groupID,
                     std::optional<QString> groupName)
    : id(id),
      url(standardizedFileUrl(url)),
      bookmark(std::move(bookmark)),
      addedAt(std::move(addedAt)),
      origin(origin),
      groupID(groupID),
      groupName(std::move(groupName))
{}

ShelfItem ShelfItem::make(const QUrl &url, Origin origin)
{
    return ShelfItem(QUuid::createUuid(), url, std::nullopt, currentWholeSecondUtc(), origin);
}

// Works on its own copy of the list. Existing bookmarks are kept and an item that yields none
// stays without, so a repeated call only fills gaps.
QList<ShelfItem> ShelfItem::withFileBookmarks(QList<ShelfItem> items)
{
    for (ShelfItem &item : items) {
        if (item.bookmark)
            continue;
        if (const auto bookmark = FileBookmark::ofUrl(item.url))
            item.bookmark = bookmark->toData();
    }
    return items;
}

QString ShelfItem::fileName() const
{
    // Decoded for display, so "my%20file.txt" reads "my file.txt". The constructor's clean-up
    // drops a trailing slash from local paths, without which a folder's name would come out empty.
    return url.fileName(QUrl::FullyDecoded);
}

FileKind ShelfItem::kind() const
{
    // Straight from the path the URL spells: views ask this of every item.
    return url.isLocalFile() ? fileKindOfPath(url.toLocalFile()) : fileKindOf(url);
}

qint64 ShelfItem::byteSize() const
{
    return FileSize::bytes(url);
}

// False for a URL that is not a local file, and for a link whose target is gone, since
// QFileInfo::exists() follows links.
bool ShelfItem::fileExists() const
{
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

bool ShelfItem::operator==(const ShelfItem &other) const
{
    return id == other.id && url == other.url && bookmark == other.bookmark
        && addedAt == other.addedAt && origin == other.origin && groupID == other.groupID
        && groupName == other.groupName;
}

// Must cover no member that operator== leaves out, or equal items could hash differently.
size_t qHash(const ShelfItem &item, size_t seed) noexcept
{
    return HashBuilder(seed)
        .addAll(item.id, item.url, item.bookmark, item.addedAt, item.origin, item.groupID,
                item.groupName)
        .value();
}

} // namespace pondry
