// Dropped or pasted content as a source offers it: a URI list, a Mozilla link, text. Whatever
// the import writes lands in a private data folder of this run, and every item it returns names
// a regular file or folder (or a link left dangling) that was there, or a file it wrote there.
#include "DragDrop/PasteboardImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static const pondry::AppFolders folders(folder.path());
    // Three formats, split at the first two NUL bytes.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    pondry::PasteboardSnapshot content;
    const QString formats[] = {QStringLiteral("text/uri-list"), QStringLiteral("text/x-moz-url"),
                               QStringLiteral("text/plain;charset=utf-8")};
    for (qsizetype i = 0; i < parts.size() && i < 3; ++i)
        content.formats.append({formats[i], parts.at(i)});
    const pondry::PasteboardImport::Context context{folders, false, QDateTime(QDate(2026, 12, 17), QTime(9, 0))};
    for (const pondry::ShelfItem &item : pondry::PasteboardImport::items(content, context)) {
        const QFileInfo file(item.url.toLocalFile());
        if (item.origin != pondry::ShelfItem::Origin::file && !file.absoluteFilePath().startsWith(folder.path() + '/')) {
            std::fprintf(stderr, "the import wrote outside its data folder\n");
            std::abort();
        }
        if (file.exists() && !file.isFile() && !file.isDir()) {
            std::fprintf(stderr, "the import took something that is neither a file nor a folder\n");
            std::abort();
        }
    }
    return 0;
}
