// pondry:// URLs as another program opens them: what the router reads of them before it acts.
#include "Common/IncomingFiles.h"
#include "Shell/UrlRouter.h"

#include <QUrl>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QUrl url = QUrl::fromEncoded(bytes);
    (void)pondry::UrlRouter::routeOf(url);
    (void)pondry::UrlRouter::shelfID(url);
    const QStringList values = pondry::UrlRouter::queryValues(pondry::UrlRouter::queryItems(url));
    (void)pondry::IncomingFiles::items(values);
    (void)pondry::IncomingFiles::refusal(values);
    return 0;
}
