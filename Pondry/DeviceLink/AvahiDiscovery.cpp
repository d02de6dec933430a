#include "Pondry/DeviceLink/AvahiDiscovery.h"

#include <QDebug>
#include <QPointer>
#include <QtEndian>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <set>

namespace pondry {

namespace {

constexpr qsizetype kMaxField = 64;

// Avahi's lock, held for the calls made from the GUI thread.
class Locked
{
public:
    explicit Locked(AvahiThreadedPoll *poll)
        : m_poll(poll)
    {
        avahi_threaded_poll_lock(m_poll);
    }
    ~Locked() { avahi_threaded_poll_unlock(m_poll); }

private:
    AvahiThreadedPoll *m_poll;
};

QString txtValue(AvahiStringList *txt, const char *key, bool *bad)
{
    AvahiStringList *entry = avahi_string_list_find(txt, key);
    if (!entry)
        return {};
    char *k = nullptr;
    char *v = nullptr;
    size_t size = 0;
    if (avahi_string_list_get_pair(entry, &k, &v, &size) != 0) {
        *bad = true;
        return {};
    }
    QString value;
    if (!v || size > size_t(kMaxField))
        *bad = true;
    else
        value = QString::fromUtf8(v, qsizetype(size));
    avahi_free(k);
    avahi_free(v);
    return value;
}

} // namespace

struct AvahiDiscovery::Avahi
{
    AvahiDiscovery *owner = nullptr;
    AvahiThreadedPoll *poll = nullptr;
    AvahiClient *client = nullptr;
    AvahiEntryGroup *group = nullptr;
    AvahiServiceBrowser *browser = nullptr;
    std::set<AvahiServiceResolver *> resolvers;
    bool wanted = false;
    QByteArray name;
    QByteArray id;
    QByteArray kind;
    quint16 port = 0;

    ~Avahi()
    {
        if (poll)
            avahi_threaded_poll_stop(poll);
        withdraw();
        if (client)
            avahi_client_free(client);
        if (poll)
            avahi_threaded_poll_free(poll);
    }

    // Under the lock, or before the thread runs.
    void withdraw()
    {
        for (AvahiServiceResolver *resolver : resolvers)
            avahi_service_resolver_free(resolver);
        resolvers.clear();
        if (browser)
            avahi_service_browser_free(browser);
        browser = nullptr;
        if (group)
            avahi_entry_group_free(group);
        group = nullptr;
    }

    void publish(AvahiClient *c)
    {
        if (!wanted || avahi_client_get_state(c) != AVAHI_CLIENT_S_RUNNING)
            return;
        if (!group)
            group = avahi_entry_group_new(c, &Avahi::onGroup, this);
        if (!group)
            return;
        avahi_entry_group_reset(group);
        const QByteArray idPair = "id=" + id;
        const QByteArray kindPair = "kind=" + kind;
        AvahiStringList *txt = avahi_string_list_new(idPair.constData(), kindPair.constData(), nullptr);
        const int error = avahi_entry_group_add_service_strlst(
            group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.constData(),
            qPrintable(LinkDiscovery::serviceType()), nullptr, nullptr, port, txt);
        avahi_string_list_free(txt);
        if (error == AVAHI_ERR_COLLISION) {
            rename();
            return;
        }
        if (error < 0 || avahi_entry_group_commit(group) < 0)
            qWarning() << "device link: Avahi does not publish this device:" << avahi_strerror(avahi_client_errno(c));
        if (!browser)
            browser = avahi_service_browser_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                qPrintable(LinkDiscovery::serviceType()), nullptr,
                                                AvahiLookupFlags(0), &Avahi::onBrowse, this);
    }

    // Another service on the network has the name: take Avahi's next one ("Desk #2").
    void rename()
    {
        char *next = avahi_alternative_service_name(name.constData());
        name = next;
        avahi_free(next);
        if (client)
            publish(client);
    }

    static void onClient(AvahiClient *c, AvahiClientState state, void *data)
    {
        auto *self = static_cast<Avahi *>(data);
        if (state == AVAHI_CLIENT_S_RUNNING) {
            self->publish(c);
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            if (self->group)
                avahi_entry_group_reset(self->group);
        } else if (state == AVAHI_CLIENT_FAILURE) {
            qWarning() << "device link: the Avahi daemon went away:" << avahi_strerror(avahi_client_errno(c));
        }
    }

    static void onGroup(AvahiEntryGroup *, AvahiEntryGroupState state, void *data)
    {
        if (state == AVAHI_ENTRY_GROUP_COLLISION)
            static_cast<Avahi *>(data)->rename();
    }

