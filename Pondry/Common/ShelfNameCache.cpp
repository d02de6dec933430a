#include "Common/ShelfNameCache.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace pondry {

namespace {

// Whether a name made from `madeFrom` still fits `items`: the name depends on the items'
// addresses (their kinds follow from the files there). The library copies a shelf's items by
// sharing them, so an unchanged shelf is the very list the name was made from, and telling so
// costs nothing however many items it holds.
bool sameAddresses(const QList<ShelfItem> &madeFrom, const QList<ShelfItem> &items)
{
    if (madeFrom.size() != items.size())
        return false;
    if (madeFrom.constData() == items.constData())
        return true;
    return std::equal(madeFrom.cbegin(), madeFrom.cend(), items.cbegin(),
                      [](const ShelfItem &a, const ShelfItem &b) { return a.url == b.url; });
}

bool needsFiles(const Shelf &shelf, bool intelligentNames)
{
    return intelligentNames && !(shelf.customName && !shelf.customName->isEmpty()) && shelf.items.size() > 1;
}

} // namespace

ShelfNameCache::ShelfNameCache(Namer namer, QObject *parent)
    : QObject(parent)
    , m_namer(namer ? std::move(namer) : Namer([](const Shelf &shelf) { return shelf.displayName(true); }))
{
}

ShelfNameCache::~ShelfNameCache() = default;

QString ShelfNameCache::name(const Shelf &shelf, bool intelligentNames)
{
    if (!needsFiles(shelf, intelligentNames))
        return shelf.displayName(intelligentNames);

    const QString waiting = QString::number(shelf.items.size()) + QStringLiteral(" Items");
    auto found = m_entries.find(shelf.id);
    if (found != m_entries.end() && sameAddresses(found->madeFrom, shelf.items)) {
        // Holding this list from now on makes the next look as cheap as the first.
        found->madeFrom = shelf.items;
        return found->ready ? found->name : waiting; // or on its way
    }

    const quint64 job = ++m_lastJob;
    m_entries.insert(shelf.id, Entry{job, shelf.items, QString(), false});
    QPointer<ShelfNameCache> self(this);
    QThreadPool::globalInstance()->start([self, namer = m_namer, shelf, job] {
        const QString name = namer(shelf);
        QMetaObject::invokeMethod(qApp, [self, id = shelf.id, job, name] {
            if (!self)
                return;
            auto entry = self->m_entries.find(id);
            // A newer content of the shelf asked meanwhile: its own answer is coming.
            if (entry == self->m_entries.end() || entry->job != job)
                return;
            entry->name = name;
            entry->ready = true;
            // One redraw for a burst of answers.
            if (!self->m_arrivalQueued) {
                self->m_arrivalQueued = true;
                QMetaObject::invokeMethod(self, [self] {
                    if (!self)
                        return;
                    self->m_arrivalQueued = false;
                    Q_EMIT self->namesArrived();
                }, Qt::QueuedConnection);
            }
        }, Qt::QueuedConnection);
    });
    return waiting;
}

void ShelfNameCache::retain(const QSet<QUuid> &ids)
{
    m_entries.removeIf([&](QHash<QUuid, Entry>::iterator entry) { return !ids.contains(entry.key()); });
}

} // namespace pondry
