#include "ShareHandOff.h"

#include "HandOffUrl.h"
#include "ShareFolder.h"
#include "Webloc.h"

#include <QDir>

namespace pondry {

ShareHandOff::Result ShareHandOff::forwardSharedItems(const QList<SharedThing> &things, const QString &dataRoot)
{
    Result result;
    // Made with the first thing that needs writing: files are shared by their own path, and a
    // share of files alone would leave an empty folder behind.
    QString folderError;
    std::optional<ShareFolder> folder;
    bool folderTried = false;
    bool wroteAny = false;

    for (const SharedThing &thing : things) {
        if (thing.kind == SharedThing::Kind::file) {
            result.paths.append(thing.path);
            continue;
        }
        if (!folderTried) {
            folderTried = true;
            folder = ShareFolder::create(dataRoot, &folderError);
            if (folder)
                result.folder = folder->path();
        }
        if (!folder) {
            result.problems.append(folderError);
            continue;
        }
        QString error;
        QString path;
        switch (thing.kind) {
        case SharedThing::Kind::link:
            path = folder->write(Webloc::baseName(thing.link), QStringLiteral(".webloc"), Webloc::encode(thing.link), &error);
            break;
        case SharedThing::Kind::image:
            path = folder->write(QStringLiteral("Image"), QStringLiteral(".png"), thing.bytes, &error);
            break;
        case SharedThing::Kind::text:
            path = folder->write(QStringLiteral("Text"), QStringLiteral(".txt"), thing.bytes, &error);
            break;
        case SharedThing::Kind::file:
            break;
        }
        // A path whose file was never written would only put a missing item on the shelf.
        if (path.isEmpty()) {
            result.problems.append(error);
        } else {
            result.paths.append(path);
            wroteAny = true;
        }
    }
    // A share whose every write failed (a full disk) leaves no empty folder behind it.
    if (folder && !wroteAny && QDir().rmdir(folder->path()))
        result.folder.clear();
    if (!result.paths.isEmpty())
        result.url = HandOffUrl::build(result.paths);
    return result;
}

} // namespace pondry
