#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace pondry {

class ShareService;

// The share services by identifier ("icloud", "dropbox", "gdrive", "onedrive", "s3").
class ServiceRegistryInterface
{
public:
    virtual ~ServiceRegistryInterface() = default;
    // The service, or none for an unknown identifier or an OAuth service without a client id.
    virtual std::shared_ptr<ShareService> service(const QString &identifier) = 0;
    // Asks the provider for the signed-in account's name when tokens are stored; `done` runs
    // once, on the GUI thread, whatever happened.
    virtual void fetchAccountName(const QString &identifier, std::function<void()> done) = 0;
};

} // namespace pondry
