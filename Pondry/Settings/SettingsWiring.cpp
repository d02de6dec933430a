/*
 * Fills one SettingsEnvironment and gives copies of it to pane builders added to the shell's list
 * and to the returned builder of the window's content. No widget is made here, only when a builder
 * runs.
 */
#include "Settings/SettingsWiring.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/SettingsState.h"
#include "Common/ShellServices.h"
#include "Settings/ActionsPane.h"
#include "Settings/KeyboardPane.h"
#include "Settings/ServicesPane.h"
#include "Settings/SettingsView.h"
#include "platform/SystemApplicationCatalog.h"
#include "platform/Desktop.h"

namespace pondry::SettingsWiring {

std::function<QWidget *()> install(ShellServices &services, AppModel &model, std::function<QWidget *()> belowActions,
                                   ServiceRegistry *registry)
{
    SettingsEnvironment environment;
    environment.model = &model;
    environment.services = &services;
    environment.alerts = &AlertPresenter::shared();
    environment.desktop = &Desktop::shared();
    environment.applications = &SystemApplicationCatalog::shared();
    // The copied environment holds bare pointers, so the model and the services must outlive the
    // builders.
    services.panes.append({SettingsSection::keyboard, [environment] { return new KeyboardPane(environment); }});
    if (registry) {
        services.panes.append({SettingsSection::services, [registry, &model] {
                                   return new ServicesPane(*registry, model);
                               }});
    }
    if (belowActions) {
        services.panes.append({SettingsSection::actions, [environment, belowActions] {
                                   return ActionsPane::stackedWith(environment, belowActions());
                               }});
    }
    // Each call makes a new view without a parent. The views share one SettingsState, so a new one
    // opens at the section last selected.
    return [environment] { return new SettingsView(environment, SettingsState::shared()); };
}

} // namespace pondry::SettingsWiring
