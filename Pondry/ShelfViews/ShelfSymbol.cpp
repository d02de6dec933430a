#include "ShelfViews/ShelfSymbol.h"

#include "Common/Palette.h"
#include "Common/SymbolIcon.h"

#include <QAction>
#include <QHash>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace pondry::ShelfSymbol {

namespace {

enum class Plate {
    none,
    disc, // a faded disc behind the glyph
    ring, // a circle stroked around the glyph
    solid, // the body filled, the glyph cut out of it
};

struct Spec
{
    const char *stroke = "";
    const char *fill = "";
    Plate plate = Plate::none;
    qreal line = 0.08;
    const char *body = ""; // a solid plate's shape; a disc when empty
};

struct Drawing
{
    QPainterPath stroke;
    QPainterPath fill;
    QPainterPath body;
    Plate plate = Plate::none;
    qreal line = 0.08;
};

// Outlines in a unit square, y down, in a compact path notation: M x y, L x y…, C x1 y1 x2 y2 x y,
// Q x1 y1 x y, Z; E cx cy rx ry (ellipse), R x y w h radius (rounded rectangle),
// A x y w h start sweep (an arc of the ellipse in that box, degrees counter-clockwise from three
// o'clock), and T degrees, which turns the whole outline about the centre.
QPainterPath parse(const char *text)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const char *p = text;
    qreal turn = 0;
    char command = 0;
    const auto skip = [&] {
        while (*p == ' ' || *p == ',')
            ++p;
    };
    const auto atNumber = [&] {
        skip();
        return *p == '-' || *p == '.' || (*p >= '0' && *p <= '9');
    };
    const auto number = [&] {
        skip();
        char *end = nullptr;
        const double value = std::strtod(p, &end);
        p = end;
        return qreal(value);
    };
    for (skip(); *p; skip()) {
        if (!atNumber())
            command = *p++;
        switch (command) {
        case 'M': {
            const qreal x = number();
            path.moveTo(x, number());
            command = 'L'; // further pairs draw lines, as in SVG
            break;
        }
        case 'L': {
            const qreal x = number();
            path.lineTo(x, number());
            break;
        }
        case 'C': {
            const qreal x1 = number(), y1 = number(), x2 = number(), y2 = number(), x = number();
            path.cubicTo(x1, y1, x2, y2, x, number());
            break;
        }
        case 'Q': {
            const qreal x1 = number(), y1 = number(), x = number();
            path.quadTo(x1, y1, x, number());
            break;
        }
        case 'Z':
            path.closeSubpath();
            break;
        case 'E': {
            const qreal cx = number(), cy = number(), rx = number();
            path.addEllipse(QPointF(cx, cy), rx, number());
            break;
        }
        case 'R': {
            const qreal x = number(), y = number(), w = number(), h = number(), r = number();
            path.addRoundedRect(QRectF(x, y, w, h), r, r);
            break;
        }
        case 'A': {
            const qreal x = number(), y = number(), w = number(), h = number(), start = number();
            const qreal sweep = number();
            path.arcMoveTo(QRectF(x, y, w, h), start);
            path.arcTo(QRectF(x, y, w, h), start, sweep);
            break;
        }
        case 'T':
            turn = number();
            break;
        default:
            Q_ASSERT_X(false, "ShelfSymbol", text);
            return path;
        }
    }
    if (turn != 0)
        path = QTransform().translate(0.5, 0.5).rotate(turn).translate(-0.5, -0.5).map(path);
    return path;
}

// The outlines shared by several symbols.
constexpr const char *cloud = "M.28 .76C.14 .76 .08 .66 .1 .57C.12 .49 .19 .45 .27 .46C.29 .33 .4 .25 .52 .26"
                              "C.63 .27 .71 .35 .72 .45C.82 .45 .9 .52 .9 .61C.9 .7 .83 .76 .74 .76Z";
constexpr const char *clipboard = "M.34 .16L.25 .16C.21 .16 .18 .19 .18 .23L.18 .83C.18 .87 .21 .9 .25 .9L.75 .9"
                                  "C.79 .9 .82 .87 .82 .83L.82 .23C.82 .19 .79 .16 .75 .16L.66 .16"
                                  "R.34 .1 .32 .12 .04";
constexpr const char *folder = "M.1 .3C.1 .25 .13 .22 .17 .22L.38 .22L.46 .3L.83 .3C.87 .3 .9 .33 .9 .37L.9 .75"
                               "C.9 .79 .87 .82 .83 .82L.17 .82C.13 .82 .1 .79 .1 .75Z M.1 .4L.9 .4";

