#include "model/FileSize.h"

#include <QFile>
#include <QLocale>

#include <fts.h>
#include <sys/stat.h>

namespace pondry::FileSize {

namespace {

qint64 folderBytes(const QByteArray &root)
{
    // FTS_PHYSICAL reports links as links instead of walking into them; FTS_COMFOLLOW still
    // follows the root itself when it is a link to a folder.
    char *paths[] = {const_cast<char *>(root.constData()), nullptr};
    FTS *tree = ::fts_open(paths, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!tree)
        return 0;
    qint64 total = 0;
    while (FTSENT *entry = ::fts_read(tree)) {
        if (entry->fts_info == FTS_F && entry->fts_statp)
            total += entry->fts_statp->st_size;
    }
    ::fts_close(tree);
    return total;
}

} // namespace

qint64 bytesOfPath(const QString &path)
{
    if (path.isEmpty())
        return 0;
    const QByteArray native = QFile::encodeName(path);
    struct stat st{};
    if (::stat(native.constData(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return folderBytes(native);
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

qint64 bytes(const QUrl &url)
{
    return url.isLocalFile() ? bytesOfPath(url.toLocalFile()) : 0;
}

QString formatted(qint64 byteCount)
{
    // Qt's formatter has no singular.
    if (byteCount == 1)
        return QStringLiteral("1 byte");
    return QLocale().formattedDataSize(byteCount, 1, QLocale::DataSizeSIFormat);
}

} // namespace pondry::FileSize
