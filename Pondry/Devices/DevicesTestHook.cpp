/*
 * Drives the Devices pane by finding its widgets by object name, clicking them and reading their
 * labels, so the object names set in the pane and its rows are a contract with this code. Calls
 * that go through the pane first bring up the settings window, even those that just read. The own
 * id and the connected devices come straight from the link, and a shelf is sent through the sync.
 * Results that arrive later are polled with further calls.
 */
#include "Devices/DevicesTestHook.h"

#include "Common/SettingsState.h"
#include "Common/ShellServices.h"
#include "DeviceLink/DirectLink.h"
#include "Devices/DeviceLinkHost.h"
#include "Devices/DevicesPane.h"
#include "Devices/NearbyPairRow.h"
#include "Shelves/ShelfViewModel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>

namespace pondry {

DevicesTestHook::DevicesTestHook(DeviceLinkHost &host, ShellServices &services, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_services(services)
{}

// Selects the section before presenting the window, then searches the application's widgets for a
// pane that is visible, passing over hidden ones. Returns null when none is found, which callers
// must check.
DevicesPane *DevicesTestHook::pane()
{
    SettingsState::shared().setSection(SettingsSection::devices);
    if (m_services.presentWindow)
        m_services.presentWindow(QStringLiteral("settings"));
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *found = qobject_cast<DevicesPane *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

QString DevicesTestHook::ownId() const
{
    // The host may have no link, and the answer is then an empty string.
    return m_host.link() ? m_host.link()->ownId() : QString();
}

QString DevicesTestHook::showPairingCode()
{
    DevicesPane *shown = pane();
    if (!shown)
        return {};
    // click() runs the directly connected slots before it returns, so the label can be read in the
    // next statement.
    shown->findChild<QPushButton *>(QStringLiteral("showPairingCode"))->click();
    return shown->findChild<QLabel *>(QStringLiteral("pairCode"))->text();
}

QStringList DevicesTestHook::nearby()
{
    QStringList ids;
    if (DevicesPane *shown = pane()) {
        for (NearbyPairRow *row : shown->findChildren<NearbyPairRow *>())
            ids << row->nearby().id;
    }
    return ids;
}

// True means that the button was pressed, not that pairing succeeded; pairingStatus tells how it
// went on.
bool DevicesTestHook::enterCode(const QString &id, const QString &code)
{
    DevicesPane *shown = pane();
    NearbyPairRow *row = shown ? shown->findChild<NearbyPairRow *>(QStringLiteral("nearby:") + id) : nullptr;
    if (!row)
        return false;
    row->findChild<QLineEdit *>(QStringLiteral("code"))->setText(code);
    QPushButton *pair = row->findChild<QPushButton *>(QStringLiteral("pair"));
    // click() does nothing on a disabled button, so without this check the caller would be told of
    // a press that did not happen. The code is typed first because it may decide whether the
    // button is enabled.
    if (!pair->isEnabled())
        return false;
    pair->click();
    return true;
}

QString DevicesTestHook::pairingStatus(const QString &id)
{
    DevicesPane *shown = pane();
    NearbyPairRow *row = shown ? shown->findChild<NearbyPairRow *>(QStringLiteral("nearby:") + id) : nullptr;
    QLabel *status = row ? row->findChild<QLabel *>(QStringLiteral("status")) : nullptr;
    // isHidden looks at the label's own state, whereas isVisible would also depend on the windows
    // and widgets around it.
    return status && !status->isHidden() ? status->text() : QString();
}

QStringList DevicesTestHook::paired()
{
    QStringList rows;
    if (DevicesPane *shown = pane()) {
        for (QWidget *row : shown->findChildren<QWidget *>()) {
            // The prefix is 7 characters long, so a row named "paired:ab12" yields "ab12|" and
            // then its status text. The label for an empty list has another name and adds nothing.
            if (row->objectName().startsWith(QLatin1String("paired:")))
                rows << row->objectName().mid(7) + QLatin1Char('|')
                            + row->findChild<QLabel *>(QStringLiteral("status"))->text();
        }
    }
    return rows;
}

bool DevicesTestHook::forget(const QString &id)
{
    DevicesPane *shown = pane();
    QWidget *row = shown ? shown->findChild<QWidget *>(QStringLiteral("paired:") + id) : nullptr;
    if (!row)
        return false;
    row->findChild<QPushButton *>(QStringLiteral("forget"))->click();
    return true;
}

QStringList DevicesTestHook::connected() const
{
    return m_host.link() ? QStringList(m_host.link()->connected().values()) : QStringList();
}

bool DevicesTestHook::sendShelf(const QString &shelfId)
{
    DeviceSync *sync = m_host.sync();
    const QUuid id(shelfId);
    // A string that is not a UUID parses to a null id and is refused here.
    if (!sync || id.isNull())
        return false;
    // Lives until the send has ended, as the shelf's own view model would.
    auto *vm = new ShelfViewModel(id, sync->model(), nullptr, this);
    const QList<ShelfItem> items = vm->actionTargets();
    if (items.isEmpty()) {
        delete vm;
        return false;
    }
    // Cleared before the send starts, because the callback may set the result before showSendMenu
    // returns.
    m_lastSend.clear();
    sync->showSendMenu(items, *vm, [this, vm](bool sent) {
        m_lastSend = sent ? QStringLiteral("sent") : QStringLiteral("failed: ") + vm->notification().value_or(QString());
        // The notice is read first, and deletion waits for the event loop because the callback may
        // be running inside code that still uses the view model.
        vm->deleteLater();
    });
    return true;
}

} // namespace pondry
