#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

namespace pondry {

// Previews of files for the shelf views. A view asks on every paint and always gets a pixmap at
// once: the file's thumbnail once it has arrived, else the file's icon while the thumbnail is
// made in the background, exactly once per key ("<path>#<whole size>"). Views repaint the items
// whose key `imageArrived` names.
class ThumbnailStore : public QObject
{
    Q_OBJECT

public:
    static ThumbnailStore &shared();

    explicit ThumbnailStore(QObject *parent = nullptr);
    ~ThumbnailStore() override;

    // `size` is in device-independent pixels; the pixmap carries the screen's pixel ratio.
    QPixmap thumbnail(const QString &path, qreal size);

    static QString key(const QString &path, qreal size);

signals:
    void imageArrived(const QString &key);
};

} // namespace pondry
