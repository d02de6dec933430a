/*
 * Builds the switches for how the application presents itself, most of them bound straight to a
 * settings field. The taskbar switch is wired by hand because turning it on needs a confirmation
 * before anything is stored.
 */
#include "Settings/GeneralPane.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace pondry {

GeneralPane::GeneralPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
    , m_environment(environment)
{
    addSection();
    addSwitch(tr("Launch at login"), QStringLiteral("launchAtLogin"), settingsField(&AppSettings::launchAtLogin));
    addSwitch(tr("Show in the tray"), QStringLiteral("showInMenuBar"), settingsField(&AppSettings::showInMenuBar));

    auto *dock = new QCheckBox(tr("Show in the taskbar"));
    dock->setObjectName(QStringLiteral("showInDock"));
    addWidget(dock);
    connect(dock, &QCheckBox::toggled, this, [this](bool on) { setShowInDock(on); });
    onRefresh([this, dock] {
        // Without the blocker, ticking the box from stored settings would emit toggled and open
        // the confirmation in setShowInDock.
        const QSignalBlocker blocker(dock);
        dock->setChecked(settingsNow().showInDock);
    });

    addSwitch(tr("Give each shelf its own color"), QStringLiteral("colorLabels"),
              settingsField(&AppSettings::colorLabels));
    addSwitch(tr("Name shelves after what's on them"), QStringLiteral("intelligentNames"),
              settingsField(&AppSettings::intelligentNames));
}

void GeneralPane::setShowInDock(bool shown)
{
    if (shown) {
        const int answer = m_environment.alerts->run(
            {tr("Show Pondry in the taskbar?"),
             tr("Each Pondry window, shelves included, then gets an entry in the taskbar."),
             {tr("Show in Taskbar"), tr("Cancel")},
             Alert::Style::informational});
        // The box is already ticked here while the setting is still off, so declining has to
        // reload the box from the settings; nothing is stored.
        if (answer != 0) {
            refresh(); // the switch shows off again
            return;
        }
    }
    change([shown](AppSettings &s) { s.showInDock = shown; });
}

} // namespace pondry
