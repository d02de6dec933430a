#pragma once

#include "actions/CustomScript.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace pondry::ScriptsFolder {

// Where the user keeps scripts: "Pondry/Scripts" in the XDG data home, or "Scripts" in the
// folder PONDRY_DATA_DIR names, when it names one.
QString path();
QUrl url();

// The scripts the item menu offers: none while scripts are switched off.
QList<CustomScript> menuScripts(bool scriptsEnabled);

// Creates the folder with the example script "Duplicate Files.sh" when nothing is at its path;
// a folder that exists, even empty, is left alone. Empty on success, otherwise why it failed;
// the folders it made are then removed again.
QString installExampleIfNeeded();

// The example script's text.
QByteArray exampleScript();

} // namespace pondry::ScriptsFolder
