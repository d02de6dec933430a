#include "platform/FileUri.h"

#include <QDir>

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

FileUrlPath localPathOfFileUrl(const QUrl &url)
{
    const auto refused = [](const QString &why) { return FileUrlPath{QString(), why}; };
    // QUrl keeps the scheme in lower case, however it was written.
    if (url.scheme() != QLatin1String("file"))
        return refused(QStringLiteral("it is not a file URL"));
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return refused(QStringLiteral("it names a file on another computer (“%1”)").arg(host));
    // Spelled out rather than through QString::arg: the advice holds "%23" and "%3F".
    if (url.hasFragment())
        return refused(QStringLiteral("a file URL has no fragment (“#") + url.fragment()
                       + QStringLiteral("”); a “#” in a name is written %23"));
    if (url.hasQuery())
        return refused(QStringLiteral("a file URL has no query (“?") + url.query()
                       + QStringLiteral("”); a “?” in a name is written %3F"));
    // Each name is checked as the bytes it decodes to, before anything reads "/" or ".." in
    // them: an escaped NUL would end the name early where the system reads it (so that
    // "secret%00.png" names "secret"), and an escaped "/" would make a name into a path. No
    // file name holds either, and GLib refuses both; a name that is not UTF-8 would decode to
    // another name, of replacement characters.
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &segment : encoded.split('/')) {
        const QByteArray name = QByteArray::fromPercentEncoding(segment);
        if (name.contains('\0'))
            return refused(QStringLiteral("no file name holds an escaped NUL (%00)"));
        if (name.contains('/'))
            return refused(QStringLiteral("no file name holds an escaped “/” (%2F)"));
        if (!name.isValidUtf8())
            return refused(QStringLiteral("its name is not valid UTF-8"));
    }
    const QString path = QDir::cleanPath(url.path(QUrl::FullyDecoded));
    if (!QDir::isAbsolutePath(path))
        return refused(QStringLiteral("it names no full path"));
    return {path, QString()};
}

} // namespace pondry