QString joined(const char *a, const char *b)
{
    return QString::fromLatin1(a) + u' ' + QString::fromLatin1(b);
}

const QHash<QString, Drawing> &drawings()
{
    static const QHash<QString, Drawing> table = [] {
        const QList<std::pair<const char *, Spec>> specs{
            // The header's buttons and the empty shelf.
            {"xmark.circle.fill", {"M.36 .36L.64 .64M.64 .36L.36 .64", "", Plate::disc, 0.085}},
            {"trash.circle.fill",
             {"M.31 .35L.69 .35M.44 .35L.45 .29L.55 .29L.56 .35M.36 .4L.39 .71L.61 .71L.64 .4", "", Plate::disc,
              0.085}},
            {"chevron.left.circle.fill", {"M.57 .32L.41 .5L.57 .68", "", Plate::disc, 0.085}},
            {"arrow.down.right.and.arrow.up.left.circle.fill",
             {"M.3 .3L.46 .46M.46 .33L.46 .46L.33 .46M.7 .7L.54 .54M.54 .67L.54 .54L.67 .54", "", Plate::disc, 0.085}},
            {"pin.circle.fill", {"M.5 .47L.5 .74", "E.5 .38 .12 .12", Plate::disc, 0.085}},
            {"pin.circle", {"M.5 .47L.5 .74", "E.5 .38 .12 .12", Plate::ring, 0.085}},
            {"ellipsis.circle.fill", {"", "E.31 .5 .065 .065 E.5 .5 .065 .065 E.69 .5 .065 .065", Plate::disc}},
            {"tray.and.arrow.down",
             {"M.14 .56L.14 .86L.86 .86L.86 .56M.14 .63L.34 .63L.4 .71L.6 .71L.66 .63L.86 .63"
              "M.5 .12L.5 .54M.37 .41L.5 .54L.63 .41",
              "", Plate::none, 0.06}},
            {"arrow.uturn.backward",
             {"M.8 .82L.8 .58C.8 .46 .72 .4 .6 .4L.22 .4M.38 .24L.22 .4L.38 .56", "", Plate::none, 0.06}},
            // Cells, rows and the detail view's bar.
            {"xmark", {"M.25 .25L.75 .75M.75 .25L.25 .75", "", Plate::none, 0.1}},
            {"chevron.right", {"M.38 .2L.66 .5L.38 .8", "", Plate::none, 0.1}},
            {"eye", {"M.08 .5Q.5 .08 .92 .5Q.5 .92 .08 .5", "E.5 .5 .1 .1", Plate::none, 0.1}},
            {"eye.slash", {"M.08 .5Q.5 .08 .92 .5Q.5 .92 .08 .5M.16 .16L.84 .84", "E.5 .5 .1 .1", Plate::none, 0.09}},
            {"magnifyingglass", {"E.42 .42 .24 .24M.6 .6L.84 .84", "", Plate::none, 0.1}},
            {"questionmark.circle.fill",
             {"M.39 .38C.39 .25 .61 .25 .61 .38C.61 .49 .5 .49 .5 .6", "E.5 .73 .06 .06", Plate::solid, 0.1}},
            {"arrow.left.and.right",
             {"M.1 .5L.9 .5M.28 .32L.1 .5L.28 .68M.72 .32L.9 .5L.72 .68", "", Plate::none, 0.1}},
            {"square.grid.2x2",
             {"R.12 .12 .32 .32 .06 R.56 .12 .32 .32 .06 R.12 .56 .32 .32 .06 R.56 .56 .32 .32 .06", "", Plate::none,
              0.09}},
            {"list.bullet",
             {"M.36 .22L.9 .22M.36 .5L.9 .5M.36 .78L.9 .78", "E.14 .22 .07 .07 E.14 .5 .07 .07 E.14 .78 .07 .07",
              Plate::none, 0.1}},
            {"slider.horizontal.3",
             {"M.08 .22L.92 .22M.08 .5L.92 .5M.08 .78L.92 .78", "E.7 .22 .1 .1 E.3 .5 .1 .1 E.55 .78 .1 .1",
              Plate::none, 0.09}},
            // Overlays: trigger, banner, toasts, share views.
            {"bolt.fill", {"", "M.57 .06L.2 .56L.46 .56L.41 .94L.8 .42L.54 .42L.6 .06Z"}},
            {"info.circle.fill", {"M.5 .47L.5 .72", "E.5 .31 .065 .065", Plate::solid, 0.1}},
            {"checkmark.circle.fill", {"M.3 .52L.44 .66L.7 .36", "", Plate::solid, 0.1}},
            {"exclamationmark.triangle.fill",
             {"M.5 .4L.5 .6", "E.5 .73 .055 .055", Plate::solid, 0.09, "M.5 .08L.96 .88L.04 .88Z"}},
            {"xmark.octagon.fill",
             {"M.36 .36L.64 .64M.64 .36L.36 .64", "", Plate::solid, 0.09,
              "M.32 .06L.68 .06L.94 .32L.94 .68L.68 .94L.32 .94L.06 .68L.06 .32Z"}},
            {"arrow.up.doc",
             {"M.24 .08L.58 .08L.78 .28L.78 .92L.24 .92ZM.58 .08L.58 .28L.78 .28M.51 .8L.51 .44M.39 .56L.51 .44L.63 .56",
              "", Plate::none, 0.07}},
            {"line.3.horizontal.decrease.circle",
             {"M.3 .38L.7 .38M.36 .5L.64 .5M.43 .62L.57 .62", "", Plate::ring, 0.07}},
            {"cloud", {cloud, "", Plate::none, 0.07}},
            {"icloud", {cloud, "", Plate::none, 0.07}},
            {"link", {"T-45 R.08 .38 .46 .24 .12 R.46 .38 .46 .24 .12", "", Plate::none, 0.08}},
            {"shippingbox",
             {"M.12 .3L.5 .14L.88 .3L.88 .72L.5 .88L.12 .72ZM.12 .3L.5 .46L.88 .3M.5 .46L.5 .88M.31 .22L.69 .38", "",
              Plate::none, 0.07}},
            {"externaldrive", {"R.08 .3 .84 .4 .1 M.2 .5L.48 .5", "E.75 .5 .05 .05", Plate::none, 0.07}},
            {"server.rack",
             {"R.12 .12 .76 .22 .05 R.12 .39 .76 .22 .05 R.12 .66 .76 .22 .05",
              "E.25 .23 .035 .035 E.25 .5 .035 .035 E.25 .77 .035 .035", Plate::none, 0.065}},
            // Quick actions.
            {"airplayaudio",
             {"A.1 .08 .8 .8 -35 250 A.26 .24 .48 .48 -35 250", "M.5 .56L.72 .9L.28 .9Z", Plate::none, 0.07}},
            {"envelope", {"R.1 .22 .8 .56 .08 M.13 .27L.5 .56L.87 .27", "", Plate::none, 0.07}},
            {"message",
             {"M.5 .16C.76 .16 .9 .31 .9 .48C.9 .65 .76 .79 .5 .79C.44 .79 .38 .78 .33 .76L.15 .86L.2 .69"
              "C.13 .63 .1 .56 .1 .48C.1 .31 .24 .16 .5 .16Z",
              "", Plate::none, 0.07}},
            {"note.text", {"R.16 .1 .68 .8 .09 M.3 .32L.7 .32M.3 .48L.7 .48M.3 .64L.56 .64", "", Plate::none, 0.07}},
            {"iphone.and.arrow.forward",
             {"R.12 .1 .38 .8 .08 M.62 .5L.92 .5M.8 .38L.92 .5L.8 .62", "E.31 .78 .035 .035", Plate::none, 0.07}},
            {"square.and.arrow.up",
             {"M.34 .38L.24 .38L.24 .88L.76 .88L.76 .38L.66 .38M.5 .1L.5 .6M.36 .24L.5 .1L.64 .24", "", Plate::none,
              0.07}},
            {"arrow.up.forward.app",
             {"M.44 .16L.24 .16C.19 .16 .16 .19 .16 .24L.16 .76C.16 .81 .19 .84 .24 .84L.76 .84C.81 .84 .84 .81 .84 .76"
              "L.84 .56M.5 .5L.84 .16M.6 .16L.84 .16L.84 .4",
              "", Plate::none, 0.07}},
            {"app.badge", {"M.6 .2L.28 .2C.2 .2 .14 .26 .14 .34L.14 .72C.14 .8 .2 .86 .28 .86L.66 .86"
                           "C.74 .86 .8 .8 .8 .72L.8 .4",
                           "E.78 .2 .12 .12", Plate::none, 0.07}},
            {"folder", {folder, "", Plate::none, 0.07}},
            {"doc.on.doc",
             {"M.3 .26L.3 .16C.3 .12 .33 .09 .37 .09L.74 .09C.78 .09 .81 .12 .81 .16L.81 .64C.81 .68 .78 .71 .74 .71"
              "L.66 .71R.18 .28 .48 .63 .07",
              "", Plate::none, 0.07}},
            {"text.alignleft", {"M.14 .24L.86 .24M.14 .42L.64 .42M.14 .6L.86 .6M.14 .78L.56 .78", "", Plate::none}},
            {"doc.on.clipboard", {clipboard, "", Plate::none, 0.07}},
            {"doc.on.clipboard.fill",
             {"M.34 .42L.66 .42M.34 .57L.66 .57M.34 .72L.56 .72", "", Plate::solid, 0.07,
              "R.18 .16 .64 .74 .07 R.34 .08 .32 .14 .04"}},
            {"arrow.right.doc.on.clipboard", {clipboard, "", Plate::none, 0.07}},
            {"archivebox",
             {"R.1 .16 .8 .18 .04 M.16 .34L.16 .8C.16 .84 .18 .86 .22 .86L.78 .86C.82 .86 .84 .84 .84 .8L.84 .34"
              "M.4 .5L.6 .5",
              "", Plate::none, 0.07}},
            {"folder.badge.plus", {folder, "", Plate::none, 0.07}},
            {"pencil", {"M.18 .82L.23 .63L.66 .2C.69 .17 .74 .17 .77 .2L.8 .23C.83 .26 .83 .31 .8 .34L.37 .77Z"
                        "M.59 .27L.73 .41",
                        "", Plate::none, 0.07}},
            {"plus.square.on.square",
             {"M.3 .3L.3 .2C.3 .16 .33 .13 .37 .13L.8 .13C.84 .13 .87 .16 .87 .2L.87 .63C.87 .67 .84 .7 .8 .7L.7 .7"
              "R.13 .3 .57 .57 .08 M.415 .45L.415 .72M.28 .585L.55 .585",
              "", Plate::none, 0.07}},
            {"arrow.right.square", {"R.14 .14 .72 .72 .12 M.3 .5L.68 .5M.54 .36L.68 .5L.54 .64", "", Plate::none, 0.07}},
            {"minus.circle", {"M.3 .5L.7 .5", "", Plate::ring, 0.08}},
            {"trash",
             {"M.18 .25L.82 .25M.39 .25L.41 .15L.59 .15L.61 .25M.26 .33L.3 .86L.7 .86L.74 .33M.43 .42L.44 .76"
              "M.57 .42L.56 .76",
              "", Plate::none, 0.07}},
            {"arrow.up.arrow.down",
             {"M.34 .84L.34 .16M.2 .3L.34 .16L.48 .3M.66 .16L.66 .84M.52 .7L.66 .84L.8 .7", "", Plate::none, 0.08}},
            {"sidebar.right", {"R.08 .18 .84 .64 .1 M.62 .18L.62 .82M.7 .32L.82 .32M.7 .44L.82 .44", "", Plate::none,
                               0.07}},
            // The item menu's own submenus and entries.
            {"ellipsis.circle", {"", "E.31 .5 .06 .06 E.5 .5 .06 .06 E.69 .5 .06 .06", Plate::ring, 0.07}},
            {"terminal", {"R.08 .16 .84 .68 .1 M.24 .38L.38 .5L.24 .62M.46 .64L.66 .64", "", Plate::none, 0.07}},
            {"gearshape", {"E.5 .5 .28 .28 E.5 .5 .1 .1", "", Plate::none, 0.08}},
        };
        QHash<QString, Drawing> out;
        for (const auto &[name, spec] : specs)
            out.insert(QString::fromLatin1(name), Drawing{parse(spec.stroke), parse(spec.fill), parse(spec.body),
                                                          spec.plate, spec.line});
        // Badged outlines: the badge joins the outline they are drawn on.
        out[QStringLiteral("arrow.right.doc.on.clipboard")].stroke =
            parse(joined(clipboard, "M.34 .56L.66 .56M.54 .44L.66 .56L.54 .68").toLatin1().constData());
        out[QStringLiteral("folder.badge.plus")].stroke =
            parse(joined(folder, "M.5 .5L.5 .72M.39 .61L.61 .61").toLatin1().constData());
        // The gear's eight teeth stand on its rim.
        QPainterPath teeth;
        for (int i = 0; i < 8; ++i) {
            QPainterPath tooth;
            tooth.addRoundedRect(QRectF(0.43, 0.08, 0.14, 0.18), 0.03, 0.03);
            teeth.addPath(QTransform().translate(0.5, 0.5).rotate(45 * i).translate(-0.5, -0.5).map(tooth));
        }
        out[QStringLiteral("gearshape")].fill = teeth;
        out[QStringLiteral("icloud.and.arrow.up")] =
            Drawing{parse(joined(cloud, "M.5 .68L.5 .44M.41 .53L.5 .44L.59 .53").toLatin1().constData()), {}, {},
                    Plate::none, 0.07};
        return out;
    }();
    return table;
}

