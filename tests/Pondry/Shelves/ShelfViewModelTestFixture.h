/*
 * Builds the surroundings of each shelf test and takes them down again. The constructor puts the
 * doubles into slots shared by the whole process before it creates the model; open() then adds a
 * shelf to the library and creates the view model on it. Calls go from the view model into the
 * doubles, which note their arguments in public lists and answer with what the test has set.
 * Because the slots are shared, two fixtures must not be alive at the same time, and the
 * destructor has to restore them in a fixed order.
 */
#pragma once

// A shelf view model on a real application model in a private data folder, with real files,
// a manual clock, a recording window host and doubles for the subsystems it hands work to.

#include "Shelves/ShelfActionsInterface.h"
#include "Shelves/ShelfDialogs.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowHost.h"

#include "Common/AppModel.h"
#include "Common/DeviceSyncInterface.h"
#include "Common/DiagnosticLog.h"
#include "Common/PasteboardImportInterface.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShellServices.h"
#include "PondryServices/ShareJob.h"
#include "PondryServices/ShareService.h"
#include "Sharing/SecretStore.h"
#include "model/FileBookmark.h"
#include "model/ShelfLibrary.h"

#include "support/ManualScheduler.h"
#include "support/MemoryKeyring.h"
#include "support/TempDataDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

// Stands in the global namespace because GoogleTest finds PrintTo through the namespace of the
// argument's type, and QString is global. Without it a failed comparison would not show readable
// text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace pondry::test {

using namespace std::chrono_literals;

// The window: it moves where it is told, clamps like a screen when asked to, and records what
// the view model asked of it.
class FakeWindowHost final : public ShelfWindowHost
{
public:
    QRectF frame{100, 500, 250, 290};
    // When empty there is no screen, and clampToScreen returns its argument unchanged.
    std::optional<QRectF> screen = QRectF(0, 0, 1440, 875);
    std::optional<DockEdge> docked;
    // Off by default, so that moves holds exactly the rectangles the view model asked for.
    bool clampToScreenFrame = false;

    QList<QRectF> moves;
    int monitorUpdates = 0;
    QList<bool> closes; // clearingItems of each close
    QList<QList<ShelfItem>> added;

    QRectF panelFrame() const override { return frame; }
    std::optional<QRectF> screenVisibleFrame() const override { return screen; }
    std::optional<DockEdge> dockedEdge() const override { return docked; }
    QRectF clampToScreen(const QRectF &f) const override
    {
        if (!clampToScreenFrame || !screen)
            return f;
        QRectF r = f;
        // The inner min keeps the right edge on the screen and the outer max then the left one. On
        // the default screen, 1440 wide, a panel 250 wide asked to stand at 1300 is put at 1190. A
        // panel wider than the screen starts at the left edge, because max is applied last.
        r.moveLeft(std::max(screen->left(), std::min(r.left(), screen->right() - r.width())));
        r.moveTop(std::max(screen->top(), std::min(r.top(), screen->bottom() - r.height())));
        return r;
    }
    void movePanel(const QRectF &f, bool) override
    {
        // The frame follows the request at once, so the next panelFrame() call starts from the new
        // place. The second argument is ignored.
        moves.append(f);
        frame = f;
    }
    void updateOutsideClickMonitors() override { ++monitorUpdates; }
    // Only notes the request; the shelf stays in the library unless the test closes it there.
    void closeShelf(bool clearingItems) override { closes.append(clearingItems); }
    void addItems(const QList<ShelfItem> &items) override { added.append(items); }
    QWidget *dialogParent() const override { return nullptr; }
};

struct PerformedAction
{
    ActionID action;
    QList<ShelfItem> items;
};

// Stands in for the real actions: nothing is opened, copied or removed unless a test sets effect.
class RecordingActions final : public ShelfActionsInterface
{
public:
    QList<PerformedAction> performed;
    // What the action does besides being recorded (calling back into the view model).
    std::function<void(ActionID, const QList<ShelfItem> &, ShelfViewModel &)> effect;

