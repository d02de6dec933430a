/*
 * Stands in for the device link until its transport has arrived through a callback. `load` asks
 * for the transport, and `adopt` either builds the link and then the sync object on top of it, or
 * keeps the reason for the failure; each outcome is announced by a signal. While there is no sync
 * object, the interface methods answer with defaults or a waiting message, and a call to
 * `configure` is remembered for `adopt` to carry out.
 */
#include "Devices/DeviceLinkHost.h"

#include "Common/TextStyle.h"
#include "DeviceLink/DirectLink.h"
#include "DeviceLink/LinkSecrets.h"
#include "DeviceLink/LinkTransport.h"
#include "Devices/DevicesPane.h"
#include "Shelves/ShelfViewModel.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace pondry {

DeviceLinkHost::DeviceLinkHost(AppModel &model, ShellServices &services, std::unique_ptr<LinkSecrets> secrets,
                               TransportMaker makeTransport, DeviceSyncEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_services(services)
    , m_makeTransport(std::move(makeTransport))
    , m_environment(std::move(environment))
    , m_secrets(std::move(secrets))
{}

DeviceLinkHost::~DeviceLinkHost()
{
    if (m_link) {
        // An open Devices pane rebuilds its rows on the link's signals; while the program ends
        // the application object may already be gone, and no widget can be made any more.
        m_link->blockSignals(true);
        m_link->stop();
    }
}

void DeviceLinkHost::stop()
{
    if (m_link)
        m_link->stop();
}

void DeviceLinkHost::load()
{
    // `m_loading` is not cleared when the transport fails, so a failed load is final for this
    // object.
    if (m_loading || m_link)
        return;
    m_loading = true;
    // The answer may come after the host is gone; the guarded pointer then drops it, and the
    // transport with it.
    QPointer<DeviceLinkHost> self(this);
    m_makeTransport(this, *m_secrets, [self](std::unique_ptr<LinkTransport> transport, const QString &error) {
        if (self)
            self->adopt(std::move(transport), error);
    });
}

void DeviceLinkHost::adopt(std::unique_ptr<LinkTransport> transport, const QString &error)
{
    // A second transport must not replace the first: `m_sync` holds a reference to the link
    // already built.
    if (m_link)
        return;
    if (!transport) {
        m_failure = error.isEmpty() ? tr("The device link could not start.") : error;
        emit failed(m_failure);
        return;
    }
    // The order follows the dependencies: the link is given the transport, and the sync object is
    // given the link.
    m_transport = std::move(transport);
    m_link = std::make_unique<DirectLink>(*m_transport, *m_secrets);
    m_sync = std::make_unique<DeviceSync>(m_model, m_services, *m_link, m_environment);
    // Carries out an earlier `configure` before `ready` is emitted, so whoever listens to that
    // signal finds the start already asked for.
    if (m_startWhenReady)
        m_sync->configure();
    emit ready();
}

void DeviceLinkHost::configure()
{
    if (m_sync)
        m_sync->configure();
    else
        m_startWhenReady = true;
}

QString DeviceLinkHost::sendTitle() const
{
    return m_sync ? m_sync->sendTitle() : DeviceSyncInterface::sendTitle();
}

QList<DeviceEntry> DeviceLinkHost::sendTargets() const
{
    return m_sync ? m_sync->sendTargets() : QList<DeviceEntry>();
}

void DeviceLinkHost::sendTo(const QString &deviceID, const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    // Without a sync object `sendTargets` is empty, so there is no device this call could name.
    if (m_sync)
        m_sync->sendTo(deviceID, items, vm);
}

QString DeviceLinkHost::waitingMessage() const
{
    return m_failure.isEmpty() ? tr("The device link is still starting.") : m_failure;
}

void DeviceLinkHost::showSendMenu(const QList<ShelfItem> &items, ShelfViewModel &vm, std::function<void(bool sent)> done)
{
    if (m_sync) {
        m_sync->showSendMenu(items, vm, std::move(done));
        return;
    }
    // The refusal is shown on the shelf and also reported through `done`, so the caller is not
    // left waiting.
    vm.notify(tr("Couldn't send: ") + waitingMessage());
    if (done)
        done(false);
}

QWidget *DeviceLinkHost::makePane()
{
    if (m_sync)
        return new DevicesPane(m_model, *m_sync);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    QLabel *message = TextStyle::label(waitingMessage(), TextStyle::Style::body, TextStyle::Tone::secondary, false, page);
    message->setObjectName(QStringLiteral("devicesWaiting"));
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addStretch();
    // With `page` as the context, both connections end when the page is deleted, and neither
    // handler can touch a label that is gone.
    connect(this, &DeviceLinkHost::failed, page, [message](const QString &why) { message->setText(why); });
    connect(this, &DeviceLinkHost::ready, page, [this, page, layout, message] {
        // This runs at most once, since `adopt` returns early when a link exists; a second run
        // would delete the label twice.
        delete message;
        // The stretch factor of 1 gives the pane the room that the spacer below the message held.
        layout->insertWidget(0, new DevicesPane(m_model, *m_sync, page), 1);
    });
    return page;
}

} // namespace pondry