const QPainterPath &placeholder()
{
    static const QPainterPath path = parse("R.2 .2 .6 .6 .14");
    return path;
}

void draw(QPainter &painter, const Drawing &d, const QColor &color, qreal side, bool bold)
{
    // At the smallest sizes a stroke never gets thinner than one pixel.
    const qreal line = std::max(d.line * (bold ? 1.4 : 1.0), 1.0 / std::max<qreal>(side, 1));
    const QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    static const QRectF disc(0.04, 0.04, 0.92, 0.92);
    switch (d.plate) {
    case Plate::solid: {
        QPainterPath body = d.body;
        if (body.isEmpty())
            body.addEllipse(disc);
        // Stroking and set operations flatten curves to a fixed tolerance: in the unit square the
        // disc would come out a polygon, so they work on a finer grid.
        constexpr qreal grid = 1000;
        const QTransform up = QTransform::fromScale(grid, grid);
        QPainterPathStroker stroker(pen);
        stroker.setWidth(line * grid);
        const QPainterPath glyph = stroker.createStroke(up.map(d.stroke)).united(up.map(d.fill));
        painter.scale(1 / grid, 1 / grid);
        painter.fillPath(up.map(body).subtracted(glyph), color);
        return;
    }
    case Plate::disc: {
        QPainterPath plate;
        plate.addEllipse(disc);
        painter.fillPath(plate, Palette::withOpacity(color, 0.32));
        break;
    }
    case Plate::ring:
        painter.setPen(QPen(color, std::max(0.07, 1.0 / std::max<qreal>(side, 1))));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(0.075, 0.075, 0.85, 0.85));
        break;
    case Plate::none:
        break;
    }
    painter.strokePath(d.stroke, pen);
    painter.fillPath(d.fill, color);
}

