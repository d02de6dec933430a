#include "Pondry/DeviceLink/LinkDiscovery.h"

#include "Pondry/DeviceLink/BeaconDiscovery.h"

namespace pondry {

std::unique_ptr<LinkDiscovery> LinkDiscovery::create(QObject *parent)
{
    return std::make_unique<BeaconDiscovery>(parent);
}

} // namespace pondry

#include "moc_LinkDiscovery.cpp"
