/*
 * Chooses the discovery back-end at run time: a null result from the Avahi connection attempt
 * selects the beacon instead.
 */
#include "Pondry/DeviceLink/LinkDiscovery.h"

#include "Pondry/DeviceLink/AvahiDiscovery.h"
#include "Pondry/DeviceLink/BeaconDiscovery.h"

namespace pondry {

std::unique_ptr<LinkDiscovery> LinkDiscovery::create(QObject *parent)
{
    if (auto avahi = AvahiDiscovery::connectToDaemon(parent))
        return avahi;
    return std::make_unique<BeaconDiscovery>(parent);
}

} // namespace pondry

#include "moc_LinkDiscovery.cpp"
