/*
 * Edits the groups of a shelf, removes items, and lets the last removal or spread be taken back
 * for a while. Edits go through changeLibrary with the shelf's id, while files dropped from
 * outside go to the host; selection, peek and open group are then brought into line. spread and
 * remove each leave a record, m_lastSpread and m_undoRemoved, which a timer made with later clears
 * unless undo uses it first.
 */
#include "Shelves/ShelfViewModel.h"

#include "Shelves/ShelfDialogs.h"
#include "Shelves/ShelfWindowHost.h"

#include "Common/AppModel.h"
#include "model/ShelfGrouping.h"
#include "model/ShelfLibrary.h"

namespace pondry {

namespace {

// Only blanks and tabs count as empty around a group name; what the user typed is kept.
QString trimmedOfBlanks(const QString &text)
{
    // The loops stop where from meets to, so a text of blanks alone gives an empty string. For " a
    // ", from becomes 1 and to becomes 2, and mid(1, 1) gives "a".
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text.at(from) == u' ' || text.at(from) == u'\t'))
        ++from;
    while (to > from && (text.at(to - 1) == u' ' || text.at(to - 1) == u'\t'))
        --to;
    return text.mid(from, to - from);
}

} // namespace

QList<ShelfEntry> ShelfViewModel::entries() const
{
    const QList<ShelfItem> items = sortedItems();
    if (!m_openGroup)
        return ShelfGrouping::entries(items);
    // Inside an open group its members are listed as single entries, still in the order of
    // sortedItems.
    QList<ShelfEntry> members;
    for (const ShelfItem &item : items) {
        if (item.groupID == m_openGroup)
            members.append(ShelfEntry(item));
    }
    return members;
}

void ShelfViewModel::spread(const ItemGroup &group)
{
    QList<QUuid> ids;
    // The ids must be caught here: undoSpread needs them to gather the same items again.
    changeLibrary([&](ShelfLibrary &library) { ids = library.ungroup(group.id, m_shelfID); });
    setPeekID(std::nullopt);
    if (m_openGroup == group.id)
        setOpenGroup(std::nullopt);
    setLastSpread(SpreadRecord{group.id, group.name, ids});
    // Spreading another group does not cancel this timer, so it compares ids: after spreading A
    // and then B, A's timer leaves B's record alone.
    later(putBackWindow, [groupID = group.id](ShelfViewModel &vm) {
        if (vm.m_lastSpread && vm.m_lastSpread->groupID == groupID)
            vm.setLastSpread(std::nullopt);
    });
}

void ShelfViewModel::undoSpread()
{
    if (!m_lastSpread)
        return;
    const SpreadRecord record = *m_lastSpread;
    changeLibrary([&](ShelfLibrary &library) {
        // The recorded id and name are used again, so the items return to the group they left
        // rather than to a new one.
        library.groupItems(QSet<QUuid>(record.itemIDs.cbegin(), record.itemIDs.cend()), m_shelfID, record.groupID,
                           record.name);
    });
    setLastSpread(std::nullopt);
}

void ShelfViewModel::groupSelection()
{
    QList<ShelfItem> selected;
    for (const ShelfItem &item : sortedItems()) {
        if (m_selection.contains(item.id))
            selected.append(item);
    }
    // What counts is the selected items found on the shelf, not the size of m_selection; a group
    // is made from two or more.
    if (selected.size() < 2) {
        beep();
        return;
    }
    QList<QUrl> urls;
    for (const ShelfItem &item : selected)
        urls.append(item.url);
    const QString name = ShelfGrouping::groupName(urls, std::nullopt, m_model.folders().root());
    changeLibrary([&](ShelfLibrary &library) {
        library.groupItems(idsOf(selected), m_shelfID, QUuid::createUuid(), name);
    });
    setSelection({});
}

bool ShelfViewModel::dropOnGroup(const ItemGroup &group, const QMimeData *data, const std::optional<ShelfDrag> &fromShelf)
{
    if (fromShelf) {
        // A drag from another shelf is turned down before anything changes.
        if (fromShelf->shelfID != m_shelfID)
            return false;
        const QSet<QUuid> dragged(fromShelf->itemIDs.cbegin(), fromShelf->itemIDs.cend());
        changeLibrary([&](ShelfLibrary &library) {
            library.update(m_shelfID, [&](Shelf &shelf) {
                for (ShelfItem &item : shelf.items) {
                    if (dragged.contains(item.id)) {
                        // Items already on this shelf are regrouped in place: they keep their ids
                        // and their position in the list.
                        item.groupID = group.id;
                        item.groupName = group.name;
                    }
                }
            });
        });
        return true;
    }
    importDrop(data, [this, group](QList<ShelfItem> items) {
        // The group is set before the host receives the items, so they arrive as members.
        for (ShelfItem &item : items) {
            item.groupID = group.id;
            item.groupName = group.name;
        }
        if (m_host)
            m_host->addItems(items);
    });
    return true;
}

void ShelfViewModel::renameGroup(const ItemGroup &group)
{
    const std::optional<QString> name =
        ShelfDialogs::shared().renameGroup(group.name, m_host ? m_host->dialogParent() : nullptr);
    // The trimmed text serves this test alone: "  " is refused, while " Trip " is stored with its
    // blanks.
    if (!name || trimmedOfBlanks(*name).isEmpty())
        return;
    changeLibrary([&](ShelfLibrary &library) { library.renameGroup(group.id, m_shelfID, *name); });
}

void ShelfViewModel::remove(const QList<ShelfItem> &items)
{
    if (items.isEmpty())
        return;
    const QSet<QUuid> ids = idsOf(items);
    changeLibrary([&](ShelfLibrary &library) { library.removeItems(ids, m_shelfID); });
    setSelection(m_selection - ids);
    if (m_peekID && ids.contains(*m_peekID))
        setPeekID(std::nullopt);
    // Whole items are kept, not just ids, because undo has to add them to the library again.
    setUndoRemoved(items);
    // The latest removal gets its whole window: the same items removed again after an undo
    // would otherwise be dropped by the earlier removal's expiry.
    if (m_undoExpiry)
        m_scheduler->cancel(*m_undoExpiry);
    m_undoExpiry = later(undoWindow, [](ShelfViewModel &vm) {
        vm.m_undoExpiry.reset();
        vm.setUndoRemoved({});
    });
}

void ShelfViewModel::undo()
{
    // One call takes back one thing, and a removal goes before a spread, whichever came last.
    if (!m_undoRemoved.isEmpty()) {
        const QList<ShelfItem> items = m_undoRemoved;
        // A shelf that has closed meanwhile takes nothing back; the failure is of no use to anyone.
        changeLibrary([&](ShelfLibrary &library) { (void)library.add(items, m_shelfID); });
        if (m_undoExpiry)
            m_scheduler->cancel(*std::exchange(m_undoExpiry, std::nullopt));
        setUndoRemoved({});
    } else if (m_lastSpread) {
        undoSpread();
    } else {
        beep();
    }
}

} // namespace pondry
