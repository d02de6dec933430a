#pragma once

#include "model/ShareOptions.h"
#include "model/ShareRecord.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <variant>

namespace pondry {

// One cloud service that can turn files into a share link.
class ShareServiceInterface
{
public:
    // The record of the new upload, or the service's own error message.
    using UploadResult = std::variant<ShareRecord, QString>;

    virtual ~ShareServiceInterface() = default;
    // The name people know the service by ("Dropbox"), for questions about an upload.
    virtual QString displayName() const = 0;
    // Set up well enough to upload now, by the service's own test.
    virtual bool isConfigured() const = 0;
    // Uploads the files with the options; `done` runs once, on the GUI thread.
    virtual void upload(const QList<QUrl> &files, const ShareOptions &options,
                        std::function<void(const UploadResult &)> done) = 0;
};

} // namespace pondry
