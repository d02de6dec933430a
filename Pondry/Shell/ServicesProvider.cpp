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

QString ServicesProvider::addToShelf(const QMimeData *data)
{
    QList<ShelfItem> items;
    if (m_services.pasteboardImport && data)
        items = m_services.pasteboardImport->items(data, m_model);
    if (items.isEmpty())
        return nothingProvidedMessage();
    if (!m_services.coordinator)
        return ShellServices::noShelvesMessage();
    m_services.coordinator->addIncoming(items, false);
    return {};
}

QString ServicesProvider::addFiles(const QStringList &paths)
{
    const QList<ShelfItem> items = IncomingFiles::items(paths);
    if (items.isEmpty())
        return nothingProvidedMessage();
    if (!m_services.coordinator)
        return ShellServices::noShelvesMessage();
    m_services.coordinator->addIncoming(items, false);
    return {};
}

} // namespace pondry