    void perform(ActionID action, const QList<ShelfItem> &items, ShelfViewModel &vm) override
    {
        // Recorded before effect runs, so an action that effect starts through the view model
        // comes later in the list.
        performed.append({action, items});
        if (effect)
            effect(action, items, vm);
    }
};

// Answers the dialogs from queues the test fills; an unexpected dialog fails the test.
class ScriptedDialogs final : public ShelfDialogs
{
public:
    struct LocateCall
    {
        QString message;
        QUrl folder;
        bool foldersAllowed;
    };
    // An entry may itself be std::nullopt, which is a dialog that gave no result. An empty queue
    // is different: it means the test expected no dialog at all.
    std::deque<std::optional<QUrl>> locateAnswers;
    std::deque<std::optional<QString>> renameAnswers;
    QList<LocateCall> locateCalls;
    QStringList renameCalls;

    std::optional<QUrl> locate(const QString &message, const QUrl &folder, bool foldersAllowed, QWidget *) override
    {
        // Noted before the queue is checked, so even an unexpected call can be seen in
        // locateCalls.
        locateCalls.append({message, folder, foldersAllowed});
        if (locateAnswers.empty()) {
            // ADD_FAILURE marks the test as failed but does not leave the function, so a value
            // must still be returned.
            ADD_FAILURE() << "unexpected locate panel";
            return std::nullopt;
        }
        auto answer = locateAnswers.front();
        locateAnswers.pop_front();
        return answer;
    }
    std::optional<QString> renameGroup(const QString &current, QWidget *) override
    {
        renameCalls.append(current);
        if (renameAnswers.empty()) {
            ADD_FAILURE() << "unexpected rename dialog";
            return std::nullopt;
        }
        auto answer = renameAnswers.front();
        renameAnswers.pop_front();
        return answer;
    }
};

// Ignores the content of the data it gets and returns whatever the test put into result.
class FakePasteboardImport final : public PasteboardImportInterface
{
public:
    QList<ShelfItem> result;
    // What the disk had no room for, beside `result`.
    std::optional<StorageError> notWritten;
    QList<QStringList> formatsSeen;
    QList<ShelfItem> items(const QMimeData *data, AppModel &) override
    {
        // Missing data is noted as an empty list, so formatsSeen grows by one with each call.
        // imported() goes through here too.
        formatsSeen.append(data ? data->formats() : QStringList());
        return result;
    }
    Imported imported(const QMimeData *data, AppModel &model) override { return {items(data, model), notWritten}; }
};

class FakeDeviceSync final : public DeviceSyncInterface
{
public:
    QList<QList<ShelfItem>> sends;
    // Holds the callback of the latest send menu until the test calls it with the outcome. A
    // second menu replaces it.
    std::function<void(bool)> pending;
    QList<DeviceEntry> targets;
    QList<QPair<QString, QList<ShelfItem>>> sentTo;
    void configure() override {}
    QList<DeviceEntry> sendTargets() const override { return targets; }
    void sendTo(const QString &deviceID, const QList<ShelfItem> &items, ShelfViewModel &) override
    {
        sentTo.append({deviceID, items});
    }
    void showSendMenu(const QList<ShelfItem> &items, ShelfViewModel &, std::function<void(bool)> done) override
    {
        sends.append(items);
        pending = std::move(done);
    }
};

// A share service whose uploads the test finishes by hand. Strict like a real service: it takes
// only existing absolute paths, and fails options its capabilities do not allow.
class FakeShareService final : public ShareService
{
public:
    // The job is held by a QPointer, which turns null when the job is deleted, since this service
    // does not own the jobs it hands out.
    struct Upload
    {
        QStringList files;
        ShareOptions options;
        QPointer<ShareJob> job;
    };

    QString identifier;
    QString displayName;
    ShareCapabilities caps;
    bool configured = true;
    QList<Upload> uploads;

