#pragma once

#include "Common/ScreenshotControllerInterface.h"
#include "actions/ScreenshotTool.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class AlertPresenter;
class AppModel;
struct ShellServices;

struct ScreenshotControllerEnvironment
{
    // The capture program; the first one installed when not set.
    std::optional<std::optional<ScreenshotTool>> tool;
    // Asks for a folder (message, button text, where to start); nothing when cancelled. A file
    // dialog when not set.
    std::function<std::optional<QString>(const QString &message, const QString &prompt, const QString &start)>
        chooseFolder;
    std::function<QDateTime()> now; // the wall clock when null
};

// Watches one folder for new captures: inotify says when to look, and a folder that cannot be
// watched is looked at on a timer. What is there when watching starts is never reported; a
// folder that cannot be listed is unknown, not empty, so what it held is not new when it comes
// back. Capture tools write their files in place, so a new file is handed over only once it is
// complete: its size and modification time unchanged for a second, and its image readable.
class ScreenshotFolderWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int pollMs = 800;
    static constexpr int settleCheckMs = 250;
    static constexpr int stableMs = 1000;
    // A file that never becomes readable is given up after this long unchanged.
    static constexpr int giveUpMs = 60'000;

    using Clock = std::function<QDateTime()>;
    // Which new paths are worth waiting for; all when not set.
    using Filter = std::function<bool(const QString &path)>;

    ScreenshotFolderWatcher(const QString &folder, Filter accepts = {}, Clock now = {}, QObject *parent = nullptr);

    const QString &folder() const { return m_folder; }
    // Lists the folder now and starts waiting for what is new.
    void poll();
    // Hands over the new files that are complete.
    void settle();
    bool isSettling() const { return !m_candidates.isEmpty(); }
    // Whether the folder is watched for changes, and whether it is looked at every interval
    // instead (it exists but cannot be watched, or nothing above it can be).
    bool watchesItsFolder() const { return m_watcher.directories().contains(m_folder); }
    bool looksOnTheClock() const { return m_timer.isActive(); }

signals:
    // Complete new files, as paths.
    void newFiles(const QStringList &paths);

private:
    struct Candidate
    {
        qint64 size = -1;
        qint64 modified = -1;
        QDateTime since; // when size and time were last seen to change
        bool decoding = false;
    };

    // Whether the folder, missing at the last listing, is there now.
    bool keepWatching();
    void handOver(const QString &name, bool readable);

    QString m_folder;
    Filter m_accepts;
    Clock m_now;
    std::optional<QSet<QString>> m_known; // the last listing that succeeded
    QHash<QString, Candidate> m_candidates;
    QFileSystemWatcher m_watcher;
    QTimer m_timer;
    QTimer m_settleTimer;
};

// Pondry's own screenshot commands, and the watching of the folder the desktop saves its
// screenshots to; both put what they find on shelves.
class ScreenshotController : public QObject, public ScreenshotControllerInterface
{
    Q_OBJECT

public:
    using Environment = ScreenshotControllerEnvironment;

    ScreenshotController(AppModel &model, ShellServices &services, AlertPresenter &alerts,
                         Environment environment = {}, QObject *parent = nullptr);
    ~ScreenshotController() override;

    // ScreenshotControllerInterface
    void updateMonitoring() override;
    void capture(Mode mode) override;

    // Puts one screenshot file on a shelf, as the distribution setting says.
    void addToShelf(const QString &path);
    void handleNewFiles(const QStringList &paths);

    // Where captures are saved: the chosen folder, else the data folder's "Screenshots".
    QString saveFolder() const;
    // The folder screenshot watching watches.
    QString monitoredFolder() const;
    // Where the desktop saves screenshots.
    static QString systemScreenshotFolder();
    // Judged by name and extension alone.
    static bool isScreenshotFile(const QString &path);
    // The prefix as the file name may use it: names that would leave the folder are cleaned.
    static QString safePrefix(const QString &prefix);

    // Resets the save folder and the capture options, each as its own settings change.
    void restoreDefaults();
    // Lets the user pick the folder captures are saved into; true when one was chosen and stored.
    bool chooseSaveFolder();

    bool isWatching() const { return m_watcher != nullptr; }
    const std::optional<QUuid> &screenshotShelf() const { return m_screenshotShelf; }

signals:
    // A capture ended: on a shelf, cancelled or failed.
    void captureFinished();

private:
    AppModel &m_model;
    ShellServices &m_services;
    AlertPresenter &m_alerts;
    std::optional<ScreenshotTool> m_tool;
    Environment m_environment;
    std::optional<QUuid> m_screenshotShelf;
    std::unique_ptr<ScreenshotFolderWatcher> m_watcher;
};

} // namespace pondry
