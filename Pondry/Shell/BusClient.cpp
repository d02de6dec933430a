/*
 * Turns a launch request into blocking D-Bus calls to the running instance and shows the outcome
 * on the command line. send() chooses the method and its arguments, call() makes the exchange and
 * decodes the reply, and report() prints the resulting RequestResult and gives the exit status.
 * Method names, argument order and reply shapes have to match the slots and replies of BusService,
 * because a mismatch shows up only at run time.
 */
#include "Shell/BusClient.h"

#include "Shell/SingleInstance.h"

#include <QDBusMessage>
#include <QVariant>

#include <cstdio>

namespace pondry::BusClient {

namespace {

// An upload runs as long as the network needs; everything else answers at once.
constexpr int uploadTimeoutMs = 6 * 60 * 60 * 1000;

RequestResult call(const QDBusConnection &bus, const QString &method, const QVariantList &arguments,
                   int timeout = -1)
{
    QDBusMessage message = QDBusMessage::createMethodCall(SingleInstance::serviceName, SingleInstance::objectPath,
                                                          SingleInstance::interfaceName, method);
    message.setArguments(arguments);
    // The caller has found or started the Pondry it means; bus activation would start the
    // installed copy instead, which is not the one being run from a build folder.
    message.setAutoStartService(false);
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeout);
    // Refusals by the service and failures of the call itself, such as a timeout, both arrive as
    // an error message; the error name stands in when there is no text.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return RequestResult::failure(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    RequestResult result;
    const QVariantList answers = reply.arguments();
    // The type of the first value decides its place: a string list, as from TakeFilesFromShelf,
    // fills files, and anything else is read as the link. CreateShareLink answers two strings, the
    // link and then the notice; the plain actions answer none, which leaves the result as
    // constructed.
    if (!answers.isEmpty()) {
        const QVariant first = answers.first();
        if (first.typeId() == QMetaType::QStringList)
            result.files = first.toStringList();
        else
            result.link = first.toString();
    }
    if (answers.size() > 1)
        result.notice = answers.at(1).toString();
    return result;
}

} // namespace

RequestResult send(const QDBusConnection &bus, const LaunchRequest &request)
{
    using K = LaunchRequest::Kind;
    switch (request.kind) {
    case K::launch:
    case K::reopen:
        return call(bus, QStringLiteral("Reopen"), {});
    case K::openUrls:
        // URLs go one at a time and the first failure ends the loop: if the second of three fails,
        // the first has been carried out and the third is not sent.
        for (const QString &url : request.urls) {
            const RequestResult r = call(bus, QStringLiteral("OpenUrl"), {url});
            if (!r.ok())
                return r;
        }
        return {};
    case K::addFiles:
        return call(bus, QStringLiteral("AddFiles"), {request.files});
    case K::quit:
        return call(bus, QStringLiteral("Quit"), {});
    case K::putFilesOnShelf:
        return call(bus, QStringLiteral("PutFilesOnShelf"), {request.files, request.newShelf});
    case K::createShareLink:
        return call(bus, QStringLiteral("CreateShareLink"),
                    {request.files, request.linkTitle, request.linkType, request.expiration, request.copyLink},
                    uploadTimeoutMs);
    case K::takeFilesFromShelf:
        return call(bus, QStringLiteral("TakeFilesFromShelf"), {request.closeShelf});
    case K::newShelf:
        return call(bus, QStringLiteral("NewShelf"), {});
    case K::pasteIntoNewShelf:
        return call(bus, QStringLiteral("PasteIntoNewShelf"), {});
    case K::bringBackLastShelf:
        return call(bus, QStringLiteral("BringBackLastShelf"), {});
    case K::help:
    case K::invalid:
        break;
    }
    return RequestResult::failure(QStringLiteral("nothing to hand over"));
}

int report(const RequestResult &result)
{
    if (!result.ok()) {
        std::fprintf(stderr, "pondry: %s\n", qUtf8Printable(result.error));
        return 1;
    }
    // On standard error, so that a caller reading the link from standard output gets only it.
    if (!result.notice.isEmpty())
        std::fprintf(stderr, "pondry: %s\n", qUtf8Printable(result.notice));
    if (!result.link.isEmpty())
        std::printf("%s\n", qUtf8Printable(result.link));
    for (const QString &file : result.files)
        std::printf("%s\n", qUtf8Printable(file));
    // Standard output is fully buffered when it goes to a pipe; flushing hands the text over
    // before the status is returned.
    std::fflush(stdout);
    return 0;
}

} // namespace pondry::BusClient
