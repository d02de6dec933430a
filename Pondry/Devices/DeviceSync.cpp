/*
 * Connects the shelves to the device link in both directions and hands out pairing codes. `start`
 * installs the handlers and prepares the inbox before it starts the link; an arriving batch then
 * goes through `receive`, which makes a shelf of it. Outgoing items come in through `sendTo` or
 * `showSendMenu`, which pick a target from the link's current list and meet in `send`. Objects
 * that may vanish while a transfer or a menu is pending are held by guarded pointers, so callbacks
 * check them before use.
 */
#include "Devices/DeviceSync.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Common/MenuText.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "Common/SymbolIcon.h"
#include "Shelves/ShelfViewModel.h"
#include "storage/PrivateFiles.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <openssl/rand.h>

#include <memory>

namespace pondry {

const QString DeviceSync::stateFileName = QStringLiteral("direct.json");
const QString DeviceSync::inboxFolderName = QStringLiteral("PondryDirect");

namespace {

// The completion of one request, called at most once whatever path ends it.
class Completion
{
public:
    explicit Completion(std::function<void(bool)> done) : m_done(std::move(done)) {}
    void operator()(bool sent)
    {
        // Empty after the first call, and from the start when the caller gave no callback.
        if (!m_done)
            return;
        // The callback is moved out before it runs, so a call made from inside it finds nothing
        // left to do. The member is then cleared by hand, because a moved-from `std::function` is
        // not certain to be empty.
        const auto done = std::move(m_done);
        m_done = nullptr;
        done(sent);
    }

private:
    std::function<void(bool)> m_done;
};

} // namespace

DeviceSync::DeviceSync(AppModel &model, ShellServices &services, DirectLink &link, Environment environment,
                       QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_services(services)
    , m_link(link)
    , m_environment(std::move(environment))
{}

QDateTime DeviceSync::now() const
{
    // The environment may supply its own clock; shelf dates and the expiry of pairing codes both
    // come from here.
    return m_environment.now ? m_environment.now() : QDateTime::currentDateTimeUtc();
}

QString DeviceSync::inboxFolder() const
{
    return m_model.folders().root() + QLatin1Char('/') + inboxFolderName;
}

void DeviceSync::start()
{
    // The link is only referenced here and can outlive this object, so the handler it keeps must
    // check first.
    QPointer<DeviceSync> self(this);
    m_link.setReceiveHandler([self](const DirectLink::Peer &from, const QString &title, const QStringList &paths) {
        if (self)
            self->receive(from, title, paths);
    });
    // With the switch off, the link refuses what comes in, and the sender is told so.
    AppModel *model = &m_model;
    // The setting is read when the link asks, not now, so flipping the switch needs no restart.
    m_link.setAcceptFiles([model] { return model->settings().receiveFromDevices; });
    // Received files are written by the link alone, in a folder nobody else may enter.
    PrivateFiles::makePrivateFolder(inboxFolder());
    m_link.start(m_model.folders().file(stateFileName), inboxFolder(), m_model.settings().deviceName,
                 QStringLiteral("mac"));
}

void DeviceSync::receive(const DirectLink::Peer &from, const QString &title, const QStringList &paths)
{
    if (!m_model.settings().receiveFromDevices) {
        // Switched off while the batch was arriving: nothing of it stays behind in the inbox.
        for (const QString &path : paths)
            QFile::remove(path);
        // The batch's folder is taken from its first path. `rmdir` removes only an empty folder,
        // so one that still holds something stays.
        if (!paths.isEmpty())
            QDir().rmdir(QFileInfo(paths.first()).absolutePath());
        return;
    }
    // An empty batch still opens its (empty) shelf.
    ShelfCoordinatorInterface *coordinator = m_services.coordinator;
    if (!coordinator)
        return;
    // Taken once, so the items of a batch share the same date.
    const QDateTime added = now();
    QList<ShelfItem> items;
    items.reserve(paths.size());
    for (const QString &path : paths)
        items.append(ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt, added, ShelfItem::Origin::file));
    const QUuid id = coordinator->newShelf(items, std::nullopt);
    const QString name = title.isEmpty() ? QStringLiteral("From ") + from.name : title;
    // Taken after `newShelf`: a copy from before that call could not hold the new shelf, and
    // setting it would undo the addition. The model is touched only if the shelf was found.
    ShelfLibrary library = m_model.library();
    if (library.update(id, [&name](Shelf &shelf) { shelf.customName = name; }))
        m_model.setLibrary(library);
    DiagnosticLog::log(QStringLiteral("direct: %1 item(s) from %2").arg(QString::number(paths.size()), from.name),
                       QStringLiteral("devices"));
}

QString DeviceSync::formatCode(quint32 draw)
{
    // Keeps the last six digits and pads with zeros: 42 gives 000042 and 1234567 gives 234567.
    return QString::asprintf("%06u", unsigned(draw % 1000000));
}

quint32 DeviceSync::secureDraw()
{
    // The largest multiple of a million below 2^32: values above it would favour low codes.
    constexpr quint32 limit = 4294u * 1000000u;
    // The limit is 4,294,000,000, which leaves 967,296 of the 4,294,967,296 possible values to be
    // drawn again, about one in 4,440. Without this, codes below 967,296 would each have 4,295
    // draws behind them and the others 4,294. A draw of 4,294,000,005 is thus thrown away instead
    // of becoming 5.
    for (;;) {
        quint32 value = 0;
        // `RAND_bytes` returns 1 on success. Otherwise `value` cannot be used, and the system
        // generator gives a number from 0 to 999,999 directly.
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) != 1)
            return QRandomGenerator::system()->bounded(1000000u);
        if (value < limit)
            return value % 1000000u;
    }
}

