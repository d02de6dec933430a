#include "Shell/ServicesProvider.h"

#include "Common/AppModel.h"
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
    AppModel &model = m_model;
    const auto land = [&services, &model, done = std::move(done)](const PasteboardImportInterface::Imported &imported) {
        const std::optional<StorageError> &lost = imported.notWritten;
        // Named by its kind: the file's name is the start of the text handed over.
        const QString what = lost ? PasteboardImportInterface::describe(*lost, QStringLiteral("selected")) : QString();
        if (imported.items.isEmpty() && lost) {
            // A full disk is not "nothing provided": the caller and the user hear what it is.
            model.tellNotSaved(what, lost->message, AppModel::NotSaved::nothingAdded);
            return done(QStringLiteral("Pondry could not save %1: %2. Nothing was put on a shelf.").arg(what, lost->message));
        }
        if (imported.items.isEmpty())
            return done(nothingProvidedMessage());
        if (!services.coordinator)
            return done(ShellServices::noShelvesMessage());
        services.coordinator->addIncoming(imported.items, false);
        if (lost) {
            model.tellNotSaved(what, lost->message, AppModel::NotSaved::restAdded);
            return done(QStringLiteral("Pondry could not save %1: %2. The rest was put on a shelf.").arg(what, lost->message));
        }
        done({});
    };
    if (!m_services.pasteboardImport || !data)
        return land({});
    m_services.pasteboardImport->importLater(std::move(data), m_model, context, land);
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
