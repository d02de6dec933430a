#pragma once

#include "actions/FileOperationError.h"
#include "model/Expected.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>

namespace pondry {
class AppFolders;
class ScratchFolder;

// The one file an upload sends for a set of shelf items: a single regular file as it is,
// anything else packed into a zip archive in a private folder of the data folder's "Temporary".
// That folder goes away when the last copy of this value does, so keep it until the upload has
// finished (or failed).
class StagedUpload
{
public:
    const QString &file() const { return m_file; }
    bool isArchive() const { return m_folder != nullptr; }

    static Expected<StagedUpload, FileOperationError> stageNow(const QStringList &items,
                                                               const AppFolders &folders,
                                                               const QString &zipProgram = {});
    static QFuture<Expected<StagedUpload, FileOperationError>> stage(const QStringList &items,
                                                                     const AppFolders &folders,
                                                                     const QString &zipProgram = {});

private:
    StagedUpload(const QString &file, std::shared_ptr<ScratchFolder> folder);

    QString m_file;
    std::shared_ptr<ScratchFolder> m_folder;
};

} // namespace pondry
