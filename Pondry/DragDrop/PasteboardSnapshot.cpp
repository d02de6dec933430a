#include "DragDrop/PasteboardSnapshot.h"

#include <QMimeData>
#include <QVariant>

namespace pondry {

namespace {

const QString qtImageFormat = QStringLiteral("application/x-qt-image");

} // namespace

PasteboardSnapshot PasteboardSnapshot::of(const QMimeData *data)
{
    PasteboardSnapshot snapshot;
    if (!data)
        return snapshot;
    for (const QString &format : data->formats()) {
        // Qt's decoded image is kept as an image below, not as bytes.
        if (format == qtImageFormat)
            continue;
        snapshot.formats.append({format, data->data(format)});
    }
    if (data->hasImage())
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
