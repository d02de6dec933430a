#pragma once

#include <QString>

namespace pondry::PondryHandOff {

// The pondry program that takes the helper's URL: the one next to the helper, else the one on
// PATH. Empty when there is none.
QString findProgram(const QString &helperFolder);

// Runs `program URL`, which hands the URL to the running Pondry or starts one. A run that is
// still going after `waitMs` has started Pondry and counts as handed over. Empty when handed
// over, otherwise why not, in a sentence for the user.
QString run(const QString &program, const QString &url, int waitMs);

} // namespace pondry::PondryHandOff
