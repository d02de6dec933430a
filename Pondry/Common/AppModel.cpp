#include "Common/AppModel.h"

#include "Common/DiagnosticLog.h"
#include "Common/WidgetBridge.h"
#include "Sharing/SecretStore.h"
#include "storage/SaveFailures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <cmath>

namespace pondry {

namespace {
constexpr double storeThrottle = 0.5;

// The records of a damaged history that still decode.
bool salvageHistory(const QJsonValue &stored, ShareHistory &out)
{
    const QList<ShareRecord> kept = json::decodeEach<ShareRecord>(stored.toObject().value(QStringLiteral("records")));
    if (kept.isEmpty())
        return false;
    out.records = kept;
    return true;
}

QString fileNameOf(const JSONStoreBase &store)
{
    return QFileInfo(store.path()).fileName();
}

QPointer<AppModel> &sharedModel()
{
    static QPointer<AppModel> model;
    return model;
}
} // namespace

// The library's file being read on a thread of its own, and whom to tell when it is.
struct AppModel::LibraryRead
{
    explicit LibraryRead(const QString &libraryPath)
        : path(libraryPath)
    {
        loaded = std::async(std::launch::async, [this] {
            auto value = JSONStore<ShelfLibrary>::read(path, ShelfLibrary(), &ShelfLibrary::salvage);
            std::function<void()> tell;
            {
                std::lock_guard lock(mutex);
                finished = true;
                tell = whenRead;
            }
            if (tell)
                tell();
            return value;
        });
    }
    // Runs `tell` on the reading thread once the value is there, or at once when it is.
    void notify(const std::function<void()> &tell)
    {
        {
            std::lock_guard lock(mutex);
            if (!finished) {
                whenRead = tell;
                return;
            }
        }
        tell();
    }
    ~LibraryRead()
    {
        {
            std::lock_guard lock(mutex);
            whenRead = nullptr;
        }
        if (loaded.valid())
            loaded.wait();
    }

