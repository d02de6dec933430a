/*
 * Sorts a list of positions rather than the items themselves, then copies the items out in that
 * order. The keys a mode needs are gathered first, at the same positions as the input, and the
 * comparisons read them from there. Stable sorting keeps items with equal keys in their input
 * order.
 */
#include "model/ShelfSort.h"

#include "model/ShelfItem.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <vector>

namespace pondry {

namespace {

QCollator fileNameCollator()
{
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

QList<ShelfItem> sorted(ShelfSort mode, const QList<ShelfItem> &items, const ItemSizeFunction &sizeOf)
{
    const qsizetype n = items.size();
    // Sizes 100, 300, 100 turn the positions 0, 1, 2 into 1, 0, 2: the largest comes first and the
    // two equal ones keep their order.
    std::vector<qsizetype> order(size_t(n), 0);
    std::iota(order.begin(), order.end(), 0);

    // Decorate: every key is computed once, before any comparison runs.
    const bool byName = mode == ShelfSort::nameAscending || mode == ShelfSort::nameDescending
                        || mode == ShelfSort::kind;
    // Only the vectors the mode needs are filled; the others stay empty and must not be indexed.
    std::vector<QCollatorSortKey> names;
    std::vector<QString> kinds;
    std::vector<qint64> sizes;
    if (byName) {
        const QCollator collator = fileNameCollator();
        names.reserve(size_t(n));
        for (const ShelfItem &item : items)
            names.push_back(collator.sortKey(item.fileName()));
    }
    if (mode == ShelfSort::kind) {
        kinds.reserve(size_t(n));
        for (const ShelfItem &item : items)
            kinds.push_back(json::toString(item.kind()));
    }
    if (mode == ShelfSort::size) {
        sizes.reserve(size_t(n));
        for (const ShelfItem &item : items)
            sizes.push_back(sizeOf ? sizeOf(item) : item.byteSize());
    }

    const auto name = [&](qsizetype a, qsizetype b) { return names[size_t(a)].compare(names[size_t(b)]); };
    switch (mode) {
    case ShelfSort::dateAdded:
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return items[a].addedAt < items[b].addedAt; });
        break;
    case ShelfSort::nameAscending:
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return name(a, b) < 0; });
        break;
    case ShelfSort::nameDescending:
        // Compares the other way round instead of reversing the ascending result, so names that
        // differ only in case keep their input order here too.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return name(a, b) > 0; });
        break;
    case ShelfSort::kind:
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            // Kinds are ordered by the text of their names, not by their enum values; within one
            // kind the file name decides.
            const int byKind = kinds[size_t(a)].compare(kinds[size_t(b)]);
            return byKind != 0 ? byKind < 0 : name(a, b) < 0;
        });
        break;
    case ShelfSort::size:
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return sizes[size_t(a)] > sizes[size_t(b)]; });
        break;
    }

    QList<ShelfItem> result;
    result.reserve(n);
    for (qsizetype index : order)
        result.append(items[index]);
    return result;
}

} // namespace pondry
