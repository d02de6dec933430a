#pragma once

// Doubles of the subsystems the shell hands work to, strict about what the shell may call.

#include "Common/AlertPresenter.h"
#include "Common/ClipboardHistoryInterface.h"
#include "Common/DeviceSyncInterface.h"
#include "Common/DragMonitorInterface.h"
#include "Common/FolderMonitorInterface.h"
#include "Common/HotKeyCenterInterface.h"
#include "Common/KeyboardActionPerformerInterface.h"
#include "Common/NotchTargetInterface.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ScreenshotControllerInterface.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShelfCoordinatorInterface.h"

#include "PondryServices/ShareService.h"
#include "Sharing/SecretStore.h"

#include "support/MemoryKeyring.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <gmock/gmock.h>

#include <functional>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace pondry::test {

// The secret store on an in-memory keyring for the test's lifetime. Link passwords are removed
// in the background: the keyring goes back only once those removals are done.
struct KeyringInUse
{
    // The keyring member is initialised before this body runs, although it is declared below, so
    // the store receives a real object.
    KeyringInUse() { SecretStore::setKeyring(keyring); }
    ~KeyringInUse()
    {
        QThreadPool::globalInstance()->waitForDone();
        SecretStore::setKeyring(nullptr);
    }
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
};

// Without an action set by the test, gmock returns default values: newShelf a null QUuid,
// reopenLastClosed false, and frontmostShelfID an empty optional.
class MockCoordinator : public ShelfCoordinatorInterface
{
public:
    MOCK_METHOD(QUuid, newShelf, (const QList<ShelfItem> &items, std::optional<QPoint> at), (override));
    MOCK_METHOD(bool, reopenLastClosed, (), (override));
    MOCK_METHOD(void, closeAll, (), (override));
    MOCK_METHOD(void, close, (const QUuid &shelfID, bool clearingItems), (override));
    MOCK_METHOD(void, summonToMouse, (const QUuid &shelfID), (override));
    MOCK_METHOD(void, open, (const QUuid &shelfID), (override));
    MOCK_METHOD(void, show, (const QUuid &shelfID, std::optional<QPointF> at), (override));
    MOCK_METHOD(void, addIncoming, (const QList<ShelfItem> &items, bool forceNewShelf), (override));
    MOCK_METHOD(std::optional<QUuid>, frontmostShelfID, (), (const, override));
    MOCK_METHOD(void, arrangeShelves, (), (override));
};

class FakePasteboardImport : public PasteboardImportInterface
{
public:
    QList<ShelfItem> result;
    int calls = 0;
    // The text of each content imported, as it was handed over.
    QStringList texts;
    // What the disk had no room for, beside `result`.
    std::optional<StorageError> notWritten;
    QList<ShelfItem> items(const QMimeData *data, AppModel &) override
    {
        ++calls;
        // Null data is recorded as an empty string, which keeps one text per call.
        texts.append(data ? data->text() : QString());
        return result;
    }
    // Goes through items(), so either entry point raises the count by one and records one text.
    Imported imported(const QMimeData *data, AppModel &model) override { return {items(data, model), notWritten}; }
};

class MockDragMonitor : public DragMonitorInterface
{
public:
    // The mock does not keep the handler. A test that wants to simulate a drag has to capture it
    // with an action on this call and invoke it itself.
    MOCK_METHOD(void, setOnDragStateChange, (std::function<void(bool)> handler), (override));
    MOCK_METHOD(void, start, (), (override));
    MOCK_METHOD(void, replaceShakeDetector, (double sensitivity), (override));
};

class MockNotch : public NotchTargetInterface
{
public:
    MOCK_METHOD(void, update, (bool dragging), (override));
};

class MockHotKeys : public HotKeyCenterInterface
{
public:
    MOCK_METHOD(void, setOnTrigger, (std::function<void(KeyboardAction)> handler), (override));
    // The parameter list has a second pair of parentheses because the comma inside QMap<QString,
    // KeyCombo> would otherwise split the macro's argument.
    MOCK_METHOD(void, registerShortcuts, ((const QMap<QString, KeyCombo> &shortcuts)), (override));
    MOCK_METHOD(void, setPaused, (bool paused), (override));
};

