#pragma once

#include "model/Shelf.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace pondry {

// Shelf names for lists that show many shelves at once (the tray menu). A name made from the
// items' kinds needs each file's type, which means file-system calls; here they run on a pool
// thread once per shelf content, and the list shows a name that needs no file access until
// they arrive.
class ShelfNameCache : public QObject
{
    Q_OBJECT

public:
    // Runs on a pool thread; the default is the shelf's display name with intelligent names.
    using Namer = std::function<QString(const Shelf &shelf)>;

    explicit ShelfNameCache(Namer namer = {}, QObject *parent = nullptr);
    ~ShelfNameCache() override;

    // The shelf's name as `Shelf::displayName(intelligentNames)` gives it, never touching the
    // disk: names that depend on the items' kinds come from the cache, and while one is being
    // worked out the shelf reads as "<n> Items".
    QString name(const Shelf &shelf, bool intelligentNames);

    // Forgets the names of shelves that are not in `ids`, and the items they were made from.
    void retain(const QSet<QUuid> &ids);

signals:
    // Names that were being worked out have arrived; lists showing them may redraw.
    void namesArrived();

private:
    struct Entry
    {
        // The job whose answer the entry takes.
        quint64 job = 0;
        // The items the name is made from, shared with the library's list while it is unchanged.
        QList<ShelfItem> madeFrom;
        QString name;
        bool ready = false;
    };

    Namer m_namer;
    QHash<QUuid, Entry> m_entries;
    quint64 m_lastJob = 0;
    bool m_arrivalQueued = false;
};

} // namespace pondry
