/*
 * Turns clicks, arrow steps and hovering into the shelf's selection, the folder browser's
 * selection and the peeked item. A click goes to one of two parallel paths: shelf items are
 * selected by id in m_selection, entries of a browsed folder as whole items in m_folderSelection.
 * Double clicks on both paths meet in runDoubleClick, which follows the user's setting. Peeks
 * open, and for missing files close, through delayed work whose handles are emptied when it runs
 * or is cancelled.
 */
#include "Shelves/ShelfViewModel.h"

#include "Common/AppModel.h"
#include "model/FileKind.h"
#include "model/ShelfLibrary.h"

#include <algorithm>

namespace pondry {

void ShelfViewModel::pruneSelection()
{
    if (m_selection.isEmpty())
        return;
    const Shelf *shelf = openShelf();
    // With no open shelf the set is empty, so the whole selection goes.
    const QSet<QUuid> present = shelf ? idsOf(shelf->items) : QSet<QUuid>();
    setSelection(m_selection & present);
}

void ShelfViewModel::itemClicked(const ShelfItem &item, Qt::KeyboardModifiers modifiers, int clickCount)
{
    const QList<ShelfItem> items = sortedItems();
    // An open folder path alone does not decide: an item that belongs to the shelf is still
    // handled as a shelf item.
    const bool shelfItem = std::any_of(items.cbegin(), items.cend(),
                                       [&](const ShelfItem &i) { return i.id == item.id; });
    if (!m_folderPath.isEmpty() && !shelfItem) {
        folderItemClicked(item, modifiers, clickCount);
        return;
    }

    if (clickCount >= 2) {
        setSelection({item.id});
        runDoubleClick(item, false);
        return;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        QSet<QUuid> selection = m_selection;
        // remove returns false when the id was not selected, which makes this a toggle.
        if (!selection.remove(item.id))
            selection.insert(item.id);
        setSelection(selection);
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        // The anchor is the first selected item in sorted order, not the last one clicked. With
        // items 2 and 4 selected, a click on 6 selects 2 to 6, and a click on 3 selects 2 to 3.
        // With nothing selected the click falls through to a plain one.
        const auto anchor = std::find_if(items.cbegin(), items.cend(),
                                         [&](const ShelfItem &i) { return m_selection.contains(i.id); });
        const qsizetype clicked = items.indexOf(item);
        if (anchor != items.cend() && clicked >= 0) {
            const qsizetype from = std::min<qsizetype>(anchor - items.cbegin(), clicked);
            const qsizetype to = std::max<qsizetype>(anchor - items.cbegin(), clicked);
            QSet<QUuid> range;
            for (qsizetype i = from; i <= to; ++i)
                range.insert(items.at(i).id);
            setSelection(range);
            return;
        }
    }
    setSelection({item.id});
}

void ShelfViewModel::folderItemClicked(const ShelfItem &item, Qt::KeyboardModifiers modifiers, int clickCount)
{
    if (clickCount >= 2) {
        setFolderSelection({item});
        runDoubleClick(item, true);
        return;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        QList<ShelfItem> selection = m_folderSelection;
        const auto before = selection.size();
        selection.removeIf([&](const ShelfItem &i) { return i.id == item.id; });
        // An unchanged size means the item was not selected, so it is added.
        if (selection.size() == before)
            selection.append(item);
        setFolderSelection(selection);
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        const QList<ShelfItem> &entries = m_folderEntries;
        const auto selected = [&](const ShelfItem &entry) {
            return std::any_of(m_folderSelection.cbegin(), m_folderSelection.cend(),
                               [&](const ShelfItem &s) { return s.id == entry.id; });
        };
        const auto anchor = std::find_if(entries.cbegin(), entries.cend(), selected);
        const auto clicked = std::find_if(entries.cbegin(), entries.cend(),
                                          [&](const ShelfItem &e) { return e.id == item.id; });
        if (anchor != entries.cend() && clicked != entries.cend()) {
            const auto from = std::min(anchor, clicked);
            const auto to = std::max(anchor, clicked);
            // The list constructor takes an end past the last element, hence to + 1, which keeps
            // the far end of the range in.
            setFolderSelection(QList<ShelfItem>(from, to + 1));
            return;
        }
    }
    setFolderSelection({item});
}

void ShelfViewModel::runDoubleClick(const ShelfItem &item, bool inFolderBrowser)
{
    ActionID action = ActionID::open;
    switch (m_model.settings().doubleClickFiles) {
    case AppSettings::DoubleClickFiles::open:
        // In detail mode a folder is browsed in place, one level deeper than the current path; in
        // other modes it goes to the open action like a file.
        if (fileKindOf(item.url) == FileKind::folder && m_mode == Mode::detail) {
            setFolderPath(m_folderPath + QList<QUrl>{item.url});
            return;
        }
        action = ActionID::open;
        break;
    case AppSettings::DoubleClickFiles::quickLook:
        action = ActionID::quickLook;
        break;
    case AppSettings::DoubleClickFiles::reveal:
        action = ActionID::reveal;
        break;
    case AppSettings::DoubleClickFiles::nothing:
        return;
    }
    QList<ShelfItem> targets{item};
    if (!inFolderBrowser) {
        // On the shelf, an item that is among the current action targets brings them all along;
        // otherwise, and in the folder browser, the action gets this item alone.
        const QList<ShelfItem> current = actionTargets();
        if (std::any_of(current.cbegin(), current.cend(), [&](const ShelfItem &i) { return i.id == item.id; }))
            targets = current;
    }
    perform(action, targets);
}

void ShelfViewModel::selectAll()
{
    setSelection(idsOf(sortedItems()));
}

void ShelfViewModel::moveSelection(int by)
{
    QList<ShelfItem> visible;
    // Steps follow the order of entries with groups flattened, so in an open group they stay among
    // its members.
    for (const ShelfEntry &entry : entries())
        visible += entry.items();
    if (visible.isEmpty())
        return;
    const auto selected = std::find_if(visible.cbegin(), visible.cend(),
                                       [&](const ShelfItem &i) { return m_selection.contains(i.id); });
    const qsizetype length = visible.size();
    // With nothing visible selected, the start lies just outside the list: a step of 1 goes from
    // -1 to 0, and a step of -1 from length to length - 1. The clamp below stops at both ends
    // without wrapping around. With several selected, the first one counts.
    const qsizetype current = selected != visible.cend() ? selected - visible.cbegin() : (by > 0 ? -1 : length);
    const qsizetype next = std::min(std::max<qsizetype>(current + by, 0), length - 1);
    setSelection({visible.at(next).id});
    if (m_mode == Mode::stack)
        setMode(Mode::detail);
}

void ShelfViewModel::peek(const QUuid &id, bool show)
{
    // At most one opening waits: a pointer crossing several items quickly does not open a peek for
    // those it has already left.
    if (m_peekWork) {
        m_scheduler->cancel(*m_peekWork);
        m_peekWork.reset();
    }
    if (show) {
        m_peekWork = later(peekDelay, [id](ShelfViewModel &vm) {
            vm.m_peekWork.reset();
            vm.setPeekID(id);
        });
    } else if (m_peekID == id) {
        // A missing file's bar offers "Locate…": it stays while the pointer travels down to
        // it, and the bar itself keeps it (keepPeek) once the pointer is there.
        if (m_missingItems.contains(id)) {
            // An earlier clear is cancelled first, so its handle is not overwritten while it still
            // waits.
            cancelPeekClear();
            m_peekClearWork = later(peekLinger, [id](ShelfViewModel &vm) {
                vm.m_peekClearWork.reset();
                // Another item may be peeked by the time this runs; that peek is left open.
                if (vm.m_peekID == id)
                    vm.setPeekID(std::nullopt);
            });
            return;
        }
        setPeekID(std::nullopt);
    }
}

void ShelfViewModel::keepPeek()
{
    // The peek then stays until a later call closes or replaces it.
    cancelPeekClear();
}

void ShelfViewModel::cancelPeekClear()
{
    if (m_peekClearWork) {
        m_scheduler->cancel(*m_peekClearWork);
        m_peekClearWork.reset();
    }
}

std::optional<ShelfItem> ShelfViewModel::peekedItem() const
{
    if (!m_peekID)
        return std::nullopt;
    // The id can outlive its item, so it is looked up among the present items, and one that has
    // left the shelf gives nothing.
    for (const ShelfItem &item : sortedItems()) {
        if (item.id == *m_peekID)
            return item;
    }
    return std::nullopt;
}

} // namespace pondry
