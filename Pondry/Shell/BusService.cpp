#include "Shell/BusService.h"

#include "Shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace pondry {

BusService::BusService(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

bool BusService::exportOn(QDBusConnection bus)
{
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

void BusService::dispatch(const LaunchRequest &request)
{
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    const auto kind = request.kind;
    m_handler(request, callerIsThisProgram(), [call, bus, kind](const RequestResult &result) mutable {
        if (!result.ok()) {
            bus.send(call.createErrorReply(errorName, result.error));
            return;
        }
        if (kind == LaunchRequest::Kind::createShareLink)
            bus.send(call.createReply(result.link));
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
                                    const QString &linkType, const QString &expiration, bool copyLink)
{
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
