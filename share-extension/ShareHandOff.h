#pragma once

#include "SharedThing.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pondry {

// Turns the shared things into paths on disk and the one pondry://shelf/add URL that hands them
// to Pondry. Files are shared by their own path; links, images and texts are written into a
// new share folder under the data folder (see ShareFolder).
class ShareHandOff
{
public:
    struct Result
    {
        QStringList paths;    // in the order of the things; a thing that could not be written is left out
        QStringList problems; // one line per thing left out
        QString folder;       // the share folder; empty when it could not be made or nothing could be written into it
        QString url;          // empty when no path was collected
    };

    static Result forwardSharedItems(const QList<SharedThing> &things, const QString &dataRoot);
};

} // namespace pondry
