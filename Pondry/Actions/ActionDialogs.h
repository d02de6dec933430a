#pragma once

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace pondry {

// The questions quick actions ask that need more than buttons, behind one interface so that
// tests answer them. Each runs to its end on the GUI thread, in a nested event loop, with the
// dialog raised and activated over `parent`. Plain questions go through the alert presenter.
class ActionDialogs
{
public:
    virtual ~ActionDialogs() = default;

    // "Rename File" with a text field holding `fileName`, its base name selected. The text as
    // typed when the user chose Rename, or nothing when cancelled.
    virtual std::optional<QString> renameFile(const QString &fileName, QWidget *parent) = 0;
    // A folder chooser showing `message`, its accept button titled `prompt`; new folders can be
    // made in it. The chosen folder's path, or nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString &message, const QString &prompt, QWidget *parent) = 0;

    // How much of a file name the rename field selects: all but the last extension, in UTF-16
    // units; the whole name when it has no extension or only a leading dot.
    static int baseNameLength(const QString &fileName);

    // The widget dialogs, unless a replacement was set.
    static ActionDialogs &shared();
    // Replaces the shared dialogs (tests); pass nullptr to return to the widget dialogs.
    static void setShared(std::unique_ptr<ActionDialogs> dialogs);
};

} // namespace pondry
