/*
 * Keeps the entries of the last folder on the view model's path in step with the disk. A new path
 * or a change in the watched directory starts a listing on a worker thread; the result comes back
 * to the browser's own thread, where it goes to the view model and the collection view. Each
 * request takes a new generation number, and a result is used only while its number is still the
 * latest.
 */
#include "ShelfViews/FolderBrowser.h"

#include "Common/TextStyle.h"
#include "ShelfViews/CellPainting.h"
#include "ShelfViews/EntryCollectionView.h"
#include "Shelves/ShelfViewModel.h"
#include "model/ShelfSort.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

QString FolderBrowser::stableID(const QUrl &url)
{
    const QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
    quint64 h = 5381;
    // The cast keeps bytes above 127 positive where char is signed, so the hash does not depend on
    // the platform; overflow simply wraps.
    for (const char byte : path)
        h = h * 33 + static_cast<quint8>(byte);
    const quint64 g = h ^ 0x9e3779b97f4a7c15ULL;
    const QString t = QStringLiteral("%1%2").arg(h, 16, 16, QLatin1Char('0')).arg(g, 16, 16, QLatin1Char('0'));
    // Zero padding makes t exactly 32 digits, so the cuts fall in the same places for every path:
    // “/” hashes to 0x2b5d4 and gives 00000000-0002-b5d4-9e37-79b97f48c9c1.
    return t.mid(0, 8) + u'-' + t.mid(8, 4) + u'-' + t.mid(12, 4) + u'-' + t.mid(16, 4) + u'-' + t.mid(20, 12);
}

FolderBrowser::Listing FolderBrowser::list(const QString &folder, const QDateTime &now)
{
    Listing listing;
    // Without QDir::Hidden, hidden entries are skipped; QDir::System brings in broken links. Order
    // is left to the sort at the end.
    const QFileInfoList infos =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<ShelfItem> items;
    items.reserve(infos.size());
    for (const QFileInfo &info : infos) {
        const QUrl url = standardizedFileUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
        QUuid id(stableID(url));
        if (id.isNull())
            id = QUuid::createUuid();
        items.append(ShelfItem(id, url, std::nullopt, now, ShelfItem::Origin::file));
        if (info.isDir())
            listing.folders.insert(id);
    }
    listing.entries = sorted(ShelfSort::nameAscending, items);
    return listing;
}

FolderBrowser::FolderBrowser(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    m_stack = new QStackedLayout(this);
    m_blank = new QWidget(this);
    m_empty = TextStyle::label(QString(), TextStyle::Style::caption, TextStyle::Tone::secondary, false, this);
    m_empty->setFont(CellPainting::font(11));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setObjectName(QStringLiteral("folderEmpty"));
    m_collection = new EntryCollectionView(vm, EntryCollectionView::Source::folder, this);
    m_stack->addWidget(m_blank);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_collection);

    connect(&vm, &ShelfViewModel::folderPathChanged, this, &FolderBrowser::folderChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderBrowser::relist);
    folderChanged();
}

QString FolderBrowser::emptyText() const
{
    return tr("“%1” is empty").arg(QFileInfo(m_folder.toLocalFile()).fileName());
}

void FolderBrowser::folderChanged()
{
    const QUrl folder = m_vm.folderPath().isEmpty() ? QUrl() : m_vm.folderPath().constLast();
    // Testing m_listed lets the constructor's call through even when no folder is open and both
    // URLs are empty.
    if (folder == m_folder && m_listed)
        return;
    m_folder = folder;
    m_listed = false;
    m_listing = {};
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    if (!folder.isEmpty())
        m_watcher.addPath(folder.toLocalFile());
    // Until the first listing arrives the area stays blank rather than claiming the folder empty.
    m_stack->setCurrentWidget(m_blank);
    relist();
}

void FolderBrowser::relist()
{
    // Also outdates a listing still running for a folder just closed. After a change on disk, the
    // old entries stay on show until the new ones arrive.
    const quint64 generation = ++m_generation;
    if (m_folder.isEmpty()) {
        apply({}, generation);
        return;
    }
    // A folder re-created under the same path is watched again.
    if (m_watcher.directories().isEmpty())
        m_watcher.addPath(m_folder.toLocalFile());
    auto *watcher = new QFutureWatcher<Listing>(this);
    // Connected before setFuture so that a quick result is not missed. With this as context, the
    // handler runs on the browser's thread, and not after its destruction.
    connect(watcher, &QFutureWatcher<Listing>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        apply(watcher->result(), generation);
    });
    // The worker gets a static function and its own arguments, so it touches no member of the
    // browser.
    watcher->setFuture(QtConcurrent::run(&FolderBrowser::list, m_folder.toLocalFile(), QDateTime::currentDateTimeUtc()));
}

void FolderBrowser::apply(const Listing &listing, quint64 generation)
{
    // A newer listing was asked for meanwhile: this one is stale.
    if (generation != m_generation)
        return;
    m_listing = listing;
    m_listed = true;
    m_vm.setFolderEntries(listing.entries);
    QList<ShelfEntry> entries;
    entries.reserve(listing.entries.size());
    for (const ShelfItem &item : listing.entries)
        entries.append(ShelfEntry(item));
    m_collection->setEntries(entries, listing.folders);
    m_empty->setText(emptyText());
    m_stack->setCurrentWidget(entries.isEmpty() ? static_cast<QWidget *>(m_empty) : m_collection);
    emit listed();
}

} // namespace pondry
