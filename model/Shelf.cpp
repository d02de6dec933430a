/*
 * Builds a shelf and derives its sorted items, its display name and its hash from the stored
 * members. Nothing derived is kept: displayName() looks at the current items on each call, asking
 * them for their kinds and pluralWord() for the wording.
 */
#include "model/Shelf.h"

#include "model/Hashing.h"


namespace pondry {

// Members without a parameter keep the defaults of the class, so a new shelf has no close date,
// frame, dock edge or open size. In the initialisers the parameter names hide the members, so
// std::move takes from the parameters.
Shelf::Shelf(QUuid id, std::optional<QString> customName, QList<ShelfItem> items,
             std::optional<ShelfColor> color, bool isPinned, ShelfSort sort, QDateTime createdAt)
    : id(id),
      customName(std::move(customName)),
      items(std::move(items)),
      color(color),
      isPinned(isPinned),
      sort(sort),
      createdAt(std::move(createdAt))
{}

QList<ShelfItem> Shelf::sortedItems() const
{
    return sorted(sort, items);
}

QString pluralWord(FileKind kind)
{
    switch (kind) {
    case FileKind::folder: return QStringLiteral("Folders");
    case FileKind::application: return QStringLiteral("Applications");
    case FileKind::image: return QStringLiteral("Images");
    case FileKind::video: return QStringLiteral("Videos");
    case FileKind::audio: return QStringLiteral("Audio Files");
    case FileKind::pdf: return QStringLiteral("PDFs");
    case FileKind::text: return QStringLiteral("Text Files");
    case FileKind::document: return QStringLiteral("Documents");
    case FileKind::presentation: return QStringLiteral("Presentations");
    case FileKind::archive: return QStringLiteral("Archives");
    case FileKind::other: return QStringLiteral("Files");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new kind is not handled.
    return QStringLiteral("Files");
}

QString Shelf::displayName(bool intelligentNames) const
{
    if (customName && !customName->isEmpty())
        return *customName;
    // Must come before the calls to items.first() below, which need at least one item.
    if (items.isEmpty())
        return QStringLiteral("Empty Shelf");
    if (!intelligentNames)
        return QStringLiteral("Shelf");
    if (items.size() == 1)
        return items.first().fileName();

    const FileKind first = items.first().kind();
    // Stops at the first item that differs: PDF, PDF, image ends with false and gives "3 Items".
    bool sameKind = true;
    for (qsizetype i = 1; i < items.size() && sameKind; ++i)
        sameKind = items[i].kind() == first;
    // Plain digits: no grouping separator, whatever the locale.
    const QString count = QString::number(items.size());
    return count + QLatin1Char(' ') + (sameKind ? pluralWord(first) : QStringLiteral("Items"));
}

size_t qHash(const Shelf &s, size_t seed) noexcept
{
    return HashBuilder(seed)
        .addAll(s.id, s.customName, s.items, s.color, s.isPinned, s.sort, s.createdAt, s.closedAt,
                s.frame, s.dockEdge, s.isRetracted, s.keepInOwnSpace, s.alwaysShowIndicator, s.openSize)
        .value();
}

} // namespace pondry