class MockPerformer : public KeyboardActionPerformerInterface
{
public:
    MOCK_METHOD(void, perform, (KeyboardAction action), (override));
};

class MockScreenshots : public ScreenshotControllerInterface
{
public:
    MOCK_METHOD(void, updateMonitoring, (), (override));
    MOCK_METHOD(void, capture, (Mode mode), (override));
};

class MockFolderMonitor : public FolderMonitorInterface
{
public:
    MOCK_METHOD(void, restart, (), (override));
};

class MockDeviceSync : public DeviceSyncInterface
{
public:
    MOCK_METHOD(void, configure, (), (override));
};

class FakeClipboardHistory : public ClipboardHistoryInterface
{
public:
    int entries = 0;
    int shown = 0;
    int entryCount() const override { return entries; }
    // Only counts the request; entries stays as the test set it.
    void showHistoryShelf() override { ++shown; }
};

// Uploads finish when the test says so, with the result it gives.
class FakeShareService : public ShareService
{
public:
    bool configured = true;
    QList<QStringList> uploadedItems;
    QList<ShareOptions> uploadedOptions;
    // The job of the latest upload, for the test to finish. As a QPointer it turns null when the
    // job is deleted elsewhere, and it does not own the job.
    QPointer<ShareJob> pending;

    QString id() const override { return QStringLiteral("dropbox"); }
    QString name() const override { return QStringLiteral("Dropbox"); }
    QString symbol() const override { return {}; }
    ShareCapabilities capabilities() const override { return {}; }
    // The future is already finished when returned, and it carries the value configured has at the
    // time of the call.
    QFuture<bool> isConfigured() const override { return QtFuture::makeReadyFuture(configured); }
    ShareJob *upload(const QStringList &items, const ShareOptions &options) override
    {
        uploadedItems.append(items);
        uploadedOptions.append(options);
        // A second upload replaces the pointer, so a test that needs the earlier job must keep its
        // own pointer before that.
        pending = new ShareJob;
        return pending;
    }
    // Unlike an upload, the new job is not kept in pending, and the record is not noted.
    ShareJob *deleteUpload(const ShareRecord &) override { return new ShareJob; }
};

class FakeRegistry : public ServiceRegistryInterface
{
public:
    QMap<QString, std::shared_ptr<ShareService>> services;
    QList<KnownService> available;
    QStringList unavailable;
    QStringList fetched;
    // Fetches finish only when the test runs them, to show they never overlap.
    QList<std::function<void()>> pendingFetches;

    // An unknown identifier gives a null pointer, not a failure.
    std::shared_ptr<ShareService> service(const QString &identifier) override { return services.value(identifier); }
    QList<KnownService> availableServices() override { return available; }
    QStringList unavailableServiceActions() override { return unavailable; }
    void fetchAccountName(const QString &identifier, std::function<void()> done) override
    {
        // Noted when the fetch is requested, not when it ends: with the first fetch still pending,
        // a second entry here would reveal an overlap.
        fetched.append(identifier);
        pendingFetches.append(std::move(done));
    }
};

// Answers alerts from a list (default: the first button) and remembers them.
class ScriptedAlerts : public AlertPresenter
{
public:
    QList<Alert> shown;
    QList<int> answers;
    // Runs inside run(), after the alert is recorded and before its answer is taken, so it can
    // inspect the state during an alert or still add an answer.
    std::function<void()> whileShowing;

    int run(const Alert &alert) override
    {
        shown.append(alert);
        if (whileShowing)
            whileShowing();
        // Answers are used up from the front: with {1, 2}, the first alert gets 1, the second 2,
        // and later ones 0.
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    // The messages in the order shown, for comparing a whole sequence of alerts at once.
    QStringList messages() const
    {
        QStringList out;
        for (const Alert &a : shown)
            out.append(a.message);
        return out;
    }
};

} // namespace pondry::test
