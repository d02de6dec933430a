#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

class QPainter;

namespace pondry {

// Pondry's tray icon: three cards standing on a board, each darker than the one before,
// drawn in one ink colour. The light variant (dark ink) suits light panels, the dark
// variant (light ink) dark ones.
class StatusItemIcon
{
public:
    enum class Variant { light, dark };

    // The drawing's own square, in points.
    static constexpr qreal side = 18.0;

    // Draws into the 18 × 18 square at the painter's origin (scale the painter for other
    // sizes), in ink on what is already there; the cards' outlines clear a band of what was
    // drawn before them. Best drawn onto a transparent image.
    static void draw(QPainter &painter, const QColor &ink);

    // The icon as an image of size × size pixels on a transparent ground.
    static QImage image(int size, const QColor &ink);

    static QColor ink(Variant variant);
    // Pixmaps at the sizes trays ask for, made once per variant.
    static QIcon icon(Variant variant);
    // The same in any ink, such as the colour an XEmbed tray gives its icons.
    static QIcon icon(const QColor &ink);
    // The names the package installs this drawing under in the hicolor theme: in dark ink, and
    // as a symbolic icon in light ink that GTK panels recolour to their text. (The program's own
    // icon, "pondry", is the colour tile of launchers and windows, not a tray's.)
    static constexpr const char *statusThemeName = "pondry-status";
    static constexpr const char *symbolicThemeName = "pondry-status-symbolic";
    // The tray item's icon: the pixmaps of `icon(ink)`, named after the installed symbolic icon
    // when the icon theme has it. StatusNotifier hosts draw a name they find in place of the
    // pixmaps, and recolour a symbolic icon to their panel's text (GTK panels, KDE's by the
    // icon's colour-scheme class), so the icon stands out on a light panel and a dark one alike,
    // whatever scheme the program's own windows follow. A name the theme lacks would leave some
    // panels with nothing to draw, so a build run uninstalled sends pixmaps only.
    static QIcon itemIcon(const QColor &ink);
    // The variant for the current palette: light ink on a dark scheme.
    static Variant variantForPalette();

    // The application's icon for windows that show it: the program's window icon when it has
    // one, otherwise the cards drawn in white on a warm rounded tile.
    static QPixmap applicationIcon(int size, qreal devicePixelRatio = 1.0);
};

} // namespace pondry
