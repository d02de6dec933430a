#include "Common/SymbolIcon.h"

#include <QAction>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>

namespace pondry::SymbolIcon {

namespace {

// One-colour theme icons are drawn in the theme's dark grey, which vanishes on a dark menu; the
// desktop recolours them to the text colour, so this does the same, from the palette at paint
// time so a switch between light and dark is followed.
class SymbolicIconEngine final : public QIconEngine
{
public:
    explicit SymbolicIconEngine(QIcon source) : m_source(std::move(source)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap drawn = scaledPixmap(rect.size(), mode, state, ratio);
        painter->drawPixmap(rect, drawn);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap out = m_source.pixmap(size, scale, QIcon::Normal, state);
        if (out.isNull())
            return out;
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(0, 0), out.size()), ink(mode));
        return out;
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.availableSizes(mode, state);
    }

    QString iconName() override { return m_source.name(); }
    bool isNull() override { return m_source.isNull(); }
    QString key() const override { return QStringLiteral("pondry-symbolic"); }
    QIconEngine *clone() const override { return new SymbolicIconEngine(m_source); }

private:
    QIcon m_source;
};

} // namespace

QString themeName(const QString &symbol)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("plus.square"), QStringLiteral("list-add")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("xmark.square"), QStringLiteral("window-close")},
        {QStringLiteral("pin.fill"), QStringLiteral("view-pin")},
        {QStringLiteral("square.stack"), QStringLiteral("view-paged")},
        {QStringLiteral("clock"), QStringLiteral("document-open-recent")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("link"), QStringLiteral("insert-link")},
        {QStringLiteral("safari"), QStringLiteral("web-browser")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-bullet")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system")},
        {QStringLiteral("power"), QStringLiteral("application-exit")},
        {QStringLiteral("rectangle.dashed"), QStringLiteral("selection-mode")},
        {QStringLiteral("macwindow"), QStringLiteral("focus-windows")},
        {QStringLiteral("display"), QStringLiteral("video-display")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about")},
        {QStringLiteral("arrow.left.and.right"), QStringLiteral("object-flip-horizontal")},
        {QStringLiteral("list.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("list.clipboard.fill"), QStringLiteral("edit-paste")},
        {QStringLiteral("doc.richtext.fill"), QStringLiteral("x-office-document")},
        {QStringLiteral("hand.point.up.left"), QStringLiteral("input-mouse")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral("folder-drag-accept")},
        {QStringLiteral("photo.stack.fill"), QStringLiteral("image-x-generic")},
        {QStringLiteral("square.and.arrow.up.circle.fill"), QStringLiteral("send-to")},
        {QStringLiteral("arrow.right"), QStringLiteral("go-next")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok")},
        {QStringLiteral("menubar.rectangle"), QStringLiteral("focus-legacy-systray")},
        {QStringLiteral("plus.rectangle.on.rectangle"), QStringLiteral("tab-new")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("view-sort-ascending")},
        {QStringLiteral("camera.viewfinder"), QStringLiteral("applets-screenshooter")},
        {QStringLiteral("camera.shutter.button"), QStringLiteral("camera-photo")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("laptopcomputer.and.arrow.down"), QStringLiteral("computer")},
        {QStringLiteral("key"), QStringLiteral("dialog-password")},
        // The device link's kinds of device.
        {QStringLiteral("laptopcomputer"), QStringLiteral("computer")},
        {QStringLiteral("iphone"), QStringLiteral("phone")},
        {QStringLiteral("ipad"), QStringLiteral("tablet")},
        // The settings window's sections and pane buttons.
        {QStringLiteral("hand.draw"), QStringLiteral("input-touchpad")},
        {QStringLiteral("bolt"), QStringLiteral("system-run")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("folder.badge.gearshape"), QStringLiteral("folder")},
        {QStringLiteral("cloud"), QStringLiteral("weather-overcast")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("applications-utilities")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        // Quick actions and the shelf views.
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("document-open")},
        {QStringLiteral("arrow.right.square"), QStringLiteral("go-next")},
        {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("doc.on.clipboard.fill"), QStringLiteral("edit-paste")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("plus.square.on.square"), QStringLiteral("edit-copy")},
        {QStringLiteral("archivebox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("envelope"), QStringLiteral("mail-message-new")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send")},
        {QStringLiteral("iphone.and.arrow.forward"), QStringLiteral("document-send")},
        {QStringLiteral("airplayaudio"), QStringLiteral("network-wireless")},
        {QStringLiteral("message"), QStringLiteral("chat-message-new")},
        {QStringLiteral("app.badge"), QStringLiteral("application-x-executable")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
        {QStringLiteral("trash.circle.fill"), QStringLiteral("edit-delete")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral("dialog-question")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("note.text"), QStringLiteral("text-x-generic")},
        {QStringLiteral("text.alignleft"), QStringLiteral("text-x-generic")},
        {QStringLiteral("bolt.fill"), QStringLiteral("system-run")},
        {QStringLiteral("gearshape.2"), QStringLiteral("preferences-system")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("server.rack"), QStringLiteral("network-server")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("chevron.left.circle.fill"), QStringLiteral("go-previous")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-other")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("view-more")},
        {QStringLiteral("ellipsis.circle.fill"), QStringLiteral("view-more")},
        {QStringLiteral("sidebar.right"), QStringLiteral("sidebar-show-right")},
        {QStringLiteral("arrow.down.right.and.arrow.up.left.circle.fill"), QStringLiteral("view-restore")},
        {QStringLiteral("pin.circle"), QStringLiteral("view-pin")},
        {QStringLiteral("pin.circle.fill"), QStringLiteral("view-pin")},
        {QStringLiteral("dock"), QStringLiteral("view-dual")},
        {QStringLiteral("chevron.up"), QStringLiteral("go-up")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("minus.circle.fill"), QStringLiteral("list-remove")},
        // Sharing: the options, the upload banner, the limits and the shared-links window.
        {QStringLiteral("arrow.up.doc"), QStringLiteral("document-send")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("eye.slash"), QStringLiteral("view-conceal")},
        {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("folder-remote")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-sort-descending")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("icloud"), QStringLiteral("folder-remote")},
        {QStringLiteral("xmark.circle"), QStringLiteral("window-close")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error")},
    };
    return names.value(symbol);
}

void ensureFallbackTheme()
{
    // Without a desktop session Qt only knows hicolor.
    static const bool fallbackSet = [] {
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(fallbackSet);
}

QIcon icon(const QString &symbol)
{
    const QString name = themeName(symbol);
    if (name.isEmpty())
        return {};
    ensureFallbackTheme();
    // One-colour variants first: they match the design's symbols. Looked up once per symbol: a
    // theme lookup searches the icon folders, and menus ask for the same few symbols hundreds of
    // times as they are built.
    static QHash<QString, QIcon> found;
    const auto cached = found.constFind(symbol);
    if (cached != found.cend())
        return *cached;
    const QIcon symbolic = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    const bool oneColour = !symbolic.isNull() && !symbolic.availableSizes().isEmpty();
    const QIcon result = oneColour ? QIcon(new SymbolicIconEngine(symbolic)) : QIcon::fromTheme(name);
    found.insert(symbol, result);
    return result;
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    const QIcon source = icon(symbol);
    if (!source.isNull()) {
        QPainter painter(&out);
        source.paint(&painter, QRect(0, 0, device, device));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), color);
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QColor ink(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Active:
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
        break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

void apply(QAction *action, const QString &symbol)
{
    action->setProperty("symbol", symbol);
    action->setIcon(icon(symbol));
}

} // namespace pondry::SymbolIcon
