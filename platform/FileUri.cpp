#include "platform/FileUri.h"

#include <glib.h>

namespace pondry {

QByteArray fileUri(const QByteArray &nativePath)
{
    if (!nativePath.startsWith('/') || nativePath.contains('\0'))
        return {};
    gchar *uri = g_filename_to_uri(nativePath.constData(), nullptr, nullptr);
    if (!uri)
        return {};
    QByteArray result(uri);
    g_free(uri);
    return result;
}

} // namespace pondry
