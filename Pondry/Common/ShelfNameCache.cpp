#include "Common/ShelfNameCache.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace pondry {

namespace {

// What the name depends on: the items' addresses (their kinds follow from the files there).
size_t signatureOf(const Shelf &shelf)
{
    size_t seed = ::qHash(qint64(shelf.items.size()));
    for (const ShelfItem &item : shelf.items)
        seed = qHashMulti(seed, item.url.toEncoded());
    return seed;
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

    const size_t signature = signatureOf(shelf);
    auto found = m_entries.find(shelf.id);
    if (found != m_entries.end() && found->signature == signature && found->ready)
        return found->name;
    const QString waiting = QString::number(shelf.items.size()) + QStringLiteral(" Items");
    if (found != m_entries.end() && found->signature == signature)
        return waiting; // on its way

    m_entries.insert(shelf.id, Entry{signature, QString(), false});
    QPointer<ShelfNameCache> self(this);
    QThreadPool::globalInstance()->start([self, namer = m_namer, shelf, signature] {
        const QString name = namer(shelf);
        QMetaObject::invokeMethod(qApp, [self, id = shelf.id, signature, name] {
            if (!self)
                return;
            auto entry = self->m_entries.find(id);
            // A newer content of the shelf asked meanwhile: its own answer is coming.
            if (entry == self->m_entries.end() || entry->signature != signature)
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
