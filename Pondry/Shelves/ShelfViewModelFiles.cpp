#include "Shelves/ShelfViewModel.h"

#include "Shelves/ShelfDialogs.h"
#include "Shelves/ShelfFileWatch.h"
#include "Shelves/ShelfWindowHost.h"

#include "Common/AppModel.h"
#include "model/FileBookmark.h"
#include "model/FileKind.h"
#include "model/ShelfLibrary.h"
#include "model/SizeCache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace pondry {

void ShelfViewModel::startCheckingFiles()
{
    scheduleMissingCheck();
    m_fileWatch = new ShelfFileWatch(this);
    connect(m_fileWatch, &ShelfFileWatch::changed, this, [this] {
        // An attended shelf's own check comes soon enough; a burst of changes (a copy of many
        // files) brings one check.
        if (m_folderChangeCheck || m_attended || m_tornDown)
            return;
        m_folderChangeCheck = later(folderChangeDelay, [](ShelfViewModel &vm) {
            vm.m_folderChangeCheck.reset();
            if (vm.m_tornDown || vm.m_attended)
                return;
            vm.checkMissingFiles();
            vm.refreshChangedTrees();
        });
    });
    // The shelf's files change: so do the folders and trees to watch.
    connect(&m_model, &AppModel::libraryChanged, this, [this] {
        const Shelf *shelf = openShelf();
        if (m_tornDown || !shelf)
            return;
        QList<EncodedUrl> urls;
        urls.reserve(shelf->items.size());
        for (const ShelfItem &item : shelf->items)
            urls.append(item.url);
        if (urls == m_watchedUrls)
            return;
        if (!m_attended)
            watchFolders();
        runMissingScan(shelf->items, false);
    });
    // Views draw missing files from this set only; a reopened shelf must not show its gone files
    // as present until the first timed check.
    if (const Shelf *shelf = openShelf())
        runMissingScan(shelf->items, false);
}

void ShelfViewModel::setAttended(bool attended)
{
    if (attended == m_attended || m_tornDown)
        return;
    m_attended = attended;
    if (attended) {
        if (m_fileWatch)
            m_fileWatch->setFolders({});
        if (m_folderChangeCheck)
            m_scheduler->cancel(*std::exchange(m_folderChangeCheck, std::nullopt));
        // What changed while nobody looked shows at once.
        checkMissingFiles();
        refreshChangedTrees();
        if (!m_missingCheck)
            scheduleMissingCheck();
        return;
    }
    if (m_missingCheck)
        m_scheduler->cancel(*std::exchange(m_missingCheck, std::nullopt));
    watchFolders();
}

QStringList ShelfViewModel::watchedFolders() const
{
    return m_fileWatch ? m_fileWatch->folders() : QStringList();
}

QHash<QUuid, QString> ShelfViewModel::watchedTrees() const
{
    return m_fileWatch ? m_fileWatch->trees() : QHash<QUuid, QString>();
}

bool ShelfViewModel::treesWatched() const
{
    return !m_fileWatch || m_fileWatch->treesWatched();
}

void ShelfViewModel::refreshChangedTrees()
{
    if (!m_fileWatch)
        return;
    const QSet<QUuid> changed = m_fileWatch->takeChangedTrees();
    const QHash<QUuid, QString> &trees = m_fileWatch->trees();
    bool any = false;
    for (const QUuid &id : changed) {
        if (const auto tree = trees.constFind(id); tree != trees.cend()) {
            SizeCache::shared().markStale(*tree);
            any = true;
        }
    }
    m_fileWatch->resume();
    if (any)
        emit filesChanged();
}

// The folders of the shelf's files (and, for a file already gone, of where it was), watched
// while the shelf is not attended.
void ShelfViewModel::watchFolders()
{
    // One watch per folder on the system's limited supply: a shelf of files from very many
    // folders keeps to the first few hundred.
    constexpr qsizetype mostFolders = 256;
    QStringList folders;
    if (const Shelf *shelf = openShelf()) {
        QSet<QString> seen;
        for (const ShelfItem &item : shelf->items) {
            if (!item.url.isLocalFile())
                continue;
            const QString folder = QFileInfo(item.url.toLocalFile()).absolutePath();
            if (!seen.contains(folder) && seen.size() < mostFolders) {
                seen.insert(folder);
                folders.append(folder);
            }
        }
    }
    if (!m_fileWatch)
        return;
    QStringList existing;
    for (const QString &folder : std::as_const(folders)) {
        if (m_fileWatch->folders().contains(folder) || QFileInfo(folder).isDir())
            existing.append(folder);
    }
    m_fileWatch->setFolders(existing);
}

void ShelfViewModel::scheduleMissingCheck()
{
    m_missingCheck = later(missingFileInterval, [](ShelfViewModel &vm) {
        vm.m_missingCheck.reset();
        if (vm.m_tornDown || !vm.m_attended)
            return;
        vm.scheduleMissingCheck();
        vm.checkMissingFiles();
        vm.refreshChangedTrees();
    });
}

void ShelfViewModel::checkMissingFiles()
{
    if (const Shelf *shelf = openShelf())
        runMissingScan(shelf->items, true);
}

