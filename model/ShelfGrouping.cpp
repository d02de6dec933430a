/*
 * Turns a flat list of items into the rows of a shelf view and finds names for new groups. Groups
 * are rebuilt from the groupID and groupName on the items at each call to entries(), which wraps
 * them in ShelfEntry values. groupName() works from file paths instead, and uses the data folder
 * to rule out parents whose names should not be shown. The accessors and hashes of the row types
 * are here as well.
 */
#include "model/ShelfGrouping.h"

#include "model/Hashing.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

namespace pondry {

size_t qHash(const ItemGroup &group, size_t seed) noexcept
{
    return HashBuilder(seed).addAll(group.id, group.name, group.items).value();
}

QUuid ShelfEntry::id() const
{
    return isGroup() ? group()->id : item()->id;
}

QList<ShelfItem> ShelfEntry::items() const
{
    return isGroup() ? group()->items : QList<ShelfItem>{*item()};
}

size_t qHash(const ShelfEntry &entry, size_t seed) noexcept
{
    HashBuilder hash(seed);
    // The leading 1 or 0 records which alternative is held, so it takes part in the hash along
    // with the contents.
    if (entry.isGroup())
        hash.addAll(1, *entry.group());
    else
        hash.addAll(0, *entry.item());
    return hash.value();
}

namespace ShelfGrouping {

QList<ShelfEntry> entries(const QList<ShelfItem> &items)
{
    // Collected in a pass of its own because a group's size and members must be known when its
    // first member is reached. Members need not be adjacent: A and C of one group with a plain B
    // between them give the rows {A, C} and B.
    QHash<QUuid, QList<ShelfItem>> members;
    for (const ShelfItem &item : items) {
        if (item.groupID)
            members[*item.groupID].append(item);
    }

    QList<ShelfEntry> result;
    QSet<QUuid> emitted;
    for (const ShelfItem &item : items) {
        if (!item.groupID) {
            result.append(ShelfEntry(item));
            continue;
        }
        // The first pass entered every groupID, so operator[] finds an entry and never inserts
        // one, which keeps this reference valid.
        const QList<ShelfItem> &group = members[*item.groupID];
        if (group.size() < 2) {
            result.append(ShelfEntry(item));
            continue;
        }
        if (emitted.contains(*item.groupID))
            continue;
        emitted.insert(*item.groupID);
        QString name;
        // The first non-empty name in display order wins if members disagree.
        for (const ShelfItem &member : group) {
            if (member.groupName && !member.groupName->isEmpty()) {
                name = *member.groupName;
                break;
            }
        }
        if (name.isEmpty())
            name = QString::number(group.size()) + QStringLiteral(" Items");
        result.append(ShelfEntry(ItemGroup{*item.groupID, name, group}));
    }
    return result;
}

QString defaultDataFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("PONDRY_DATA_DIR");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Pondry");
}

namespace {

// Both paths must be cleaned beforehand, without a trailing slash. The added "/" keeps
// "/data/Pondry2" from counting as inside "/data/Pondry"; the root is handled apart because it
// would turn into "//".
bool isWithin(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (folder == QLatin1String("/"))
        return true;
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Inside the data folder, as spelled or with links resolved (a data folder reached through a
// link must still be recognised).
bool isInDataFolder(const QString &path, const QString &dataFolder)
{
    const QString folder = QDir::cleanPath(dataFolder);
    if (isWithin(path, folder))
        return true;
    // canonicalFilePath() is empty for a path that does not exist, so in that case only the
    // comparison as spelled above can succeed.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QString realPath = QFileInfo(path).canonicalFilePath();
    return !realFolder.isEmpty() && !realPath.isEmpty() && isWithin(realPath, realFolder);
}

} // namespace

QString groupName(const QList<QUrl> &urls, const std::optional<QString> &source,
                  const QString &dataFolder)
{
    // A set of one means that all files share a parent: "/a/trip/1.jpg" and "/a/trip/2.jpg" give
    // "trip". An empty list leaves no parent and falls through to the source or the count.
    QSet<QString> parents;
    for (const QUrl &url : urls) {
        const QString path = QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.path());
        parents.insert(QFileInfo(path).path());
    }
    if (parents.size() == 1) {
        const QString parent = *parents.cbegin();
        const QString folder = dataFolder.isEmpty() ? defaultDataFolder() : dataFolder;
        // The "/Pondry/" test stays for files of a data folder that moved since they were made.
        if (parent != QLatin1String("/") && !parent.contains(QLatin1String("/Pondry/"))
            && !isInDataFolder(parent, folder)) {
            const QString name = QFileInfo(parent).fileName();
            if (!name.isEmpty())
                return name;
        }
    }
    if (source && !source->isEmpty())
        return QStringLiteral("From ") + *source;
    return QString::number(urls.size()) + QStringLiteral(" Items");
}

} // namespace ShelfGrouping

} // namespace pondry
