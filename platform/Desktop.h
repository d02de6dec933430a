#pragma once

#include <QStringList>
#include <QUrl>

namespace pondry {

// The desktop's file manager and default applications. Calls return at once; the work runs off
// the GUI thread and reports nothing back.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // Shows the items selected in the file manager (org.freedesktop.FileManager1), or opens the
    // first item's parent folder when no file manager answers.
    virtual void reveal(const QStringList &paths) = 0;
    // Opens a file, a folder or a link with its default application.
    virtual void open(const QUrl &url) = 0;
};

} // namespace pondry
