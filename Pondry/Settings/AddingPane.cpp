#include "Settings/AddingPane.h"

namespace pondry {

AddingPane::AddingPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
{
    using S = AppSettings;
    addSection();
    // Only the incoming-files path reads this: files from other apps, the command line, the
    // share helper and watched folders. Screenshots follow their own setting.
    addPicker<S::InboundItems>(tr("Files from other apps and watched folders"), QStringLiteral("inboundItems"),
                               settingsField(&S::inboundItems),
                               {{tr("Put them on the shelf that's on screen"), S::InboundItems::visibleShelf},
                                {tr("Put them on the shelf you used last"), S::InboundItems::lastActiveShelf},
                                {tr("Start a fresh shelf for them"), S::InboundItems::newShelf}});
    addSwitch(tr("Save dropped text without formatting"), QStringLiteral("forcePlainText"),
              settingsField(&S::forcePlainText));
    addNote(tr("Styled text you drop is saved as a rich text file. Turn this on to get a plain .txt file every "
               "time."));
}

} // namespace pondry
