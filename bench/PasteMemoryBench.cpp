// A paste of 15 MiB of text, just below the import's limit: how far the resident memory rises
// above where it stood, from the clipboard's content to the text's file, against the size of
// the text. The content is copied out of the clipboard as the program does (every format, then
// the snapshot the import reads) and imported on this thread.
#include "Common/AppModel.h"
#include "Common/PasteboardImportInterface.h"
#include "DragDrop/PasteboardImport.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>

#include <cstdio>

using namespace pondry;
using namespace pondry::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    AppModel model(data.path());

    // Lines of words, as a log or a long document: spaces, so it is no link.
    constexpr qsizetype size = 15 * 1024 * 1024;
    QByteArray text;
    text.reserve(size);
    const QByteArray line = "the quick brown fox jumps over the lazy dog, 0123456789 é ü ß\n";
    while (text.size() + line.size() <= size)
        text += line;
    const double textMiB = double(text.size()) / (1024.0 * 1024.0);

    PeakGrowth peak;
    peak.start();
    {
        // What X offers for a copied text, as Qt names it, each format fetched on its own.
        auto clipboard = std::make_unique<QMimeData>();
        clipboard->setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray(text.constData(), text.size()));
        clipboard->setData(QStringLiteral("text/plain"), QByteArray(text.constData(), text.size()));
        const std::shared_ptr<const QMimeData> copy = PasteboardImportInterface::copyOf(clipboard.get());
        clipboard.reset();
        const QList<ShelfItem> items =
            PasteboardImport::items(PasteboardSnapshot::of(copy.get()), PasteboardImport::context(model));
        if (items.size() != 1 || QFileInfo(items.first().url.toLocalFile()).size() < size - line.size()) {
            std::printf("the paste did not become one file of the text\n");
            return 1;
        }
    }
    std::printf("paste of %.1f MiB of text: resident memory rose by %.1f MiB at its peak (%.2f times the text)\n",
                textMiB, peak.mib(), peak.mib() / textMiB);
    return 0;
}
