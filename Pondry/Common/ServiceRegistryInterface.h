#pragma once

#include <QList>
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
};

} // namespace pondry
