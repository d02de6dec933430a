#pragma once

#include <QString>

namespace pondry::LoginItem {

// The XDG autostart entry that opens Pondry at login:
// $XDG_CONFIG_HOME/autostart/org.pondry.Pondry.desktop, named as the program's desktop entry.
QString entryPath();
// The name earlier versions gave it: autostart/pondry.desktop.
QString legacyEntryPath();

// Writes the entry (starting `executable`) or removes it. Empty on success, otherwise why it
// failed. Removing an entry that is not there succeeds.
QString setEnabled(bool enabled, const QString &executable);

// The Exec= value the entry gets for `executable`: "pondry" when it is the pondry found on PATH,
// so that the entry follows the installed program, else its quoted absolute path.
QString execFor(const QString &executable);

// The program an entry's Exec= value starts: an absolute path, or one found on PATH; empty when
// it names none that exists.
QString programOf(const QByteArray &entry);

// Whether the entry must be written again as the setting says (`enabled`): it exists and the
// program it starts does not (a build folder since removed, a package since purged), only the
// entry of an earlier version exists, or the setting is on and there is no entry (it could not
// be written when the setting changed). An entry the desktop turned off (Hidden=true) is the
// user's choice there and is left as it is.
bool needsRepair(bool enabled);

// Whether the entry says the desktop is not to start it (Hidden=true in its main group).
bool isHidden(const QByteArray &entry);

// The Exec= value that starts `executable` with no arguments, quoted and escaped as the
// desktop entry format asks; empty when the path cannot be written there at all.
QString execValue(const QString &executable);

} // namespace pondry::LoginItem
