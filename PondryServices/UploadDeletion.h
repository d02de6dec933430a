#pragma once

#include "PondryServices/ShareJob.h"
#include "model/ShareRecord.h"

#include <QString>

#include <functional>
#include <memory>

namespace pondry {

class ShareService;

// Takes a share record's uploaded files off the service that holds them: what "Delete Upload"
// does before the record leaves the history. The caller drops the record (and with it its link
// password) only when the job succeeds, and otherwise tells the user and keeps the entry.
class UploadDeletion
{
public:
    // The service for an identifier; none for an unknown one or one this copy cannot use (an
    // OAuth service without a client identifier).
    using ServiceLookup = std::function<std::shared_ptr<ShareService>(const QString &serviceID)>;

    // The identifier whose service deletes the record: "link" stands for the service the
    // settings name for links.
    static QString serviceID(const ShareRecord &record, const QString &linkService);

    // Starts the deletion with the record's service. Without one nothing can reach the files:
    // the job fails with notRemoved(), since dropping the entry would hide a link that still
    // works for anyone who has it. A record without a remote id has nothing on any service and
    // succeeds at once, whatever its service.
    static ShareJob *start(const ShareRecord &record, const QString &linkService, const ServiceLookup &lookup);

    static ShareError notRemoved(const QString &serviceID);
};

} // namespace pondry