    static void onBrowse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                         AvahiLookupResultFlags, void *data)
    {
        auto *self = static_cast<Avahi *>(data);
        if (!name || !type || !domain)
            return;
        if (event == AVAHI_BROWSER_NEW) {
            AvahiServiceResolver *resolver = avahi_service_resolver_new(
                self->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET, AvahiLookupFlags(0),
                &Avahi::onResolve, self);
            if (resolver)
                self->resolvers.insert(resolver);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            const QString key = keyOf(interface, name, domain);
            QMetaObject::invokeMethod(self->owner, [owner = self->owner, key] { owner->removed(key); },
                                      Qt::QueuedConnection);
        }
    }

    static void onResolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol,
                          AvahiResolverEvent event, const char *name, const char *, const char *domain,
                          const char *, const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                          AvahiLookupResultFlags, void *data)
    {
        auto *self = static_cast<Avahi *>(data);
        self->resolvers.erase(resolver);
        avahi_service_resolver_free(resolver);
        if (event != AVAHI_RESOLVER_FOUND || !name || !domain || !address || address->proto != AVAHI_PROTO_INET
            || port == 0)
            return;
        bool bad = false;
        QMap<QString, QString> info;
        if (avahi_string_list_find(txt, "id"))
            info.insert(QStringLiteral("id"), txtValue(txt, "id", &bad));
        if (avahi_string_list_find(txt, "kind"))
            info.insert(QStringLiteral("kind"), txtValue(txt, "kind", &bad));
        if (bad)
            return;
        const QString key = keyOf(interface, name, domain);
        const QString display = QString::fromUtf8(name);
        const QHostAddress host(quint32(qFromBigEndian(address->data.ipv4.address)));
        QMetaObject::invokeMethod(
            self->owner,
            [owner = self->owner, key, display, info, host, port] { owner->resolved(key, display, info, host, port); },
            Qt::QueuedConnection);
    }

    static QString keyOf(AvahiIfIndex interface, const char *name, const char *domain)
    {
        return QString::number(interface) + QLatin1Char('|') + QString::fromUtf8(name) + QLatin1Char('|')
               + QString::fromUtf8(domain);
    }
};

AvahiDiscovery::AvahiDiscovery(QObject *parent)
    : LinkDiscovery(parent)
    , m_avahi(std::make_unique<Avahi>())
{
    m_avahi->owner = this;
}

AvahiDiscovery::~AvahiDiscovery() = default;

std::unique_ptr<AvahiDiscovery> AvahiDiscovery::connectToDaemon(QObject *parent)
{
    std::unique_ptr<AvahiDiscovery> discovery(new AvahiDiscovery(parent));
    Avahi &avahi = *discovery->m_avahi;
    avahi.poll = avahi_threaded_poll_new();
    if (!avahi.poll)
        return nullptr;
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL this fails at once when no daemon answers.
    avahi.client = avahi_client_new(avahi_threaded_poll_get(avahi.poll), AvahiClientFlags(0), &Avahi::onClient,
                                    &avahi, &error);
    if (!avahi.client || avahi_threaded_poll_start(avahi.poll) < 0)
        return nullptr;
    return discovery;
}

void AvahiDiscovery::start(const LinkAdvertisement &advertisement, quint16 port)
{
    stop();
    Locked lock(m_avahi->poll);
    m_avahi->wanted = true;
    m_avahi->name = advertisement.displayName.toUtf8();
    m_avahi->id = advertisement.id.toUtf8();
    m_avahi->kind = advertisement.kind.toUtf8();
    m_avahi->port = port;
    m_avahi->publish(m_avahi->client);
}

void AvahiDiscovery::stop()
{
    {
        Locked lock(m_avahi->poll);
        m_avahi->wanted = false;
        m_avahi->withdraw();
    }
    m_handles.clear();
}

void AvahiDiscovery::resolved(const QString &key, const QString &name, const QMap<QString, QString> &info,
                              const QHostAddress &address, quint16 port)
{
    if (!m_avahi->wanted)
        return;
    const PeerHandle handle = address.toString() + QLatin1Char(':') + QString::number(port);
    const auto it = m_handles.constFind(key);
    if (it != m_handles.constEnd()) {
        if (*it == handle)
            return;
        const PeerHandle old = *it;
        m_handles.remove(key);
        emit peerLost(old);
    }
    m_handles.insert(key, handle);
    emit peerFound(handle, name, info, address, port);
}

void AvahiDiscovery::removed(const QString &key)
{
    const auto it = m_handles.constFind(key);
    if (it == m_handles.constEnd())
        return;
    const PeerHandle handle = *it;
    m_handles.remove(key);
    emit peerLost(handle);
}

} // namespace pondry

#include "moc_AvahiDiscovery.cpp"
