/*
 * Reduces a set of items to one file to send: a lone regular file is passed through, and anything
 * else is packed into an archive inside a scratch folder. The returned value shares ownership of
 * that folder, and a null folder marks the pass-through case, which is what isArchive() reads.
 */
#include "actions/StagedUpload.h"

#include "actions/ActionWorkers.h"
#include "actions/FileOperations.h"
#include "actions/ScratchFolder.h"
#include "storage/AppFolders.h"

#include <QFileInfo>

namespace pondry {

StagedUpload::StagedUpload(const QString &file, std::shared_ptr<ScratchFolder> folder)
    : m_file(file), m_folder(std::move(folder))
{}

Expected<StagedUpload, FileOperationError> StagedUpload::stageNow(const QStringList &items,
                                                                  const AppFolders &folders,
                                                                  const QString &zipProgram)
{
    // A single file goes from where it lies: no copy, whatever its size.
    if (items.size() == 1) {
        // A lone folder or a path that does not exist fails this test and goes on to the archive
        // step. QFileInfo follows links, so a link to a file passes as a file.
        const QFileInfo item(items.first());
        if (item.exists() && item.isFile())
            return StagedUpload(items.first(), nullptr);
    }
    auto made = ScratchFolder::create(folders.folder(AppFolders::Kind::temporary), QString());
    if (!made)
        return FileOperationError::other(made.error());
    auto folder = std::make_shared<ScratchFolder>(std::move(made.value()));
    const auto archive = FileOperations::compressNow(items, folder->path(), folders, zipProgram);
    if (!archive)
        return archive.error(); // the folder goes with `folder`
    return StagedUpload(archive.value(), std::move(folder));
}

QFuture<Expected<StagedUpload, FileOperationError>> StagedUpload::stage(const QStringList &items,
                                                                        const AppFolders &folders,
                                                                        const QString &zipProgram)
{
    // Captures by value, so the worker has its own copies of the arguments after the caller's have
    // gone.
    return ActionWorkers::run([=] { return stageNow(items, folders, zipProgram); });
}

} // namespace pondry
