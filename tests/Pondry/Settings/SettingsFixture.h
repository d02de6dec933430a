/*
 * Gives each settings test a live AppModel over a temporary folder and a SettingsEnvironment that
 * points at that model and at doubles for the shell, alerts, desktop and application list. The
 * pane registry and the chosen section are process-wide singletons, so the constructor resets both
 * and the destructor empties the registry again.
 */
#pragma once

#include "Pondry/Common/ShellDoubles.h"

#include "Common/AppModel.h"
#include "Common/SettingsPaneRegistry.h"
#include "Common/SettingsState.h"
#include "Common/ShellServices.h"
#include "Settings/SettingsEnvironment.h"
#include "platform/ApplicationCatalog.h"

#include "support/ManualScheduler.h"
#include "support/RecordingDesktop.h"
#include "support/TempDataDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace pondry::test {

class FakeApplicationCatalog : public ApplicationCatalog
{
public:
    QList<ApplicationInfo> entries;
    QList<ApplicationInfo> applications() override { return entries; }
};

// A model in its own data folder, the neighbours doubled, and a registry and section that
// start empty and at General.
class SettingsFixture : public ::testing::Test
{
protected:
    SettingsFixture()
    {
        services.hotKeys = &hotKeys;
        services.serviceRegistry = &registry;
        // Notes the ids in order instead of opening a window.
        services.presentWindow = [this](const QString &id) { presented.append(id); };
        environment.model = model.get();
        environment.services = &services;
        environment.alerts = &alerts;
        environment.desktop = &desktop;
        environment.applications = &catalog;
        SettingsPaneRegistry::shared().clear();
        SettingsState::shared().setSection(SettingsSection::general);
    }
    ~SettingsFixture() override { SettingsPaneRegistry::shared().clear(); }

    // "settings.json" as written now.
    QJsonObject storedSettings()
    {
        // Flushed first, because the file may lag behind the model; a file that cannot be opened
        // gives an empty object.
        model->flushStores();
        QFile file(data.filePath(QStringLiteral("settings.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void changeSettings(const std::function<void(AppSettings &)> &change)
    {
        // Copied, changed and set back as a whole, so the model gets one change however many
        // fields the callback touches.
        AppSettings s = model->settings();
        change(s);
        model->setSettings(s);
    }

    // Order matters from here: the model is built from data and clock, so both come before it, and
    // it is destroyed before its folder goes.
    TempDataDir data;
    KeyringInUse secrets;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(data.path(), clock);
    ::testing::NiceMock<MockHotKeys> hotKeys;
    FakeRegistry registry;
    ScriptedAlerts alerts;
    RecordingDesktop desktop;
    FakeApplicationCatalog catalog;
    ShellServices services;
    QStringList presented;
    SettingsEnvironment environment;
};

} // namespace pondry::test
