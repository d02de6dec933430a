#pragma once

#include "Common/ShareHistory.h"
#include "model/AppSettings.h"
#include "model/ShelfLibrary.h"
#include "storage/AppFolders.h"
#include "storage/JSONStore.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <future>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pondry {

class Scheduler;

// The one place that holds the user's settings, the shelf library and the share history.
// Everything reads these values here and writes changes back here; the model then saves the
// value and runs what follows from the change (the log switch, the settings observers, the
// widget snapshot). GUI thread only.
class AppModel : public QObject
{
    Q_OBJECT

public:
    using SettingsObserver = std::function<void(const AppSettings &oldValue, const AppSettings &newValue)>;

    // How the library is loaded: before the constructor returns, or on a thread of its own from
    // the constructor on, while the program goes on with what does not need it. Whatever first
    // needs the library then waits for it, so nobody ever sees another library.
    enum class LibraryLoading { now, inBackground };

    // Loads the three stores from `dataFolder` (PONDRY_DATA_DIR or the default folder when
    // none is given) and closes every shelf the previous run left open.
    explicit AppModel(const std::optional<QString> &dataFolder = std::nullopt,
                      std::shared_ptr<Scheduler> scheduler = nullptr, QObject *parent = nullptr,
                      LibraryLoading loading = LibraryLoading::now);
    ~AppModel() override;

    // The model of the process, made on first use and kept until the application object goes.
    // It loads the library in the background.
    static AppModel &shared();
    // Begins reading the library of the default data folder before the shared model exists
    // (making the application object takes a while); the shared model takes the read over.
    // For a start that will run the program: the read cannot be stopped, so a start that then
    // hands its request over must leave without waiting for it (_exit).
    static void startReadingLibrary();

    const AppFolders &folders() const { return m_folders; }
    // The application's version, "1.0" when the program sets none.
    const QString &version() const { return m_version; }

    const AppSettings &settings() const { return m_settings; }
    // Saves and notifies only when the value differs from the current one.
    void setSettings(const AppSettings &settings);

    const ShelfLibrary &library() const
    {
        awaitLibrary();
        return m_library;
    }
    void setLibrary(const ShelfLibrary &library);
    // Whether the library is there to read without waiting for the file.
    bool isLibraryLoaded() const { return m_libraryStore != nullptr; }

    const ShareHistory &history() const { return m_history; }
    void setHistory(const ShareHistory &history);
    // The history operations that drop records (the oldest beyond the history's capacity, a
    // removed one, the expired ones). Each takes the dropped records' link passwords out of the
    // secret store, so that none outlives its record; use these rather than setHistory().
    void addShare(const ShareRecord &record);
    void removeShare(const QUuid &id);
    void removeExpiredShares(const QDateTime &now);
    // What those operations hand the history for each dropped record. The keyring may take
    // seconds to answer, so the removal runs off the GUI thread.
    static void forgetLinkPassword(const QString &key);

    // Observers are called in the order they were added and are never removed.
    void addSettingsObserver(SettingsObserver observer);

    JSONStore<AppSettings> &settingsStore() { return *m_settingsStore; }
    JSONStore<ShelfLibrary> &libraryStore()
    {
        awaitLibrary();
        return *m_libraryStore;
    }
    JSONStore<ShareHistory> &historyStore() { return *m_historyStore; }

    // Writes settings, shelves and history now, in that order, whether or not a change waits.
    void flushStores();
    // Writes only the stores whose value changed since they were last written.
    void flushChangedStores();

    // What became of content that could not be written.
    enum class NotSaved {
        // The clipboard history holds it, to be written once there is room; at most
        // `keptLimit` copies are held so.
        keptForLater,
        // The user's own paste or drop: nothing of it was put on a shelf.
        nothingAdded,
        // The user's own paste or drop: what could be written was put on the shelf.
        restAdded,
    };

    // Content the user handed over (a paste, a drop, a copy the clipboard history keeps) could
    // not be written into the data folder: `what` names it by its kind ("a copied text"),
    // `reason` is the platform's. Told as a store's failed save is; the caller decides how
    // often it tells of a background copy, while every paste or drop is told.
    void tellNotSaved(const QString &what, const QString &reason, NotSaved outcome, qint64 keptLimit = 0);
    // The clipboard history gave up `count` copies it could not save, as it holds no more than
    // `limit` of them.
    void tellCopiesGivenUp(qint64 count, qint64 limit);

    // A store file the model could not read in full when it loaded: its name in the data
    // folder, where it is kept from the first save on, and whether what could be read of it
    // was kept (shelves and share history) or the defaults took its place.
    struct LoadProblem
    {
        QString fileName;
        QString keptAs;
        bool partial = false;
    };
    const QList<LoadProblem> &loadProblems() const
    {
        awaitLibrary();
        return m_loadProblems;
    }

    // Stored identifiers of earlier versions, brought up to date once at load.
    static AppSettings migrateSettings(AppSettings settings);

Q_SIGNALS:
    void settingsChanged();
    void libraryChanged();
    // The library read in the background has been taken in (or was taken in already, by
    // whatever needed it first). Not a change: nobody saw another library before.
    void libraryLoaded();
    void historyChanged();
    // A store of the data folder could not save: `fileName` ("shelves.json", "clipboard.json",
    // whichever part of the program owns it) and the platform's reason. Every failure is
    // logged; this comes once per store until one of its saves succeeds again.
    void saveFailed(const QString &fileName, const QString &reason);
    // What tellNotSaved() tells.
    void contentNotSaved(const QString &what, const QString &reason, AppModel::NotSaved outcome, qint64 keptLimit);
    // What tellCopiesGivenUp() tells.
    void copiesGivenUp(qint64 count, qint64 limit);

private:
    void notifySettingsObservers(const AppSettings &oldValue, const AppSettings &newValue);
    // Waits for the library when it is still being loaded, and takes it in.
    void awaitLibrary() const
    {
        if (!m_libraryStore)
            const_cast<AppModel *>(this)->adoptLibrary();
    }
    void adoptLibrary();
    void watchSaves();
    void noteLoadProblem(const JSONStoreBase &store);
    bool isInDataFolder(const QString &path) const;

    AppFolders m_folders;
    QString m_version;
    std::unique_ptr<JSONStore<AppSettings>> m_settingsStore;
    std::shared_ptr<Scheduler> m_scheduler;
    // Until the library is taken in: its file being read. The store exists from then on.
    struct LibraryRead;
    std::shared_ptr<LibraryRead> m_libraryLoading;
    // A read begun by startReadingLibrary() that no model took over yet.
    static std::shared_ptr<LibraryRead> &earlyLibraryRead();
    std::unique_ptr<JSONStore<ShelfLibrary>> m_libraryStore;
    std::unique_ptr<JSONStore<ShareHistory>> m_historyStore;
    AppSettings m_settings;
    ShelfLibrary m_library;
    ShareHistory m_history;
    QList<SettingsObserver> m_settingsObservers;
    // Changes made by an observer wait here, so every observer sees every change in order,
    // each with the pair it describes.
    std::deque<std::pair<AppSettings, AppSettings>> m_pendingNotifications;
    bool m_notifying = false;
    QList<LoadProblem> m_loadProblems;
    // Stores whose failure was announced and that have not saved since.
    QSet<QString> m_failingStores;
};

} // namespace pondry
