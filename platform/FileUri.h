#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace pondry {

// The "file:" URI of an absolute path as GLib spells it (g_filename_to_uri), which is what
// GNOME programs hash and compare in the shared thumbnail cache; QUrl escapes some characters
// ("[", "]", ";") differently. `nativePath` is the name's bytes on disk (QFile::encodeName),
// escaped as they are whether or not they are UTF-8. Empty for a relative path.
QByteArray fileUri(const QByteArray &nativePath);

// What a "file:" URL names on this machine, read alike wherever a URL comes in as a file (the
// command line, the clipboard, a drop): the scheme in any case, no host or "localhost". `path`
// is absolute and clean. Otherwise it is empty and `error` says why: not a file URL, another
// computer's file, no full path, a fragment or a query, which no file URL carries (a "#" or
// "?" of a name is written %23 or %3F; read as a fragment, the rest of the name would be lost
// and the URL would name its folder), or a name that no file can have: one holding an escaped
// NUL or "/" (%00, %2F), or one that is not UTF-8.
struct FileUrlPath
{
    QString path;
    QString error;
};
FileUrlPath localPathOfFileUrl(const QUrl &url);

} // namespace pondry
