#pragma once

#include <QByteArray>

namespace pondry {

// The "file:" URI of an absolute path as GLib spells it (g_filename_to_uri), which is what
// GNOME programs hash and compare in the shared thumbnail cache; QUrl escapes some characters
// ("[", "]", ";") differently. `nativePath` is the name's bytes on disk (QFile::encodeName),
// escaped as they are whether or not they are UTF-8. Empty for a relative path.
QByteArray fileUri(const QByteArray &nativePath);

} // namespace pondry