    const QString path;
    std::future<JSONStore<ShelfLibrary>::Loaded> loaded;
    std::mutex mutex;
    std::function<void()> whenRead; // guarded by mutex
    bool finished = false;          // guarded by mutex
};

std::shared_ptr<AppModel::LibraryRead> &AppModel::earlyLibraryRead()
{
    static std::shared_ptr<LibraryRead> read;
    return read;
}

void AppModel::startReadingLibrary()
{
    if (!earlyLibraryRead() && !sharedModel())
        earlyLibraryRead() = std::make_shared<LibraryRead>(
            QDir(AppFolders(AppFolders::dataRoot()).root()).filePath(QStringLiteral("shelves.json")));
}

AppModel::AppModel(const std::optional<QString> &dataFolder, std::shared_ptr<Scheduler> scheduler, QObject *parent,
                   LibraryLoading loading)
    : QObject(parent)
    , m_folders(dataFolder ? *dataFolder : AppFolders::dataRoot())
    , m_scheduler(scheduler)
{
    const QString version = QCoreApplication::applicationVersion();
    m_version = version.isEmpty() ? QStringLiteral("1.0") : version;

    // The library can be thousands of shelves: it is read while the rest starts.
    const QString libraryPath = m_folders.file(QStringLiteral("shelves.json"));
    if (earlyLibraryRead() && earlyLibraryRead()->path == libraryPath)
        m_libraryLoading = std::exchange(earlyLibraryRead(), nullptr);
    else
        m_libraryLoading = std::make_shared<LibraryRead>(libraryPath);
    m_settingsStore = std::make_unique<JSONStore<AppSettings>>(m_folders.file(QStringLiteral("settings.json")),
                                                               AppSettings(), storeThrottle, scheduler);
    m_historyStore = std::make_unique<JSONStore<ShareHistory>>(m_folders.file(QStringLiteral("history.json")),
                                                               ShareHistory(), storeThrottle, scheduler,
                                                               &salvageHistory);

    // The migrated value is not written back: the file keeps the old identifiers until some
    // setting changes.
    m_settings = migrateSettings(m_settingsStore->value());
    m_history = m_historyStore->value();
    DiagnosticLog::isEnabled().setValue(m_settings.fileLogging);

    for (JSONStoreBase *store : {static_cast<JSONStoreBase *>(m_settingsStore.get()),
                                 static_cast<JSONStoreBase *>(m_historyStore.get())}) {
        noteLoadProblem(*store);
    }
    watchSaves();
    if (loading == LibraryLoading::now) {
        adoptLibrary();
    } else {
        // Taken in on this thread once read, unless something needed it before.
        QPointer<AppModel> self(this);
        m_libraryLoading->notify([self] {
            QMetaObject::invokeMethod(self, [self] {
                if (!self)
                    return;
                self->awaitLibrary();
                Q_EMIT self->libraryLoaded();
            }, Qt::QueuedConnection);
        });
    }
}

void AppModel::adoptLibrary()
{
    JSONStore<ShelfLibrary>::Loaded loaded = m_libraryLoading->loaded.get();
    const bool fileHoldsIt = loaded.asStored;
    m_libraryStore = std::make_unique<JSONStore<ShelfLibrary>>(m_folders.file(QStringLiteral("shelves.json")),
                                                               ShelfLibrary(), storeThrottle, m_scheduler,
                                                               &ShelfLibrary::salvage, std::move(loaded));
    m_libraryLoading.reset();
    noteLoadProblem(*m_libraryStore);

    // The program starts with no shelf windows: whatever the last run left open goes to the
    // recent list, and the file and the widget follow. Nobody has seen the library before this,
    // so there is no change to announce.
    const ShelfLibrary stored = m_libraryStore->value();
    m_library = stored;
    m_library.closeAll();
    // Closing changes nothing unless a shelf was open or the recent list was over its limit.
    // A file that already holds the library as it stands is not written again: rewriting a
    // library of thousands of shelves was a large part of the launch's work. A missing, empty,
    // repaired or damaged file is written as before.
    const bool closed = !stored.open.isEmpty() || m_library.recent.size() != stored.recent.size();
    if (!closed && fileHoldsIt) {
        m_library = stored;
        return;
    }
    m_libraryStore->setValue(m_library);
    if (m_library.recent != stored.recent || m_library.pinnedShelves() != stored.pinnedShelves())
        WidgetBridge::writeInBackground(m_library, m_folders);
}

AppModel::~AppModel()
{
    m_libraryLoading.reset();
    // The snapshot of this model's library belongs in its folder, which may go with it.
    WidgetBridge::waitForBackgroundWrites();
}

void AppModel::noteLoadProblem(const JSONStoreBase &store)
{
    const auto problem = store.loadProblem();
    if (!problem)
        return;
    const QString fileName = fileNameOf(store);
    m_loadProblems.append({fileName, problem->keptAs, problem->partial});
    // Listed in the files' own order, whichever was read first.
    const QStringList order{QStringLiteral("settings.json"), QStringLiteral("shelves.json"), QStringLiteral("history.json")};
    std::stable_sort(m_loadProblems.begin(), m_loadProblems.end(), [&order](const LoadProblem &a, const LoadProblem &b) {
        return order.indexOf(a.fileName) < order.indexOf(b.fileName);
    });
    DiagnosticLog::log(QStringLiteral("%1 could not be read in full (%2); %3, and the file is kept as %4")
                           .arg(fileName, problem->reason,
                                problem->partial ? QStringLiteral("what could be read was kept")
                                                 : QStringLiteral("its defaults took its place"),
                                problem->keptAs),
                       QStringLiteral("store"));
}

void AppModel::watchSaves()
{
    // Every store of the data folder reports here, the model's own and those of the parts that
    // cannot reach the model (the clipboard history, the watched folders, the services, the
    // device link). Saves end on the stores' workers: heard on the model's thread, and not at
    // all once the model is gone.
    SaveFailures &saves = SaveFailures::instance();
    connect(&saves, &SaveFailures::failed, this,
            [this](const QString &path, const QString &message, const QString &detail) {
                if (!isInDataFolder(path))
                    return;
                const QString fileName = QFileInfo(path).fileName();
                DiagnosticLog::log(QStringLiteral("could not save %1: %2").arg(fileName, detail), QStringLiteral("store"));
                if (m_failingStores.contains(fileName))
                    return;
                m_failingStores.insert(fileName);
                Q_EMIT saveFailed(fileName, message);
            },
            Qt::QueuedConnection);
    connect(&saves, &SaveFailures::recovered, this,
            [this](const QString &path) {
                if (isInDataFolder(path))
                    m_failingStores.remove(QFileInfo(path).fileName());
            },
            Qt::QueuedConnection);
}

bool AppModel::isInDataFolder(const QString &path) const
{
    return QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(QFileInfo(m_folders.root()).absoluteFilePath());
}

AppModel &AppModel::shared()
{
    QPointer<AppModel> &model = sharedModel();
    if (!model)
        model = new AppModel(std::nullopt, nullptr, QCoreApplication::instance(), LibraryLoading::inBackground);
    return *model;
}

void AppModel::setSettings(const AppSettings &settings)
{
    if (settings == m_settings)
        return;
    // A number JSON cannot hold would make every later save of the settings fail.
    if (!std::isfinite(settings.shakeSensitivity)) {
        DiagnosticLog::log(QStringLiteral("refused a settings change with a shake sensitivity that is not a number"),
                           QStringLiteral("store"));
        return;
    }
    const AppSettings old = std::exchange(m_settings, settings);
    m_settingsStore->setValue(m_settings);
    DiagnosticLog::isEnabled().setValue(m_settings.fileLogging);
    Q_EMIT settingsChanged();
    notifySettingsObservers(old, m_settings);
}

void AppModel::notifySettingsObservers(const AppSettings &oldValue, const AppSettings &newValue)
{
    m_pendingNotifications.emplace_back(oldValue, newValue);
    if (m_notifying)
        return;
    m_notifying = true;
    while (!m_pendingNotifications.empty()) {
        const auto [from, to] = std::move(m_pendingNotifications.front());
        m_pendingNotifications.pop_front();
        // Index loop: an observer may add another observer while it runs.
        for (qsizetype i = 0; i < m_settingsObservers.size(); ++i) {
            const SettingsObserver observer = m_settingsObservers.at(i);
            observer(from, to);
        }
    }
    m_notifying = false;
}

void AppModel::addSettingsObserver(SettingsObserver observer)
{
    m_settingsObservers.append(std::move(observer));
}

void AppModel::setLibrary(const ShelfLibrary &library)
{
    // A frame or size holding NaN or infinity would make every later save of the shelves fail.
    const auto finite = [](const QList<Shelf> &shelves) {
        return std::all_of(shelves.begin(), shelves.end(), [](const Shelf &s) { return s.hasFiniteGeometry(); });
    };
    if (!finite(library.open) || !finite(library.recent)) {
        DiagnosticLog::log(QStringLiteral("refused a shelf change with a frame that is not a number"),
                           QStringLiteral("store"));
        return;
    }
    awaitLibrary();
    const ShelfLibrary old = std::exchange(m_library, library);
    m_libraryStore->setValue(m_library);
    if (m_library.recent != old.recent || m_library.pinnedShelves() != old.pinnedShelves())
        WidgetBridge::writeInBackground(m_library, m_folders);
    Q_EMIT libraryChanged();
}

void AppModel::setHistory(const ShareHistory &history)
{
    m_history = history;
    m_historyStore->setValue(m_history);
    Q_EMIT historyChanged();
}

void AppModel::addShare(const ShareRecord &record)
{
    ShareHistory history = m_history;
    history.add(record, &AppModel::forgetLinkPassword);
    setHistory(history);
}

void AppModel::removeShare(const QUuid &id)
{
    ShareHistory history = m_history;
    history.remove(id, &AppModel::forgetLinkPassword);
    setHistory(history);
}

void AppModel::removeExpiredShares(const QDateTime &now)
{
    ShareHistory history = m_history;
    history.removeExpired(now, &AppModel::forgetLinkPassword);
    setHistory(history);
}

void AppModel::forgetLinkPassword(const QString &key)
{
    // The global pool is drained before the process ends, so a removal begun at quit finishes.
    QThreadPool::globalInstance()->start([key] {
        if (!SecretStore::removeNow(key))
            DiagnosticLog::log(QStringLiteral("could not remove the link password of share %1 from the keyring").arg(key),
                               QStringLiteral("share"));
    });
}

void AppModel::flushStores()
{
    m_settingsStore->flush();
    libraryStore().flush();
    m_historyStore->flush();
}

void AppModel::tellNotSaved(const QString &what, const QString &reason, NotSaved outcome, qint64 keptLimit)
{
    DiagnosticLog::log(QStringLiteral("could not save %1: %2%3")
                           .arg(what, reason,
                                outcome == NotSaved::keptForLater ? QStringLiteral(" (kept to be saved later)") : QString()),
                       QStringLiteral("store"));
    Q_EMIT contentNotSaved(what, reason, outcome, keptLimit);
}

void AppModel::tellCopiesGivenUp(qint64 count, qint64 limit)
{
    DiagnosticLog::log(QStringLiteral("gave up %1 copies that could not be saved: at most %2 wait").arg(count).arg(limit),
                       QStringLiteral("clipboard"));
    Q_EMIT copiesGivenUp(count, limit);
}

void AppModel::flushChangedStores()
{
    m_settingsStore->flushChanges();
    libraryStore().flushChanges();
    m_historyStore->flushChanges();
}

AppSettings AppModel::migrateSettings(AppSettings settings)
{
    const auto renameShare = [](QStringList &actions) {
        for (QString &action : actions) {
            if (action == QLatin1String("cloud.share"))
                action = QStringLiteral("link.copy");
        }
    };
    renameShare(settings.favoriteActions);
    renameShare(settings.quickActions);
    renameShare(settings.recentActions);
    settings.enabledServices.removeAll(QStringLiteral("cloud"));
    if (settings.linkService == QLatin1String("cloud"))
        settings.linkService = QStringLiteral("icloud");
    return settings;
}

} // namespace pondry