void DeviceSync::showPairingCode()
{
    // A code can be asked for before the link was started; the link is then brought up first.
    if (!m_link.isRunning())
        start();
    const quint32 draw = m_environment.draw ? m_environment.draw() : secureDraw();
    // Each call replaces the code shown before and starts its lifetime anew. The link gets the
    // code before the signal goes out, so listeners never show one it does not know yet.
    m_pairCode = DirectLink::PairCode{formatCode(draw), now().addSecs(codeLifetimeSeconds)};
    m_link.setPairCode(m_pairCode);
    emit pairCodeChanged();
}

std::optional<QUrl> DeviceSync::pairingURL(const QString &code) const
{
    QUrl url;
    url.setScheme(QStringLiteral("pondry"));
    url.setHost(QStringLiteral("pair"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), code);
    // This is the id of the device showing the code, so the one that opens the URL knows whom to
    // pair with.
    query.addQueryItem(QStringLiteral("mac"), m_link.ownId());
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString DeviceSync::symbolForKind(const QString &kind)
{
    // These two kinds serve as symbol names themselves; any other kind, an unknown one included,
    // gets the laptop.
    if (kind == QLatin1String("iphone") || kind == QLatin1String("ipad"))
        return kind;
    return QStringLiteral("laptopcomputer");
}

QString DeviceSync::noDeviceMessage()
{
    return tr("Pair another computer first: Pondry Settings \u203a My Devices.");
}

QString DeviceSync::sendTitle() const
{
    QList<SendTarget> targets = m_link.sendTargets();
    sortSendTargets(targets);
    // A single target is the case in which `showSendMenu` sends without asking, so the title can
    // name it. With none or several the general title is used.
    if (targets.size() == 1)
        return tr("Send to %1").arg(targets.first().name);
    return tr("Send to Device");
}

QList<DeviceEntry> DeviceSync::sendTargets() const
{
    QList<SendTarget> targets = m_link.sendTargets();
    sortSendTargets(targets);
    QList<DeviceEntry> entries;
    for (const SendTarget &target : std::as_const(targets))
        entries.append({target.id, target.name, symbolForKind(target.kind), target.nearby});
    return entries;
}

void DeviceSync::sendTo(const QString &deviceID, const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    // The list is read afresh, because the id may come from an earlier `sendTargets`; an id that
    // has left the list sends nothing.
    const QList<SendTarget> targets = m_link.sendTargets();
    for (const SendTarget &target : targets) {
        if (target.id == deviceID) {
            send(items, target, vm, {});
            return;
        }
    }
}

void DeviceSync::showSendMenu(const QList<ShelfItem> &items, ShelfViewModel &vm, std::function<void(bool sent)> done)
{
    QList<SendTarget> targets = m_link.sendTargets();
    sortSendTargets(targets);
    if (targets.isEmpty()) {
        vm.notify(noDeviceMessage());
        if (done)
            done(false);
        return;
    }
    if (targets.size() == 1) {
        send(items, targets.first(), vm, std::move(done));
        return;
    }

    // Shared by the entries' handlers and the hide handler, any of which may outlast this call;
    // `chosen` tells the hide handler whether an entry has taken over the reply.
    auto completion = std::make_shared<Completion>(std::move(done));
    auto chosen = std::make_shared<bool>(false);
    auto *menu = new QMenu;
    // The menu deletes itself once closed, and its connections go with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ShelfViewModel> shelf(&vm);
    QPointer<DeviceSync> self(this);
    for (const SendTarget &target : std::as_const(targets)) {
        QAction *entry = menu->addAction(MenuText::literal(target.name) + QStringLiteral(" \u2014 ") + target.statusLabel());
        SymbolIcon::apply(entry, symbolForKind(target.kind));
        // Items and target are captured by value: `popup` returns at once, so the local list is
        // gone by the time an entry is chosen.
        connect(entry, &QAction::triggered, menu, [self, shelf, items, target, chosen, completion] {
            *chosen = true;
            // `chosen` is already true here, so the hide handler will stay quiet and the failure
            // has to be reported from this branch.
            if (!self || !shelf) {
                (*completion)(false);
                return;
            }
            self->send(items, target, *shelf, [completion](bool sent) { (*completion)(sent); });
        });
    }
    // A chosen entry fires after the menu has hidden: look once the event that hid it is done.
    connect(menu, &QMenu::aboutToHide, menu, [chosen, completion] {
        // The timer has no context object and uses only the shared state, so it still fires after
        // the menu has been deleted.
        QTimer::singleShot(0, [chosen, completion] {
            if (!*chosen)
                (*completion)(false);
        });
    });
    if (m_environment.popUp)
        m_environment.popUp(menu);
    else
        menu->popup(QCursor::pos());
}

void DeviceSync::send(const QList<ShelfItem> &items, const SendTarget &target, ShelfViewModel &vm,
                      std::function<void(bool sent)> done)
{
    vm.notify(tr("Sending to %1\u2026").arg(target.name));
    QStringList paths;
    paths.reserve(items.size());
    for (const ShelfItem &item : items)
        paths.append(item.url.toLocalFile());
    // The shelf may close while the device is awaited; the completion is still owed.
    QPointer<ShelfViewModel> shelf(&vm);
    // Copied because `target` may refer to a list local to the caller, which is gone when the link
    // answers.
    const QString name = target.name;
    m_link.send(paths, vm.title(), target.id, sendPatience, [](double) {},
                [shelf, name, done = std::move(done)](std::optional<QString> error) {
                    // An empty optional means the files were sent; otherwise it holds the reason.
                    // Only the notice depends on the shelf, so `done` is called below even when
                    // the shelf has closed.
                    if (shelf)
                        shelf->notify(error ? tr("Couldn't send: ") + *error : tr("Sent to %1.").arg(name));
                    if (done)
                        done(!error);
                });
}

} // namespace pondry
