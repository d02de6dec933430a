/*
 * Knows a fixed list of screen-capture programs, finds out which are installed, and builds the
 * command line that makes one write a PNG to a given path. The shared table holds no program
 * paths: a lookup copies an entry, fills in the path found in PATH and returns the copy. The
 * argument list depends on the tool's id, not on that path, and leaves out the program itself,
 * which the caller has to supply.
 */
#include "actions/ScreenshotTool.h"

#include <QStandardPaths>

namespace pondry {

QStringList ScreenshotTool::arguments(Screenshot::Mode mode, bool excludeShadows,
                                      const QString &file) const
{
    using Screenshot::Mode;
    QStringList args;
    switch (id) {
    case Id::gnomeScreenshot:
        if (mode == Mode::area)
            args << QStringLiteral("--area");
        else if (mode == Mode::window)
            // The only tool here that can draw a shadow; it has no interactive window pick.
            args << QStringLiteral("--window")
                 << (excludeShadows ? QStringLiteral("--border-effect=none")
                                    : QStringLiteral("--border-effect=shadow"));
        // Screen mode adds no option before this, so its whole list is --file and the path.
        args << QStringLiteral("--file") << file;
        break;
    case Id::spectacle:
        args << QStringLiteral("--background") << QStringLiteral("--nonotify");
        if (mode == Mode::area)
            args << QStringLiteral("--region");
        else if (mode == Mode::window)
            args << QStringLiteral("--windowundercursor");
        else
            args << QStringLiteral("--fullscreen");
        args << QStringLiteral("--output") << file;
        break;
    case Id::maim:
        // A click picks a window, a drag an area.
        if (mode != Mode::screen)
            args << QStringLiteral("--select");
        // The format is named outright, so it does not hang on the extension of the file name.
        args << QStringLiteral("--format=png") << file;
        break;
    case Id::scrot:
        if (mode != Mode::screen)
            args << QStringLiteral("--select");
        args << QStringLiteral("--silent") << file;
        break;
    case Id::import:
        // Without -window, import waits for a click on a window or a dragged rectangle.
        if (mode == Mode::screen)
            args << QStringLiteral("-window") << QStringLiteral("root");
        // Prefix and path form one argument: /tmp/a.png is passed as png:/tmp/a.png, which makes
        // ImageMagick write PNG whatever the extension.
        args << QStringLiteral("png:") + file;
        break;
    }
    return args;
}

const QList<ScreenshotTool> &ScreenshotTool::table()
{
    // Built once, on the first call, and then shared by reference. The order of the rows decides
    // which tool firstInstalled() prefers.
    static const QList<ScreenshotTool> tools{
        {Id::gnomeScreenshot, QStringLiteral("gnome-screenshot"), {}, {1}, {}},
        {Id::spectacle, QStringLiteral("spectacle"), {}, {1}, {}},
        // Debian's maim selects with libslop, built in: the slop program is not needed.
        {Id::maim, QStringLiteral("maim"), {}, {1}, {}},
        {Id::scrot, QStringLiteral("scrot"), {}, {1}, {}},
        {Id::import, QStringLiteral("import"), {}, {1}, {}},
    };
    return tools;
}

std::optional<ScreenshotTool> ScreenshotTool::installed(Id id)
{
    // The loop variable is a copy on purpose: the program path is written into it while the table
    // stays unchanged.
    for (ScreenshotTool tool : table()) {
        if (tool.id != id)
            continue;
        tool.program = QStandardPaths::findExecutable(tool.name);
        if (tool.program.isEmpty())
            return std::nullopt;
        // One missing companion makes the whole tool count as not installed. The lists in the
        // table are empty, so this loop passes at once for them.
        for (const QString &companion : tool.companions) {
            if (QStandardPaths::findExecutable(companion).isEmpty())
                return std::nullopt;
        }
        return tool;
    }
    return std::nullopt;
}

std::optional<ScreenshotTool> ScreenshotTool::firstInstalled()
{
    for (const ScreenshotTool &tool : table()) {
        // Stops at the first hit: with just maim and import installed, maim is returned.
        if (auto found = installed(tool.id))
            return found;
    }
    return std::nullopt;
}

} // namespace pondry