// Draws its symbol afresh for every size and mode, in the colours of the palette at that moment,
// so a menu follows a change of scheme without rebuilding its icons.
class DrawnIconEngine : public QIconEngine
{
public:
    explicit DrawnIconEngine(QString symbol) : m_symbol(std::move(symbol)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        ShelfSymbol::paint(*painter, QRectF(rect), m_symbol, SymbolIcon::ink(mode));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon asks in device pixels and names the scale they are for.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap out(size.expandedTo(QSize(1, 1)));
        out.fill(Qt::transparent);
        out.setDevicePixelRatio(scale);
        QPainter painter(&out);
        ShelfSymbol::paint(painter, QRectF(QPointF(0, 0), QSizeF(size) / scale), m_symbol, SymbolIcon::ink(mode));
        return out;
    }

    QIconEngine *clone() const override { return new DrawnIconEngine(m_symbol); }
    QString key() const override { return QStringLiteral("pondry.shelfsymbol"); }
    QString iconName() override { return m_symbol; }

private:
    QString m_symbol;
};

} // namespace

bool isDrawn(const QString &symbol)
{
    return drawings().contains(symbol);
}

void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color, bool bold)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto found = drawings().constFind(symbol);
    if (found == drawings().cend() && !SymbolIcon::icon(symbol).isNull()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        painter.drawPixmap(square.topLeft(), SymbolIcon::pixmap(symbol, qRound(side), color, ratio));
        painter.restore();
        return;
    }
    painter.translate(square.topLeft());
    painter.scale(side, side);
    if (found != drawings().cend())
        draw(painter, *found, color, side, bold);
    else
        draw(painter, Drawing{placeholder(), {}, {}, Plate::none, 0.08}, color, side, bold);
    painter.restore();
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    const int device = std::max(1, int(std::lround(size * devicePixelRatio)));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&out);
    paint(painter, QRectF(0, 0, size, size), symbol, color);
    return out;
}

QIcon icon(const QString &symbol)
{
    return QIcon(new DrawnIconEngine(symbol));
}

QMenu *drawIcons(QMenu *menu)
{
    if (!menu)
        return menu;
    for (QAction *action : menu->actions()) {
        const QString symbol = action->property("symbol").toString();
        // A symbol drawn here wins over the theme's, so every shelf menu looks alike; one without
        // a drawing keeps the theme's icon when there is one.
        if (!symbol.isEmpty() && (isDrawn(symbol) || action->icon().isNull()))
            action->setIcon(icon(symbol));
        if (action->menu())
            drawIcons(action->menu());
    }
    return menu;
}

} // namespace pondry::ShelfSymbol
