/*
 * Reads Qt's screens and cursor on each call and flips them through the base class, whose formulas
 * call back into flipBase() here.
 */
#include "platform/QtScreenProvider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace pondry {

double QtScreenProvider::flipBase() const
{
    const QScreen *main = QGuiApplication::primaryScreen();
    if (!main)
        return 0;
    // Not QRect::bottom(), which is one less: a screen at y 0 and 1080 high gives 1080.
    const QRect g = main->geometry();
    return g.y() + g.height();
}

QList<ScreenInfo> QtScreenProvider::screens() const
{
    QList<QScreen *> ordered = QGuiApplication::screens();
    // The main screen is moved only when Qt lists it after another.
    if (QScreen *main = QGuiApplication::primaryScreen(); main && ordered.indexOf(main) > 0) {
        ordered.removeOne(main);
        ordered.prepend(main);
    }
    QList<ScreenInfo> out;
    out.reserve(ordered.size());
    for (const QScreen *screen : ordered)
        out.append({screen->name(), fromQt(QRectF(screen->geometry())), fromQt(QRectF(screen->availableGeometry()))});
    return out;
}

QPointF QtScreenProvider::pointer() const
{
    return pointFromQt(QPointF(QCursor::pos()));
}

} // namespace pondry
