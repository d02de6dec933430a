#include "DragDrop/ItemDragOut.h"

#include "Common/AppModel.h"
#include "Common/DrawnFileIcon.h"
#include "DragDrop/ShelfDragMarker.h"
#include "Shelves/ShelfViewModel.h"
#include "platform/CompositorWatch.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineF>
#include <QMimeData>
#include <QPainter>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace pondry {

std::function<QPixmap(const ShelfItem &item, int size)> ItemDragOut::imageProvider =
    [](const ShelfItem &item, int size) {
        static QFileIconProvider icons;
        return icons.icon(QFileInfo(item.url.toLocalFile())).pixmap(size, size);
    };

namespace {

// Without a compositor the window Qt shows the drag's picture in has no transparency: it paints
// the palette's base colour behind the picture and relies on a shape cut from the picture's
// alpha, which this Qt loses because it sets it before the window exists. The shape is set
// again once the drag runs, when the window is there.
void shapeDragWindowOnceShown(const QPixmap &image)
{
    if (image.isNull() || !image.hasAlphaChannel() || CompositorWatch::shared().isCompositing())
        return;
    const QRegion shape(image.mask());
    if (shape.isEmpty())
        return;
    QTimer::singleShot(0, qApp, [shape] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (qstrcmp(window->metaObject()->className(), "QShapedPixmapWindow") == 0 && window->isVisible())
                window->setMask(shape);
        }
    });
}

bool showsNothing(const QPixmap &image)
{
    if (image.isNull())
        return true;
    if (!image.hasAlphaChannel())
        return false;
    const QImage pixels = image.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

std::function<Qt::DropAction(QDrag &drag, Qt::DropActions allowed, Qt::DropAction preferred)> ItemDragOut::exec =
    [](QDrag &drag, Qt::DropActions allowed, Qt::DropAction preferred) { return drag.exec(allowed, preferred); };

bool ItemDragOut::movedFarEnough(const QPointF &press, const QPointF &now)
{
    return QLineF(press, now).length() > threshold;
}

Qt::DropActions ItemDragOut::allowedActions(bool copyOnDragOut, Qt::KeyboardModifiers pressModifiers)
{
    if (copyOnDragOut || pressModifiers.testFlag(Qt::ShiftModifier))
        return Qt::CopyAction;
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

QList<QPoint> ItemDragOut::imageOrigins(int count)
{
    QList<QPoint> origins;
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(std::max(count, 0))))));
    for (int i = 0; i < count; ++i)
        origins.append(QPoint(-imageSize / 2 + (i % columns) * pitch, -imageSize / 2 + (i / columns) * pitch));
    return origins;
}

QPixmap ItemDragOut::composedImage(const QList<QPixmap> &images, QPoint *hotSpot)
{
    const QList<QPoint> origins = imageOrigins(int(images.size()));
    if (origins.isEmpty()) {
        if (hotSpot)
            *hotSpot = QPoint();
        return {};
    }
    QRect bounds;
    for (const QPoint &origin : origins)
        bounds |= QRect(origin, QSize(imageSize, imageSize));
    QPixmap composed(bounds.size());
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QRect cell(origins.at(i) - bounds.topLeft(), QSize(imageSize, imageSize));
        // An empty picture gives the drag nothing to show, and without a compositor no shape
        // either, so the whole square would show in the base colour: a plain page stands in.
        const QPixmap image = showsNothing(images.at(i)) ? drawnFileIcon(imageSize) : images.at(i);
        const QSize fitted = image.size().scaled(cell.size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRect(QPoint(cell.x() + (cell.width() - fitted.width()) / 2,
                                        cell.y() + (cell.height() - fitted.height()) / 2),
                                 fitted),
                           image);
    }
    if (hotSpot)
        *hotSpot = -bounds.topLeft();
    return composed;
}

QMimeData *ItemDragOut::mimeData(const QUuid &shelfID, const QList<ShelfItem> &items)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    ShelfViewModel::ShelfDrag drag{shelfID, {}};
    for (const ShelfItem &item : items) {
        urls.append(item.url);
        drag.itemIDs.append(item.id);
    }
    data->setUrls(urls);
    ShelfDragMarker::write(*data, drag);
    return data;
}

Qt::DropAction ItemDragOut::start(ShelfViewModel &viewModel, const QList<ShelfItem> &items, QWidget *source,
                                  Qt::KeyboardModifiers pressModifiers)
{
    if (items.isEmpty() || !source)
        return Qt::IgnoreAction;
    viewModel.setPeekID(std::nullopt);
    const Qt::DropActions allowed = allowedActions(viewModel.model().settings().copyOnDragOut, pressModifiers);

    QList<QPixmap> images;
    for (const ShelfItem &item : items)
        images.append(imageProvider ? imageProvider(item, imageSize) : QPixmap());
    QPoint hotSpot;
    const QPixmap image = composedImage(images, &hotSpot);

    auto *drag = new QDrag(source);
    drag->setMimeData(mimeData(viewModel.shelfID(), items));
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(hotSpot);
        shapeDragWindowOnceShown(image);
    }
    QPointer<ShelfViewModel> vm(&viewModel);
    // exec() runs its own event loop: the shelf may close before it returns.
    const Qt::DropAction result = exec(*drag, allowed, Qt::CopyAction);
    // The receiving program reads the data after the drop was announced, that is after exec()
    // has returned, and Qt lets the drag go once that exchange is over. Until then the drag and
    // its data must outlive the shelf, which a move may close right below.
    drag->setParent(QCoreApplication::instance());
    if (vm)
        vm->dragOutEnded(items, result);
    return result;
}

} // namespace pondry
