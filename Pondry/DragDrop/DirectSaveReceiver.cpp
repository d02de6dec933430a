#include "DragDrop/DirectSaveReceiver.h"

#include "platform/DirectSaveTransfer.h"

#include <QMimeData>

#include <thread>

namespace pondry {

bool DirectSaveReceiver::offers(const QStringList &formats)
{
    return formats.contains(QLatin1String(DirectSaveTransfer::format));
}

QList<std::shared_ptr<PromiseReceiver>> DirectSaveReceiver::promisesOf(const QMimeData *data)
{
    if (!data)
        return {};
    const QStringList formats = data->formats();
    if (!offers(formats))
        return {};
    XdndDropWatch &watch = XdndDropWatch::shared();
    watch.start();
    return {std::make_shared<DirectSaveReceiver>(watch.lastDrop(),
                                                 formats.contains(QLatin1String(DirectSaveTransfer::octetStream)))};
}

DirectSaveReceiver::DirectSaveReceiver(std::optional<XdndDropWatch::Drop> drop, bool offersOctetStream,
                                       std::chrono::milliseconds limit)
    : m_drop(drop)
    , m_offersOctetStream(offersOctetStream)
    , m_limit(limit)
{}

DirectSaveReceiver::~DirectSaveReceiver()
{
    // Never waits: the thread holds its own share of the transfer and ends soon after this.
    if (m_transfer)
        m_transfer->cancel();
}

void DirectSaveReceiver::receive(const QString &folder, Reader reader)
{
    if (!m_drop) {
        reader(QString(), QStringLiteral("The drop came from no X source."));
        return;
    }
    DirectSaveTransfer::Request request;
    request.sourceWindow = m_drop->sourceWindow;
    request.timestamp = m_drop->timestamp;
    request.folder = folder;
    request.offersOctetStream = m_offersOctetStream;
    request.limit = m_limit;
    // Made only now: receivers are also made while a drag merely passes over a shelf.
    m_transfer = std::make_shared<DirectSaveTransfer>();
    std::thread([transfer = m_transfer, request, reader = std::move(reader)] {
        const DirectSaveTransfer::Result result = transfer->run(request);
        reader(result.path, result.error);
    }).detach();
}

} // namespace pondry
