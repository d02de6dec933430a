/*
 * Gives the shell tests a prepared world: a model over a temporary data folder, and a
 * ShellServices whose pointers lead to doubles that a test can script and inspect. The constructor
 * wires the doubles up before the test body runs. A test then changes a double, a setting or a
 * pointer in the services, and calls the code under test with the model and the services.
 */
#pragma once

#include "Pondry/Common/ShellDoubles.h"

#include "Common/AppModel.h"
#include "Common/ShellServices.h"

#include "support/ManualScheduler.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pondry::test {

// A model in its own data folder with every neighbour doubled, and a folder of real files.
class ShellFixture : public ::testing::Test
{
protected:
    ShellFixture()
    {
        services.coordinator = &coordinator;
        services.pasteboardImport = &pasteboard;
        services.dragMonitor = &dragMonitor;
        services.notch = &notch;
        services.hotKeys = &hotKeys;
        services.keyboardActions = &performer;
        services.clipboardHistory = &clipboardHistory;
        services.folderMonitor = &folderMonitor;
        services.screenshots = &screenshots;
        services.deviceSync = &deviceSync;
        services.serviceRegistry = &registry;
        // Both callbacks just record: window ids are kept in the order they were asked for, and
        // beeps are counted.
        services.presentWindow = [this](const QString &id) { presented.append(id); };
        services.beep = [this] { ++beeps; };
        registry.services.insert(QStringLiteral("dropbox"), shareService);
    }

    // A real file below the fixture's folder.
    QString file(const QString &name)
    {
        const QString path = files.filePath(name);
        // A name such as keys/id_rsa contains a folder, which has to exist before the file can be
        // opened for writing.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("content");
        return path;
    }

    void changeSettings(const std::function<void(AppSettings &)> &change)
    {
        AppSettings s = model->settings();
        change(s);
        model->setSettings(s);
    }

    TempDataDir data;
    KeyringInUse secrets;
    QTemporaryDir files;
    // Stands above the model because members are initialised in the order of declaration, and the
    // model's initialiser uses both the data path and this clock.
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(data.path(), clock);

    ::testing::NiceMock<MockCoordinator> coordinator;
    FakePasteboardImport pasteboard;
    ::testing::NiceMock<MockDragMonitor> dragMonitor;
    ::testing::NiceMock<MockNotch> notch;
    ::testing::NiceMock<MockHotKeys> hotKeys;
    ::testing::NiceMock<MockPerformer> performer;
    FakeClipboardHistory clipboardHistory;
    ::testing::NiceMock<MockFolderMonitor> folderMonitor;
    ::testing::NiceMock<MockScreenshots> screenshots;
    ::testing::NiceMock<MockDeviceSync> deviceSync;
    std::shared_ptr<FakeShareService> shareService = std::make_shared<FakeShareService>();
    FakeRegistry registry;
    ScriptedAlerts alerts;
    ShellServices services;
    QStringList presented;
    int beeps = 0;
};

} // namespace pondry::test
