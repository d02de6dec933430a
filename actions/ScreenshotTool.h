#pragma once

#include "actions/ScreenshotMode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pondry {

// One screen-capture program of the Linux desktops and how to drive it: the arguments that
// capture each mode into a PNG file, and how it says that the user cancelled.
struct ScreenshotTool
{
    enum class Id { gnomeScreenshot, spectacle, maim, scrot, import };

    Id id = Id::scrot;
    QString name;         // the program, as found in PATH
    QStringList companions; // further programs it needs for the interactive modes
    QList<int> cancelStatuses; // exit statuses that, with no file written, mean "cancelled"
    QString program;       // the absolute path, once found

    // The argument list that captures `mode` into the PNG file `file`.
    QStringList arguments(Screenshot::Mode mode, bool excludeShadows, const QString &file) const;

    // Every known tool, in the order they are preferred.
    static const QList<ScreenshotTool> &table();

    // The first tool of the table that is installed (with its companions), or nothing.
    static std::optional<ScreenshotTool> firstInstalled();
    static std::optional<ScreenshotTool> installed(Id id);
};

} // namespace pondry
