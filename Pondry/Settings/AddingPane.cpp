#include "Settings/AddingPane.h"

#include <QComboBox>
#include <QLabel>

namespace pondry {

AddingPane::AddingPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
{
    using S = AppSettings;
    addSection();
    // Only the incoming-files path reads this: files from other apps, the command line, the
    // share helper and watched folders. Screenshots follow their own setting.
    QComboBox *inbound = addPicker<S::InboundItems>(
        tr("Files from other apps and watched folders"), QStringLiteral("inboundItems"), settingsField(&S::inboundItems),
        {{tr("Put them on the shelf that's on screen"), S::InboundItems::visibleShelf},
         {tr("Put them on the shelf you used last"), S::InboundItems::lastActiveShelf},
         {tr("Start a fresh shelf for them"), S::InboundItems::newShelf}});
    // Its label is long and so are its choices: the label wraps rather than push the picker
    // past the pane's edge.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->buddy() == inbound)
            label->setWordWrap(true);
    }
    addSwitch(tr("Save dropped text without formatting"), QStringLiteral("forcePlainText"),
              settingsField(&S::forcePlainText));
    addNote(tr("Styled text you drop is saved as a rich text file. Turn this on to get a plain .txt file every "
               "time."));
}

} // namespace pondry
