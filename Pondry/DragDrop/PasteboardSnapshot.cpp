#include "DragDrop/PasteboardSnapshot.h"

#include "Common/PasteboardImportInterface.h"

#include <QMimeData>
#include <QVariant>

namespace pondry {

namespace {

const QString qtImageFormat = QStringLiteral("application/x-qt-image");
// Asking an X Direct Save source for this format is the request to save the file, so only the
// promise receiver may do it, once it has said where. The raw bytes such a source offers are the
// fallback when it cannot save, fetched only then.
const QString directSave = QStringLiteral("XdndDirectSave0");
const QString octetStream = QStringLiteral("application/octet-stream");

} // namespace

PasteboardSnapshot PasteboardSnapshot::of(const QMimeData *data)
{
    PasteboardSnapshot snapshot;
    if (!data)
        return snapshot;
    const QStringList offered = data->formats();
    const bool promisesFile = offered.contains(directSave);
    const QStringList raster = PasteboardImportInterface::rasterFormats();
    bool imageBytes = false;
    for (const QString &format : offered) {
        // Qt's decoded image is kept as an image below, not as bytes.
        if (format == qtImageFormat || format == directSave || (promisesFile && format == octetStream))
            continue;
        QByteArray bytes = data->data(format);
        imageBytes = imageBytes || (raster.contains(format) && !bytes.isEmpty());
        snapshot.formats.append({format, std::move(bytes)});
    }
    // Qt would fetch the picture from the other program again and decode it here, on the GUI
    // thread: the import decodes the bytes it has, on a worker.
    if (!imageBytes && data->hasImage())
        snapshot.image = qvariant_cast<QImage>(data->imageData());
    return snapshot;
}

bool PasteboardSnapshot::has(const QString &format) const
{
    for (const auto &entry : formats) {
        if (entry.first == format)
            return true;
    }
    return false;
}

QByteArray PasteboardSnapshot::data(const QString &format) const
{
    for (const auto &entry : formats) {
        if (entry.first == format)
            return entry.second;
    }
    return {};
}

QStringList PasteboardSnapshot::formatNames() const
{
    QStringList names;
    for (const auto &entry : formats)
        names.append(entry.first);
    return names;
}

} // namespace pondry
