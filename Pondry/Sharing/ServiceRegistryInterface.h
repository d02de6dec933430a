#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pondry {

class ShareService;

// One entry of the table of known share services.
struct KnownService
{
    QString id;
    QString name;
    QString symbol;
    QString description;

    friend bool operator==(const KnownService &, const KnownService &) = default;
};

// The share services by identifier ("icloud", "dropbox", "gdrive", "onedrive", "s3").
class ServiceRegistryInterface
{
public:
    virtual ~ServiceRegistryInterface() = default;
    // The known services this copy can offer, in table order (an OAuth service needs its
    // client identifier). GUI thread.
    virtual QList<KnownService> availableServices() = 0;
    // The raw action identifiers ("service.<id>") of the known services left out above.
    virtual QStringList unavailableServiceActions() = 0;
    // The service, or none for an unknown identifier or an OAuth service without a client id.
    virtual std::shared_ptr<ShareService> service(const QString &identifier) = 0;
    // Asks the provider for the signed-in account's name when tokens are stored; `done` runs
    // once, on the GUI thread, whatever happened.
    virtual void fetchAccountName(const QString &identifier, std::function<void()> done) = 0;

    // The order of the services in menus, as the user arranged them; every known id at least
    // once.
    virtual QStringList serviceOrder() { return defaultServiceOrder(); }
    // The order before the user changed it.
    static QStringList defaultServiceOrder()
    {
        return {QStringLiteral("dropbox"), QStringLiteral("gdrive"), QStringLiteral("onedrive"),
                QStringLiteral("icloud"), QStringLiteral("s3")};
    }
    // Whether the service could upload when last looked at (signed in, set up). Kept by the
    // registry, so views may ask while drawing: it never waits on the keyring.
    virtual bool isReady(const QString &identifier)
    {
        Q_UNUSED(identifier);
        return false;
    }
    // The signed-in account's e-mail address or user name; empty when not known.
    virtual QString accountName(const QString &identifier)
    {
        Q_UNUSED(identifier);
        return {};
    }
    // Looks again at whether the service is signed in, e.g. after its tokens were refused.
    virtual void refreshState(const QString &identifier) { Q_UNUSED(identifier); }
    // Runs `changed` on `context`'s thread whenever the order, a readiness, an account name or
    // a sign-in under way changes; no connection when nothing ever changes.
    virtual QMetaObject::Connection onChange(QObject *context, std::function<void()> changed)
    {
        Q_UNUSED(context);
        Q_UNUSED(changed);
        return {};
    }
};

} // namespace pondry
