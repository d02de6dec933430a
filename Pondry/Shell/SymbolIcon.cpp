/*
 * Turns symbol names into icon theme names through a fixed table and puts the resulting icon on
 * menu actions. apply() goes through icon(), which goes through themeName(), so a new symbol needs
 * only a new table row.
 */
#include "Shell/SymbolIcon.h"

#include <QAction>
#include <QHash>

namespace pondry::SymbolIcon {

QString themeName(const QString &symbol)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("plus.square"), QStringLiteral("list-add")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("xmark.square"), QStringLiteral("window-close")},
        {QStringLiteral("pin.fill"), QStringLiteral("window-pin")},
        {QStringLiteral("square.stack"), QStringLiteral("window-new")},
        {QStringLiteral("clock"), QStringLiteral("document-open-recent")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("link"), QStringLiteral("insert-link")},
        {QStringLiteral("safari"), QStringLiteral("internet-web-browser")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-details")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("power"), QStringLiteral("application-exit")},
        {QStringLiteral("rectangle.dashed"), QStringLiteral("select-rectangular")},
        {QStringLiteral("macwindow"), QStringLiteral("window")},
        {QStringLiteral("display"), QStringLiteral("video-display")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about")},
    };
    // A symbol without a row gives an empty string: "trash" becomes "edit-delete", while "folder"
    // becomes "".
    return names.value(symbol);
}

QIcon icon(const QString &symbol)
{
    const QString name = themeName(symbol);
    // The result is null both for a symbol without a row and for a name the current theme lacks.
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

void apply(QAction *action, const QString &symbol)
{
    // The symbol is kept as a property, so it can still be read from the action when no icon was
    // found. A null icon replaces the one the action had.
    action->setProperty("symbol", symbol);
    action->setIcon(icon(symbol));
}

} // namespace pondry::SymbolIcon
