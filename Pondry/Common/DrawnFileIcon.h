#pragma once

#include <QPixmap>

namespace pondry {

// A plain page (or a folder) drawn by hand, pixels × pixels: what stands in for a file where the
// desktop has no icon theme, or where the picture of an item came out empty.
QPixmap drawnFileIcon(int pixels, bool folder = false);

} // namespace pondry
