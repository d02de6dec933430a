/*
 * Turns the first broken limit into a ShareError, or returns nothing when the share may go ahead.
 * The item count is compared before the sizes, so a share with too many items fails without being
 * measured.
 */
#include "PondryServices/ShareValidation.h"

#include "model/FileKind.h"
#include "model/FileSize.h"

#include <QFileInfo>

namespace pondry::ShareValidation {

std::optional<ShareError> validate(const QStringList &items, const ShareOptions &options,
                                   const ShareCapabilities &capabilities, const QString &serviceName)
{
    if (const auto problem = options.validate(capabilities))
        return ShareError::validation(*problem);
    // An unset limit is not checked, and a value equal to its limit passes: 10 items under a
    // maximum of 10 go through.
    if (capabilities.maxItems && *capabilities.maxItems < items.size())
        return ShareError(ShareError::TooManyItems{*capabilities.maxItems});
    qint64 total = 0;
    for (const QString &item : items) {
        const qint64 size = FileSize::bytesOfPath(item);
        // Tested inside the loop, so an item that is too large ends the check before the ones
        // after it are measured.
        if (capabilities.maxItemSize && *capabilities.maxItemSize < size)
            return ShareError(ShareError::ItemTooLarge{QFileInfo(item).fileName(), *capabilities.maxItemSize});
        total += size;
    }
    if (capabilities.maxCombinedSize && *capabilities.maxCombinedSize < total)
        return ShareError(ShareError::CombinedTooLarge{*capabilities.maxCombinedSize});
    if (capabilities.imagesOnly) {
        for (const QString &item : items) {
            if (fileKindOfPath(item) != FileKind::image) {
                return ShareError(ShareError::UnsupportedFiles{
                    QStringLiteral("Only images can be uploaded to %1.").arg(serviceName)});
            }
        }
    }
    return std::nullopt;
}

} // namespace pondry::ShareValidation
