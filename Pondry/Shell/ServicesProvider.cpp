#include "Shell/ServicesProvider.h"

#include "Common/IncomingFiles.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"

namespace pondry {

ServicesProvider::ServicesProvider(AppModel &model, ShellServices &services)
    : m_model(model)
    , m_services(services)
{
}

void ServicesProvider::addToShelf(std::shared_ptr<const QMimeData> data, QObject *context,
                                  std::function<void(QString message)> done)
{
    ShellServices &services = m_services;
    const auto land = [&services, done = std::move(done)](const QList<ShelfItem> &items) {
        if (items.isEmpty())
            return done(nothingProvidedMessage());
        if (!services.coordinator)
            return done(ShellServices::noShelvesMessage());
        services.coordinator->addIncoming(items, false);
        done({});
    };
    if (!m_services.pasteboardImport || !data)
        return land({});
    m_services.pasteboardImport->itemsLater(std::move(data), m_model, context, land);
}

QString ServicesProvider::addFiles(const QStringList &paths)
{
    const QList<ShelfItem> items = IncomingFiles::items(paths);
    // Paths were given: the answer names the ones that could not be taken.
    if (items.isEmpty())
        return paths.isEmpty() ? nothingProvidedMessage() : IncomingFiles::refusal(paths);
    if (!m_services.coordinator)
        return ShellServices::noShelvesMessage();
    m_services.coordinator->addIncoming(items, false);
    return {};
}

} // namespace pondry