    QString id() const override { return identifier; }
    QString name() const override { return displayName; }
    QString symbol() const override { return QStringLiteral("cloud"); }
    ShareCapabilities capabilities() const override { return caps; }
    QFuture<bool> isConfigured() const override { return QtFuture::makeReadyFuture(configured); }
    // Notes the upload before checking the options, so a rejected one is in uploads as well. In
    // that case fail() runs before the job is returned, and the caller receives a job that has
    // already ended.
    ShareJob *upload(const QStringList &items, const ShareOptions &options) override
    {
        EXPECT_FALSE(items.isEmpty());
        for (const QString &file : items)
            EXPECT_TRUE(QDir::isAbsolutePath(file) && QFile::exists(file)) << file.toStdString();
        auto *job = new ShareJob;
        uploads.append({items, options, job});
        if (const auto invalid = options.validate(caps))
            job->fail(ShareError::validation(*invalid));
        return job;
    }
    ShareJob *deleteUpload(const ShareRecord &) override
    {
        ADD_FAILURE() << "a shelf never deletes uploads";
        return nullptr;
    }

    // Takes its file from the latest upload, so call it after the upload has started; before any
    // upload the file is an empty string. The creation time is fixed, and without expiresAt the
    // record never expires.
    ShareRecord record(const QString &link, std::optional<QDateTime> expiresAt = std::nullopt) const
    {
        ShareRecord r = newRecord({}, uploads.isEmpty() ? QString() : uploads.last().files.value(0), QUrl(link),
                                  QDateTime(QDate(2026, 12, 16), QTime(9, 30), Qt::UTC));
        r.expiresAt = expiresAt;
        return r;
    }
};

class FakeServiceRegistry final : public ServiceRegistryInterface
{
public:
    QMap<QString, std::shared_ptr<ShareService>> services;
    QList<KnownService> availableServices() override { return {}; }
    QStringList unavailableServiceActions() override { return {}; }
    // Ids are matched exactly, and an unknown one gives a null pointer. That is how a test makes a
    // service missing.
    std::shared_ptr<ShareService> service(const QString &identifier) override { return services.value(identifier); }
    // Calls back at once, before returning, so callers see no delay.
    void fetchAccountName(const QString &, std::function<void()> done) override { done(); }
};

