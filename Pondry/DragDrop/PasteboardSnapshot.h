#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class QMimeData;

namespace pondry {

// What a drop or the clipboard offered, copied into plain values while the drag or the
// clipboard content still exists, so that the import can run afterwards and on any thread.
struct PasteboardSnapshot
{
    // Every offered format with its bytes, in the offered order.
    QList<std::pair<QString, QByteArray>> formats;
    // The image Qt decoded from whichever image format was offered; null when there was none.
    QImage image;

    // Reads every format of `data` (the only moment a drag's content can be read).
    static PasteboardSnapshot of(const QMimeData *data);

    bool has(const QString &format) const;
    QByteArray data(const QString &format) const;
    QStringList formatNames() const;
    bool isEmpty() const { return formats.isEmpty() && image.isNull(); }
};

} // namespace pondry
