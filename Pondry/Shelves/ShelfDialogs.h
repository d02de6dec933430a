#pragma once

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace pondry {

// The modal questions a shelf asks, behind one interface so that tests answer them. Each runs
// to its end on the GUI thread; the application is brought forward first.
class ShelfDialogs
{
public:
    virtual ~ShelfDialogs() = default;

    // An open panel showing `message`, starting in `folder`; folders can be picked only when
    // `foldersAllowed`, files always. The chosen file, or nothing when cancelled.
    virtual std::optional<QUrl> locate(const QString &message, const QUrl &folder, bool foldersAllowed,
                                       QWidget *parent) = 0;
    // The "Rename Group" question with a text field holding `current`. The text as typed when
    // the user chose Rename, or nothing when cancelled.
    virtual std::optional<QString> renameGroup(const QString &current, QWidget *parent) = 0;

    // The widget dialogs, unless a replacement was set.
    static ShelfDialogs &shared();
    // Replaces the shared dialogs (tests); pass nullptr to return to the widget dialogs.
    static void setShared(std::unique_ptr<ShelfDialogs> dialogs);
};

} // namespace pondry
