/*
 * Turns a share record into a ShareJob for removing its upload. start() returns either the job of
 * the service it looked up or one it has already settled itself, so the caller handles every
 * outcome through a job.
 */
#include "PondryServices/UploadDeletion.h"

#include "PondryServices/ShareService.h"

namespace pondry {

QString UploadDeletion::serviceID(const ShareRecord &record, const QString &linkService)
{
    // With `linkService` "s3", a "link" record gives "s3", while a "dropbox" record stays
    // "dropbox".
    return record.serviceID == QLatin1String("link") ? linkService : record.serviceID;
}

ShareJob *UploadDeletion::start(const ShareRecord &record, const QString &linkService, const ServiceLookup &lookup)
{
    // Nothing was kept on a service for such a record, so there is nothing to reach.
    if (!record.remoteID) {
        auto *job = new ShareJob;
        job->succeed();
        return job;
    }
    const QString id = serviceID(record, linkService);
    // An empty `lookup` counts as finding no service.
    if (const std::shared_ptr<ShareService> service = lookup ? lookup(id) : nullptr)
        return service->deleteUpload(record);
    auto *job = new ShareJob;
    job->fail(notRemoved(id));
    return job;
}

ShareError UploadDeletion::notRemoved(const QString &serviceID)
{
    return ShareError::other(
        QStringLiteral("The files were not removed: the service \u201c%1\u201d isn't available in this copy of Pondry.")
            .arg(serviceID));
}

} // namespace pondry
