#pragma once

#include <QtGlobal>

namespace pondry {

// What a share service reports while it uploads; the progress banner works out its own share.
struct UploadProgress
{
    enum class Phase { preparing, uploading, finalizing, done };

    Phase phase = Phase::preparing;
    qint64 sentBytes = 0;
    qint64 totalBytes = 0;

    bool operator==(const UploadProgress &) const = default;
};

} // namespace pondry
