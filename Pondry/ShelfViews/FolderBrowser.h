#pragma once

#include "model/ShelfItem.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace pondry {

class EntryCollectionView;
class ShelfViewModel;

// The contents of a folder opened inside a shelf, one level deep, hidden files left out, in name
// order, as a grid of 84 pt cells or a list. The folder is listed in the background when the
// browsed folder changes and again whenever it changes on disk; drawing only reads that list.
class FolderBrowser : public QWidget
{
    Q_OBJECT

public:
    struct Listing
    {
        QList<ShelfItem> entries;
        QSet<QUuid> folders;
    };

    explicit FolderBrowser(ShelfViewModel &vm, QWidget *parent = nullptr);

    // The same path always gives the same identifier, so an entry keeps its selection from one
    // listing to the next: a djb2 hash of the path's UTF-8 bytes, widened to 64 bits, and the
    // hash XOR the golden-ratio constant, laid out as a UUID's 36 characters.
    static QString stableID(const QUrl &url);
    // Lists the folder (any thread). A folder that cannot be listed gives no entries.
    static Listing list(const QString &folder, const QDateTime &now);

    // The folder shown and its entries as last listed.
    QUrl folder() const { return m_folder; }
    const QList<ShelfItem> &entries() const { return m_listing.entries; }
    bool isListed() const { return m_listed; }
    EntryCollectionView *collection() const { return m_collection; }
    QString emptyText() const;

Q_SIGNALS:
    // A listing arrived and is shown.
    void listed();

private:
    void folderChanged();
    void relist();
    void apply(const Listing &listing, quint64 generation);

    ShelfViewModel &m_vm;
    QStackedLayout *m_stack = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_blank = nullptr;
    EntryCollectionView *m_collection = nullptr;
    QFileSystemWatcher m_watcher;
    QUrl m_folder;
    Listing m_listing;
    bool m_listed = false;
    quint64 m_generation = 0;
};

} // namespace pondry
