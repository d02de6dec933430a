#pragma once

#include <QString>

namespace pondry::MenuText {

// Outside text (the name of a file, shelf, script, application or device) as the title of a
// menu entry, a button or an action, where Qt reads "&" as the mark of a keyboard accelerator:
// the "&" is shown and no letter is underlined. Only for the text shown: a name is never read
// back from a title.
QString literal(const QString &text);

// The same for an entry of a menu that Qt exports over DBusMenu (the tray's, when a
// StatusNotifierItem host shows it). There "_" is the accelerator's mark and "__" a plain "_",
// while "&" means nothing; Qt turns only the first "&" of a title into "_".
QString literalOverBus(const QString &text);

} // namespace pondry::MenuText
