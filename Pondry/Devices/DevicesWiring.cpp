/*
 * Creates the device link's host, gives it the steps that lead to an encrypted transport, and
 * hooks it into the shell's services and settings panes. The host is registered first and then
 * told to load, and the transport follows through a callback once the certificate is there. The
 * application object must exist before install runs, since it owns the host and signals when to
 * stop the link.
 */
#include "Devices/DevicesWiring.h"

#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "DeviceLink/BeaconDiscovery.h"
#include "DeviceLink/DeviceCertificate.h"
#include "DeviceLink/LinkDiscovery.h"
#include "DeviceLink/TlsLinkTransport.h"
#include "Devices/DeviceLinkHost.h"
#include "Devices/DevicesTestHook.h"
#include "Devices/KeyringLinkSecrets.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QHostAddress>

namespace pondry::DevicesWiring {

namespace {

const QString certificateFile = QStringLiteral("direct-certificate.pem");
const QString privateKeyName = QStringLiteral("device-key");

// Joins the TLS transport with a way of discovering devices. In a test build without the variable
// set, the ordinary discovery at the end is used as well.
std::unique_ptr<LinkTransport> makeTransport(const DeviceCertificate &certificate)
{
#ifdef PONDRY_TEST_HOOKS
    // Only test builds have this: two programs on one machine meet on loopback alone, by the
    // beacon on a port of the test's choosing.
    const QByteArray beaconPort = qgetenv("PONDRY_LINK_LOOPBACK_BEACON");
    if (!beaconPort.isEmpty()) {
        BeaconDiscovery::Options options;
        options.port = quint16(beaconPort.toUInt());
        options.interfaceName = QStringLiteral("lo");
        options.interval = std::chrono::milliseconds(500);
        auto transport = std::make_unique<TlsLinkTransport>(certificate, std::make_unique<BeaconDiscovery>(options));
        transport->setListenAddress(QHostAddress::LocalHost);
        return transport;
    }
#endif
    return std::make_unique<TlsLinkTransport>(certificate, LinkDiscovery::create());
}

} // namespace

void install(ShellServices &services, AppModel &model)
{
    const QString certificatePath = model.folders().file(certificateFile);
    // The loader is kept as a function, so it captures the path by value rather than referring to
    // a local of install.
    auto *host = new DeviceLinkHost(
        model, services, std::make_unique<KeyringLinkSecrets>(),
        [certificatePath](QObject *context, LinkSecrets &secrets, DeviceLinkHost::TransportReady ready) {
            DeviceCertificate::loadOrCreate(
                certificatePath, secrets, privateKeyName, context,
                [ready = std::move(ready)](std::optional<DeviceCertificate> certificate) {
                    // The ready callback gets either a transport and an empty message or no
                    // transport and a text for the user. This is a free function without tr(), so
                    // the translation context is named outright.
                    if (!certificate) {
                        ready(nullptr, QCoreApplication::translate(
                                           "DeviceLinkHost", "The device link needs this computer's key from your "
                                                             "keyring, and the keyring could not be used. Make sure "
                                                             "it is unlocked, then start Pondry again."));
                        return;
                    }
                    ready(makeTransport(*certificate), {});
                });
        },
        {}, QCoreApplication::instance());
    services.deviceSync = host;
    // The pane is made on request, through a pointer that stays valid until the application object
    // deletes the host.
    services.panes.append({SettingsSection::devices, [host] { return host->makePane(); }});
    host->load();
    // Closing a TLS channel needs the application object, which is gone by the time the host
    // is deleted with it.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, host, &DeviceLinkHost::stop);
#ifdef PONDRY_TEST_HOOKS
    // The same variable that selects the loopback transport also puts the hook on the session bus.
    // The host owns the hook, so the hook's reference to it holds. Exporting slots alone leaves
    // the hook's private pane() off the bus.
    if (!qEnvironmentVariableIsEmpty("PONDRY_LINK_LOOPBACK_BEACON")) {
        auto *hook = new DevicesTestHook(*host, services, host);
        QDBusConnection::sessionBus().registerObject(QString::fromLatin1(DevicesTestHook::objectPath), hook,
                                                     QDBusConnection::ExportAllSlots);
    }
#endif
}

} // namespace pondry::DevicesWiring
