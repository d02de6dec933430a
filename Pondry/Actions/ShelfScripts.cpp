/*
 * Passes the items' local paths to a script and turns its result into a notice or new shelf items.
 * The continuation runs on the model's thread, when the view model may be gone, so it carries the
 * shelf's id and a guarded pointer. New items go through the window host while there is one,
 * otherwise straight into the library.
 */
#include "Actions/ShelfScripts.h"

#include "Common/AppModel.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowHost.h"
#include "model/ShelfLibrary.h"
#include "storage/AppFolders.h"

#include <QObject>
#include <QPointer>

namespace pondry::ShelfScripts {

void run(const CustomScript &script, const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    QStringList files;
    for (const ShelfItem &item : items)
        files.append(item.url.toLocalFile());
    const QString name = script.displayName();
    const QString running = QObject::tr("Running %1…").arg(name);
    vm.notify(running);

    // Taken now because `vm` may not outlive the run; as the context of then(), the model also
    // keeps the continuation from running after its own destruction.
    AppModel *model = &vm.model();
    const QUuid shelfID = vm.shelfID();
    QPointer<ShelfViewModel> alive(&vm);
    const QString output = model->folders().uniqueFolder(AppFolders::Kind::actionsOutput);
    script.run(files, output).then(model, [model, shelfID, alive, name, running](const Expected<CustomScript::Result, CustomScript::Failure> &result) {
        if (!result) {
            if (alive)
                alive->notify(result.error().errorDescription());
            return;
        }
        if (result->output.isEmpty()) {
            if (alive)
                alive->notify(QObject::tr("%1 finished.").arg(name));
            return;
        }
        // The output is on the shelf now; a notice the shelf showed since stays.
        if (alive && alive->notification() == running)
            alive->dismissNotification();
        QList<ShelfItem> made;
        for (const QString &path : result->output)
            made.append(ShelfItem::make(QUrl::fromLocalFile(path)));
        if (alive && alive->host()) {
            alive->host()->addItems(made);
            return;
        }
        // Works on a copy: only setLibrary() stores the change and announces it.
        ShelfLibrary library = model->library();
        (void)library.add(made, shelfID);
        model->setLibrary(library);
    });
}

} // namespace pondry::ShelfScripts