void ShelfViewModel::runMissingScan(const QList<ShelfItem> &items, bool follow)
{
    if (items.size() <= missingScanInlineLimit) {
        applyMissingScan(ShelfMissingScan::of(items, m_searchedFolders, follow), follow);
        return;
    }
    // One pass at a time: a check asked for meanwhile runs on the shelf as it is once the pass
    // ends.
    if (m_missingScanRunning) {
        m_missingScanQueued = m_missingScanQueued || follow;
        return;
    }
    m_missingScanRunning = true;
    QPointer<ShelfViewModel> self(this);
    QThreadPool::globalInstance()->start([self, items, searched = m_searchedFolders, follow] {
        auto scan = std::make_shared<ShelfMissingScan>(ShelfMissingScan::of(items, searched, follow));
        QMetaObject::invokeMethod(qApp, [self, scan, follow] {
            if (!self)
                return;
            self->m_missingScanRunning = false;
            if (self->m_tornDown)
                return;
            self->applyMissingScan(*scan, follow);
            if (std::exchange(self->m_missingScanQueued, false))
                self->checkMissingFiles();
        }, Qt::QueuedConnection);
    });
}

void ShelfViewModel::applyMissingScan(const ShelfMissingScan &scan, bool follow)
{
    const Shelf *shelf = openShelf();
    if (!shelf)
        return;
    // The shelf may have changed while a long pass ran: what it says of items that left, or of
    // items that were relinked meanwhile, no longer holds.
    QHash<QUuid, EncodedUrl> current;
    for (const ShelfItem &item : std::as_const(shelf->items))
        current.insert(item.id, item.url);
    m_searchedFolders = scan.searchedFolders;
    for (const ShelfMissingScan::Relink &relink : scan.relinks) {
        if (current.value(relink.id) != relink.before)
            continue;
        changeLibrary([&](ShelfLibrary &library) {
            library.relinkItem(relink.id, m_shelfID, relink.found, relink.renewed);
        });
    }
    QSet<QUuid> missing;
    QList<QUuid> newlyMissing;
    for (const QUuid &id : scan.missing) {
        if (!current.contains(id))
            continue;
        missing.insert(id);
        if (follow && !m_notifiedMissing.contains(id)) {
            m_notifiedMissing.insert(id);
            newlyMissing.append(id);
        }
    }
    setMissingItems(missing);
    QHash<QUuid, FileStamp> stamps;
    for (auto it = scan.stamps.cbegin(); it != scan.stamps.cend(); ++it) {
        if (current.contains(it.key()))
            stamps.insert(it.key(), it.value());
    }
    // Items that came or went change the totals through the library; only files that changed
    // under items both checks saw are news here.
    bool changed = false;
    for (auto it = stamps.cbegin(); it != stamps.cend() && !changed; ++it) {
        const auto before = m_fileStamps.constFind(it.key());
        changed = before != m_fileStamps.cend() && *before != it.value();
    }
    // Folder items have their insides watched: a file growing in one leaves the folder's own
    // stamp as it was.
    // (The shelf as it is now: a relink above replaced the library.)
    if (const Shelf *now = openShelf(); now && m_fileWatch) {
        QHash<QUuid, QString> trees;
        m_watchedUrls.clear();
        for (const ShelfItem &item : std::as_const(now->items)) {
            m_watchedUrls.append(item.url);
            if (stamps.value(item.id).folder && item.url.isLocalFile() && item.url == current.value(item.id))
                trees.insert(item.id, item.url.toLocalFile());
        }
        m_fileWatch->setTrees(trees);
    }
    m_fileStamps = std::move(stamps);
    if (changed)
        emit filesChanged();
    if (newlyMissing.size() == 1) {
        const Shelf *now = openShelf();
        const auto item = now ? std::find_if(now->items.cbegin(), now->items.cend(),
                                             [&](const ShelfItem &i) { return i.id == newlyMissing.constFirst(); })
                              : QList<ShelfItem>::const_iterator();
        if (now && item != now->items.cend())
            notify(tr("“%1” can't be found. Rest on it to locate it.").arg(item->fileName()));
    } else if (newlyMissing.size() > 1) {
        notify(tr("%1 items can't be found.").arg(newlyMissing.size()));
    }
}

void ShelfViewModel::locate(const ShelfItem &item)
{
    const bool foldersAllowed = fileKindOf(item.url) == FileKind::folder || item.url.path().endsWith(u'/');
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(item.url.toLocalFile()).absolutePath());
    const std::optional<QUrl> chosen = ShelfDialogs::shared().locate(tr("Locate “%1”").arg(item.fileName()), folder,
                                                                     foldersAllowed,
                                                                     m_host ? m_host->dialogParent() : nullptr);
    if (!chosen || !chosen->isLocalFile())
        return;
    std::optional<QByteArray> bookmark;
    if (const auto identity = FileBookmark::ofUrl(*chosen))
        bookmark = identity->toData();
    changeLibrary([&](ShelfLibrary &library) { library.relinkItem(item.id, m_shelfID, *chosen, bookmark); });
    m_notifiedMissing.remove(item.id);
    m_searchedFolders.remove(item.id);
    QSet<QUuid> missing = m_missingItems;
    missing.remove(item.id);
    setMissingItems(missing);
}

bool ShelfViewModel::locateFromKeys()
{
    if (!m_folderPath.isEmpty() || m_selection.size() > 1)
        return false;
    std::optional<ShelfItem> target;
    if (m_selection.isEmpty()) {
        target = peekedItem();
    } else {
        for (const ShelfItem &item : sortedItems()) {
            if (m_selection.contains(item.id))
                target = item;
        }
    }
    if (!target || !m_missingItems.contains(target->id))
        return false;
    locate(*target);
    return true;
}

void ShelfViewModel::setMissingItems(const QSet<QUuid> &ids)
{
    if (ids == m_missingItems)
        return;
    m_missingItems = ids;
    emit missingItemsChanged();
}

} // namespace pondry
