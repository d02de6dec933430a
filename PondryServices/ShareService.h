#pragma once

#include "PondryServices/ShareJob.h"
#include "model/ShareCapabilities.h"
#include "model/ShareOptions.h"
#include "model/ShareRecord.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace pondry {

// A back end that turns shelf items into a share link. Services are held by std::shared_ptr
// (the registry makes a new one for every request); a running job keeps its service alive, so
// the caller may drop the service once the job is started.
class ShareService : public std::enable_shared_from_this<ShareService>
{
public:
    virtual ~ShareService() = default;

    virtual QString id() const = 0;
    virtual QString name() const = 0;   // shown to the user
    virtual QString symbol() const = 0; // icon name
    virtual ShareCapabilities capabilities() const = 0;
    // Whether the service can upload now (signed in, set up, its folder present). A future, as
    // the answer may have to come from the keyring.
    virtual QFuture<bool> isConfigured() const = 0;

    // Uploads local files or folders (absolute paths); several items travel as one zip
    // archive. The job's record() is the new link's record. See ShareJob for the protocol.
    virtual ShareJob *upload(const QStringList &items, const ShareOptions &options) = 0;
    // Removes the uploaded copy of a record. A record without remoteID needs nothing done.
    virtual ShareJob *deleteUpload(const ShareRecord &record) = 0;

protected:
    // The record of a link to one uploaded file, titled after the file unless the user gave a
    // title; the service adds the expiry and what deleting the upload needs.
    ShareRecord newRecord(const QString &title, const QString &file, const QUrl &link, const QDateTime &date) const
    {
        const QString fileName = QFileInfo(file).fileName();
        ShareRecord record;
        record.id = QUuid::createUuid();
        record.serviceID = id();
        record.title = title.isEmpty() ? fileName : title;
        record.url = link;
        record.date = date;
        record.fileNames = {fileName};
        return record;
    }
};

} // namespace pondry