// The view model refers to the model, the host and the doubles, so it is declared last and reset
// first.
class ShelfViewModelTest : public ::testing::Test
{
protected:
    ShelfViewModelTest()
    {
        m_previousXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_xdg.path().toUtf8());
        // A copy, taken before the doubles go in, so that the destructor can put the former
        // services back.
        m_savedServices = ShellServices::shared();
        ShellServices &services = ShellServices::shared();
        services.beep = [this] { ++beeps; };
        services.serviceRegistry = &registry;
        services.pasteboardImport = &importer;
        services.deviceSync = &devices;
        ShelfActionsInterface::setShared(&actions);
        // The ownership passes to ShelfDialogs, while the raw pointer stays here for filling the
        // queues. It is valid until the destructor clears the shared dialogs.
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        ShelfDialogs::setShared(std::move(scripted));
        SecretStore::setKeyring(keyring);
        // Created last, when the doubles, the keyring and the private data folder are in place.
        model = std::make_unique<AppModel>(m_data.path(), clock);
    }

    ~ShelfViewModelTest() override
    {
        // The order matters from here on. The view model goes while everything it refers to still
        // exists, and the pool is then emptied, because a password may still be on its way to the
        // keyring.
        vm.reset();
        QThreadPool::globalInstance()->waitForDone();
        // Deferred deletions (finished share jobs) go before the doubles they point at.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SecretStore::setKeyring(nullptr);
        ShelfDialogs::setShared(nullptr);
        ShelfActionsInterface::setShared(nullptr);
        // Removes the pointers to this fixture's members before they are destroyed.
        ShellServices::shared() = m_savedServices;
        model.reset();
        qputenv("XDG_DATA_HOME", m_previousXdg);
    }

    // A real file in the test's folder (created when missing), as a shelf item with its identity
    // bookmark; items made one after another are in date order.
    ShelfItem fileItem(const QString &name, const QByteArray &content = "x")
    {
        const QString path = m_files.filePath(name);
        // Lets a name contain folders, as in "Docs/one.txt".
        QDir().mkpath(QFileInfo(path).absolutePath());
        // An existing path is left as it is, so asking twice for one name gives two items for the
        // same file, and a folder is never written to.
        if (!QFileInfo::exists(path)) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(content);
        }
        const QUrl url = QUrl::fromLocalFile(path);
        std::optional<QByteArray> bookmark;
        if (const auto identity = FileBookmark::ofUrl(url))
            bookmark = identity->toData();
        // Counts from one second after a fixed time and does not use the clock, so the order of
        // items stays the same however far a test advances it.
        const QDateTime added = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(++m_itemCount);
        return ShelfItem(QUuid::createUuid(), url, bookmark, added, ShelfItem::Origin::file);
    }
    ShelfItem folderItem(const QString &name)
    {
        // The folder must exist before fileItem runs, which would otherwise create a plain file
        // under this name.
        QDir().mkpath(m_files.filePath(name));
        ShelfItem item = fileItem(name);
        return item;
    }
    QString filePath(const QString &name) const { return m_files.filePath(name); }

    // Adds to what the library already holds, so it also serves to set up further shelves beside
    // the one under test.
    QUuid addShelf(const QList<ShelfItem> &items, bool pinned = false)
    {
        ShelfLibrary library = model->library();
        const QUuid id = library.newShelf(items, ShelfSort::dateAdded);
        if (pinned)
            library.setPinned(true, id);
        model->setLibrary(library);
        return id;
    }
    // The shelf under test and its view model, in a window.
    void open(const QList<ShelfItem> &items, bool pinned = false)
    {
        // A second call in the same test adds another shelf and moves shelfID and vm to it; the
        // earlier shelf stays in the library.
        shelfID = addShelf(items, pinned);
        vm = std::make_unique<ShelfViewModel>(shelfID, *model, clock);
        vm->setHost(&host);
    }
    // Null when the library has no such shelf. Look it up again after a library change instead of
    // keeping the pointer.
    const Shelf *shelf() const { return model->library().shelf(shelfID); }
    QList<QUuid> shelfItemIDs() const
    {
        QList<QUuid> ids;
        if (const Shelf *s = shelf()) {
            for (const ShelfItem &item : s->items)
                ids.append(item.id);
        }
        return ids;
    }
    // Edits a copy and sets it as a whole, so the model sees one change however many fields are
    // touched.
    void editSettings(const std::function<void(AppSettings &)> &change)
    {
        AppSettings settings = model->settings();
        change(settings);
        model->setSettings(settings);
    }
    void editShelf(const std::function<void(Shelf &)> &change)
    {
        ShelfLibrary library = model->library();
        library.update(shelfID, change);
        model->setLibrary(library);
    }
    // Closes the shelf without telling the view model, which then has to notice that its shelf is
    // gone.
    void closeShelfInLibrary()
    {
        ShelfLibrary library = model->library();
        library.close(shelfID, false, clock->now());
        model->setLibrary(library);
    }
    void advance(std::chrono::milliseconds by) { clock->advance(by); }
    // Runs the work the view model queued on the event loop.
    static void drainEvents()
    {
        // Handling one event may queue another, so a single pass may not be enough. Work on the
        // thread pool is not waited for; tests that need it call waitForDone themselves.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    test::TempDataDir m_data;
    QTemporaryDir m_xdg;
    QTemporaryDir m_files;
    QByteArray m_previousXdg;
    ShellServices m_savedServices;
    int m_itemCount = 0;

public:
    // The model and the view model share this clock, so advance() moves both at once and no test
    // has to wait for real time.
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    std::unique_ptr<AppModel> model;
    FakeWindowHost host;
    RecordingActions actions;
    ScriptedDialogs *dialogs = nullptr;
    FakePasteboardImport importer;
    FakeDeviceSync devices;
    FakeServiceRegistry registry;
    int beeps = 0;
    QUuid shelfID;
    std::unique_ptr<ShelfViewModel> vm;
};

} // namespace pondry::test
