#include "Shell/BusService.h"

#include "Shell/SingleInstance.h"
#ifdef PONDRY_TEST_HOOKS
#include "Shell/ProcessUsageHook.h"
#endif

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLibrary>

namespace pondry {

BusService::BusService(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

namespace {

// WORKAROUND: libdbus stops reading a connection while the messages it has handed out weigh
// more than a limit (63 MiB), and starts again when one is freed. QtDBus frees ours on the GUI
// thread, from where it cannot re-enable its reader (a socket notifier of its own thread), so
// a single call of 70 MB left the program deaf on the bus for good. Raised beyond the largest
// message the bus carries (128 MiB), the limit is never reached by one call; the calls
// themselves are refused by size before they are carried out.
void keepReadingLargeMessages(const QDBusConnection &bus)
{
    using SetLimit = void (*)(void *connection, long size);
    static const auto setLimit = reinterpret_cast<SetLimit>(
        QLibrary::resolve(QStringLiteral("dbus-1"), 3, "dbus_connection_set_max_received_size"));
    if (setLimit && bus.internalPointer())
        setLimit(bus.internalPointer(), 1024L * 1024 * 1024);
}

} // namespace

bool BusService::exportOn(QDBusConnection bus)
{
    keepReadingLargeMessages(bus);
#ifdef PONDRY_TEST_HOOKS
    bus.registerObject(ProcessUsageHook::objectPath, new ProcessUsageHook(this), QDBusConnection::ExportScriptableSlots);
#endif
    return bus.registerObject(SingleInstance::objectPath, this, QDBusConnection::ExportScriptableSlots);
}

bool BusService::callerIsThisProgram() const
{
    QDBusConnectionInterface *iface = connection().interface();
    if (!iface)
        return false;
    const QDBusReply<uint> pid = iface->servicePid(message().service());
    if (!pid.isValid())
        return false;
    const QString caller = SingleInstance::executableOf(pid.value());
    return !caller.isEmpty() && caller == SingleInstance::ownExecutable();
}

QString BusService::refusal(const LaunchRequest &request)
{
    qsizetype total = request.linkTitle.size() + request.linkType.size() + request.expiration.size();
    for (const QString &url : request.urls) {
        if (url.size() > longestUrl)
            return QStringLiteral("A URL of more than %1 characters is more than Pondry takes.").arg(longestUrl);
        total += url.size();
    }
    for (const QString &file : request.files)
        total += file.size();
    if (total > largestRequest)
        return QStringLiteral("A request of more than %1 MiB is more than Pondry takes.").arg(largestRequest >> 20);
    return {};
}

void BusService::dispatch(const LaunchRequest &request)
{
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    if (const QString why = refusal(request); !why.isEmpty()) {
        bus.send(call.createErrorReply(QDBusError::LimitsExceeded, why));
        return;
    }
    const auto kind = request.kind;
    m_handler(request, callerIsThisProgram(), [call, bus, kind](const RequestResult &result) mutable {
        if (!result.ok()) {
            bus.send(call.createErrorReply(errorName, result.error));
            return;
        }
        if (kind == LaunchRequest::Kind::createShareLink)
            bus.send(call.createReply(QVariantList{result.link, result.notice}));
        else if (kind == LaunchRequest::Kind::takeFilesFromShelf)
            bus.send(call.createReply(result.files));
        else
            bus.send(call.createReply());
    });
}

void BusService::OpenUrl(const QString &url)
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::openUrls;
    r.urls = {url};
    dispatch(r);
}

void BusService::Reopen()
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::reopen;
    dispatch(r);
}

void BusService::AddFiles(const QStringList &files)
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::addFiles;
    r.files = files;
    dispatch(r);
}

void BusService::Quit()
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::quit;
    dispatch(r);
}

void BusService::PutFilesOnShelf(const QStringList &files, bool newShelf)
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::putFilesOnShelf;
    r.files = files;
    r.newShelf = newShelf;
    dispatch(r);
}

QString BusService::CreateShareLink(const QStringList &files, const QString &linkTitle,
                                    const QString &linkType, const QString &expiration, bool copyLink,
                                    QString &notice)
{
    Q_UNUSED(notice); // the delayed reply carries it
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::createShareLink;
    r.files = files;
    r.linkTitle = linkTitle;
    r.linkType = linkType;
    r.expiration = expiration;
    r.copyLink = copyLink;
    dispatch(r);
    return {};
}

QStringList BusService::TakeFilesFromShelf(bool closeShelf)
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::takeFilesFromShelf;
    r.closeShelf = closeShelf;
    dispatch(r);
    return {};
}

void BusService::NewShelf()
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::newShelf;
    dispatch(r);
}

void BusService::PasteIntoNewShelf()
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::pasteIntoNewShelf;
    dispatch(r);
}

void BusService::BringBackLastShelf()
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::bringBackLastShelf;
    dispatch(r);
}

} // namespace pondry
