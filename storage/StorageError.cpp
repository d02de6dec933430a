/*
 * Turns an error into one log line: the failed step, the path, the reason.
 */
#include "storage/StorageError.h"

namespace pondry {

QString StorageError::toString() const
{
    const char *what = "write";
    switch (code) {
    case Code::encode: what = "encode"; break;
    case Code::createFolder: what = "create folder"; break;
    case Code::moveAside: what = "move aside"; break;
    case Code::write: what = "write"; break;
    case Code::list: what = "list"; break;
    case Code::remove: what = "remove"; break;
    }
    // One arg() call fills all three markers at once, so a "%3" inside the path stays as written.
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, message);
}

} // namespace pondry
