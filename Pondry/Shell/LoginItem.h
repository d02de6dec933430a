#pragma once

#include <QString>

namespace pondry::LoginItem {

// The XDG autostart entry that opens Pondry at login:
// $XDG_CONFIG_HOME/autostart/pondry.desktop.
QString entryPath();

// Writes the entry (starting `executable`) or removes it. Empty on success, otherwise why it
// failed. Removing an entry that is not there succeeds.
QString setEnabled(bool enabled, const QString &executable);

// The Exec= value that starts `executable` with no arguments, quoted and escaped as the
// desktop entry format asks; empty when the path cannot be written there at all.
QString execValue(const QString &executable);

} // namespace pondry::LoginItem
