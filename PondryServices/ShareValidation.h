#pragma once

#include "api/ShareError.h"
#include "model/ShareCapabilities.h"
#include "model/ShareOptions.h"

#include <QStringList>

#include <optional>

namespace pondry::ShareValidation {

// Checks items and options against what a service can do, before anything is copied or sent:
// the options' own check, the item count, each item's size (a folder counts every regular file
// below it), the combined size and the kinds. The first failure is returned. Measures folders,
// so call it off the GUI thread.
std::optional<ShareError> validate(const QStringList &items, const ShareOptions &options,
                                   const ShareCapabilities &capabilities, const QString &serviceName);

} // namespace pondry::ShareValidation
