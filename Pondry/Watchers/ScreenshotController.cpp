/*
 * Collects screenshots on a shelf, both those taken here on request and those other tools save to
 * a watched folder. The folder watcher compares listings by name, holds each new name as a
 * candidate until its file has stopped changing and reads whole, and then emits newFiles. The
 * controller takes those files, and the files of its own finished captures, through addToShelf.
 * Only decoding leaves the GUI thread; its result comes back through a QFutureWatcher, so the
 * candidates need no lock. The watched folder is resolved once per watcher, so a changed
 * monitoring setting takes effect at the next updateMonitoring.
 */
#include "Watchers/ScreenshotController.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "actions/Screenshot.h"
#include "model/FileBookmark.h"
#include "monitoring/FolderDiffer.h"
#include "storage/FileNameValidator.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace pondry {

// ---- ScreenshotFolderWatcher

namespace {

// Whether the file reads whole: a capture cut short does not. Formats without an image reader
// (recordings, PDF) count as readable once unchanged.
bool readsWhole(const QString &path)
{
    // canRead() looks at the start of the data and can pass a half-written image; only the full
    // decode below can show that the rest is missing.
    QImageReader reader(path);
    // The size test keeps an empty file, which has no recognisable format either, from passing as
    // a recording. A file that cannot be opened gives a different error and counts as unreadable.
    if (!reader.canRead())
        return reader.error() == QImageReader::UnsupportedFormatError && QFileInfo(path).size() > 0;
    return !reader.read().isNull();
}

} // namespace

ScreenshotFolderWatcher::ScreenshotFolderWatcher(const QString &folder, Filter accepts, Clock now, QObject *parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(folder))
    , m_accepts(std::move(accepts))
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    // The names present now are the baseline and are not reported. If the folder can't be listed,
    // m_known stays unset and the first listing that works becomes the baseline in poll().
    if (const auto listing = FolderDiffer::listing(m_folder, false))
        m_known = listing->names;
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ScreenshotFolderWatcher::poll);
    // Only the interval is set here: keepWatching() starts this timer when no directory watch can
    // do the job.
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &ScreenshotFolderWatcher::poll);
    m_settleTimer.setInterval(settleCheckMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &ScreenshotFolderWatcher::settle);
    if (keepWatching())
        QTimer::singleShot(0, this, &ScreenshotFolderWatcher::poll);
}

// Puts the single directory watch where the next change will show, or falls back to the timer.
// True means something appeared while the watch was being placed, so the caller has to look again.
bool ScreenshotFolderWatcher::keepWatching()
{
    // Leaves at most this one path watched. The contains() test comes first because addPath()
    // returns false for a path that is already watched. The other watches are gone even when
    // adding fails.
    const auto watchOnly = [this](const QString &path) {
        QStringList others = m_watcher.directories();
        others.removeAll(path);
        if (!others.isEmpty())
            m_watcher.removePaths(others);
        return m_watcher.directories().contains(path) || m_watcher.addPath(path);
    };
    // The folder itself when it exists, else the nearest folder above it that does.
    const auto nearest = [this] {
        // Climbs one level at a time and ends at the root, whose absolutePath() is itself. With
        // only /home/al present, /home/al/Pictures/Screenshots goes to /home/al/Pictures and then
        // stops at /home/al.
        QString path = m_folder;
        while (!QFileInfo(path).isDir() && path != QFileInfo(path).absolutePath())
            path = QFileInfo(path).absolutePath();
        return path;
    };
    if (watchOnly(m_folder)) {
        m_timer.stop();
        return false;
    }
    // A folder not made yet is waited for through the nearest folder above it: its change (the
    // folder, or one on the way to it, made) brings the next look. A folder that exists but
    // cannot be watched, or one with nothing watchable above it, is looked at on the timer.
    if (!QFileInfo::exists(m_folder)) {
        const QString above = nearest();
        // nearest() can also end on a root that isn't a directory, hence the test before watching
        // it.
        if (QFileInfo(above).isDir() && watchOnly(above)) {
            m_timer.stop();
            // Made between the last look and this watch, it would bring no change.
            return nearest() != above;
        }
    }
    // Starting a running timer would begin its interval anew, so frequent changes could keep
    // putting the next look off.
    if (!m_timer.isActive())
        m_timer.start();
    return false;
}

// Turns the difference between two listings into candidates. It emits nothing itself: settle() and
// handOver() decide when a file is ready.
void ScreenshotFolderWatcher::poll()
{
    const std::optional<FolderListing> listing = FolderDiffer::listing(m_folder, false);
    // A removed folder has lost its watch.
    if (!listing && m_watcher.directories().contains(m_folder))
        m_watcher.removePath(m_folder);
    // Queued instead of called, so a path that is being created level by level doesn't make poll()
    // recurse.
    if (keepWatching())
        QTimer::singleShot(0, this, &ScreenshotFolderWatcher::poll);
    // m_known keeps the last listing that worked, so a folder that comes back is compared with
    // what it held before.
    if (!listing)
        return; // unknown, not empty
    if (!m_known) {
        m_known = listing->names;
        return;
    }
    QStringList fresh;
    for (const QString &name : listing->names) {
        if (!m_known->contains(name))
            fresh.append(name);
    }
    // Updated before the filter runs, so a name is fresh once, accepted or not, until a listing
    // without it has been seen.
    m_known = listing->names;
    // A candidate may go while its decode is still running; handOver() copes with finding none.
    m_candidates.removeIf(
        [&](QHash<QString, Candidate>::iterator it) { return !listing->names.contains(it.key()); });
    std::sort(fresh.begin(), fresh.end());
    for (const QString &name : std::as_const(fresh)) {
        // No file has size -1, so the first settle() sees a difference, records the real values
        // and starts the waiting time there.
        if (!m_accepts || m_accepts(m_folder + QLatin1Char('/') + name))
            m_candidates.insert(name, Candidate{-1, -1, m_now(), false});
    }
    if (!m_candidates.isEmpty() && !m_settleTimer.isActive())
        m_settleTimer.start();
}

// Checks each candidate's size and modification time and starts a decode once both have held long
// enough. Sizes 0, 4096, 4096 on three runs restart the wait at the first and second; the third
// measures from the second.
void ScreenshotFolderWatcher::settle()
{
    const QDateTime now = m_now();
    // A copy of the keys, since the loop removes entries from the hash.
    QStringList names = m_candidates.keys();
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        // This reference is invalid once the hash changes, so each removal below is followed at
        // once by continue.
        Candidate &candidate = m_candidates[name];
        const QString path = m_folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        if (!info.exists()) {
            m_candidates.remove(name);
            continue;
        }
        const qint64 size = info.size();
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        if (size != candidate.size || modified != candidate.modified) {
            candidate.size = size;
            candidate.modified = modified;
            candidate.since = now;
            continue;
        }
        const qint64 unchangedMs = candidate.since.msecsTo(now);
        // Tested before the decoding and size checks, so a file that stays empty or never reads
        // whole is dropped in the end instead of keeping the settle timer running.
        if (unchangedMs >= giveUpMs) {
            m_candidates.remove(name);
            continue;
        }
        // The flag allows one decode at a time per candidate, as this runs again while a long one
        // is under way.
        if (candidate.decoding || unchangedMs < stableMs || size == 0)
            continue;
        // Reading a whole screenshot takes a while: not on the GUI thread.
        candidate.decoding = true;
        // Being a child, it goes with this object, and a late result is then not delivered. The
        // task itself captures only a copy of the path, so it may outlive both.
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, name] {
            // Deletion waits for the event loop, so result() can still be read on the next line.
            watcher->deleteLater();
            handOver(name, watcher->result());
        });
        watcher->setFuture(QtConcurrent::run([path] { return readsWhole(path); }));
    }
    if (m_candidates.isEmpty())
        m_settleTimer.stop();
}

// Takes a decode's result back on this object's thread and either releases the file or leaves the
// candidate for another try.
void ScreenshotFolderWatcher::handOver(const QString &name, bool readable)
{
    // poll() or settle() may have dropped the name during the decode.
    const auto it = m_candidates.find(name);
    if (it == m_candidates.end())
        return;
    // Cleared before the checks, so that a candidate that fails them can be decoded again by a
    // later settle().
    it->decoding = false;
    const QString path = m_folder + QLatin1Char('/') + name;
    const QFileInfo info(path);
    // Changed while it was read, or not whole yet: looked at again on the next settle.
    if (!readable || info.size() != it->size
        || info.lastModified().toMSecsSinceEpoch() != it->modified)
        return;
    // Erased before the signal, so the file is handed over once; its name stays in m_known and
    // isn't fresh again. The signal comes last, so no member is used after the slots have run.
    m_candidates.erase(it);
    if (m_candidates.isEmpty())
        m_settleTimer.stop();
    emit newFiles({path});
}

// ---- ScreenshotController

ScreenshotController::ScreenshotController(AppModel &model, ShellServices &services, AlertPresenter &alerts,
                                           Environment environment, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_services(services)
    , m_alerts(alerts)
    , m_tool(environment.tool ? *environment.tool : ScreenshotTool::firstInstalled())
    , m_environment(std::move(environment))
{
    // A chooser given in the environment is kept. This default returns no value on cancel, which
    // chooseSaveFolder() takes as no change.
    if (!m_environment.chooseFolder) {
        m_environment.chooseFolder = [](const QString &message, const QString &prompt,
                                        const QString &start) -> std::optional<QString> {
            QFileDialog dialog(nullptr, message, start);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setLabelText(QFileDialog::Accept, prompt);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().first();
        };
    }
}

ScreenshotController::~ScreenshotController() = default;

QString ScreenshotController::safePrefix(const QString &prefix)
{
    // A result that tests false means no objection, so a valid prefix is returned untouched.
    if (!FileNameValidator::validate(prefix))
        return prefix;
    return FileNameValidator::sanitize(prefix);
}

QString ScreenshotController::saveFolder() const
{
    // A bookmark that no longer resolves falls through to the app's own screenshots folder; the
    // setting itself is left alone.
    if (const auto &bookmark = m_model.settings().screenshotFolderBookmark) {
        if (const auto resolved = FileBookmark::resolve(*bookmark))
            return resolved->path;
    }
    return m_model.folders().folder(AppFolders::Kind::screenshots);
}

QString ScreenshotController::systemScreenshotFolder()
{
    // KDE's capture tool names its folder in its settings; elsewhere the desktops save to the
    // pictures folder's "Screenshots".
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QSettings spectacle(config + QStringLiteral("/spectaclerc"), QSettings::IniFormat);
    QString location = spectacle.value(QStringLiteral("ImageSave/imageSaveLocation")).toString();
    if (location.isEmpty())
        location = spectacle.value(QStringLiteral("General/defaultSaveLocation")).toString();
    if (!location.isEmpty()) {
        const QUrl url(location);
        const QString path = url.isLocalFile() ? url.toLocalFile() : location;
        if (QDir::isAbsolutePath(path))
            return QDir::cleanPath(path);
    }
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Screenshots");
}

// The bookmark comes first, then the stored path, then the desktop's own folder. A bookmark that
// fails to resolve moves on to the next choice.
QString ScreenshotController::monitoredFolder() const
{
    const AppSettings &settings = m_model.settings();
    if (settings.screenshotMonitorBookmark) {
        if (const auto resolved = FileBookmark::resolve(*settings.screenshotMonitorBookmark))
            return resolved->path;
    }
    if (!settings.screenshotMonitorPath.isEmpty())
        return settings.screenshotMonitorPath;
    return systemScreenshotFolder();
}

// Needs both a known extension and a telling name, without regard to case, so other pictures saved
// in the same folder are passed over.
bool ScreenshotController::isScreenshotFile(const QString &path)
{
    static const QStringList extensions{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("heic"),
        QStringLiteral("tiff"), QStringLiteral("pdf"), QStringLiteral("mov"),  QStringLiteral("webm"),
        QStringLiteral("mp4")};
    const QFileInfo info(path);
    if (!extensions.contains(info.suffix().toLower()))
        return false;
    const QString name = info.fileName().toLower();
    // GNOME, KDE's Spectacle and Xfce start with "Screenshot"; GNOME's recordings with
    // "Screencast"; scrot ends its names with "_scrot".
    for (const char *start : {"screenshot", "screen shot", "screen recording", "screencast"}) {
        if (name.startsWith(QLatin1String(start)))
            return true;
    }
    // completeBaseName() cuts only the last suffix: a.b_scrot.png gives a.b_scrot, where
    // baseName() would give just a.
    return info.completeBaseName().toLower().endsWith(QLatin1String("_scrot"));
}

void ScreenshotController::updateMonitoring()
{
    // The watcher is replaced even if the folder is the same. Its pending candidates go with it,
    // and the new one takes the folder's present content as its baseline.
    m_watcher.reset();
    if (!m_model.settings().screenshotMonitoring)
        return;
    m_watcher = std::make_unique<ScreenshotFolderWatcher>(monitoredFolder(), &ScreenshotController::isScreenshotFile,
                                                          m_environment.now);
    connect(m_watcher.get(), &ScreenshotFolderWatcher::newFiles, this, &ScreenshotController::handleNewFiles);
}

void ScreenshotController::handleNewFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (isScreenshotFile(path))
            addToShelf(path);
    }
}

void ScreenshotController::capture(Mode mode)
{
    // A copy, so the whole capture request is built from one state of the settings. addToShelf()
    // reads the settings afresh when the capture is done.
    const AppSettings settings = m_model.settings();
    if (!settings.screenshotsEnabled)
        return;
    // The permission to record the screen is always granted on X11.
    const Screenshot::Mode captureMode = mode == Mode::area     ? Screenshot::Mode::area
                                         : mode == Mode::window ? Screenshot::Mode::window
                                                                : Screenshot::Mode::screen;
    auto *watcher = new QFutureWatcher<Screenshot::Captured>(this);
    connect(watcher, &QFutureWatcher<Screenshot::Captured>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const Screenshot::Captured result = watcher->result();
        // There are three outcomes: an error shows an alert, a file goes to the shelf, and a
        // success without a file does neither. captureFinished follows in each case, but not when
        // capture() returned early because screenshots are off.
        if (!result) {
            Alert alert;
            alert.message = tr("The screenshot didn't work");
            alert.informativeText = tr("Something went wrong while capturing (%1). Give it another try.")
                                        .arg(result.error().errorDescription());
            alert.buttons = {tr("OK")};
            alert.style = Alert::Style::warning;
            m_alerts.show(alert, [](int) {});
        } else if (const std::optional<QString> &file = *result) {
            addToShelf(*file);
        }
        emit captureFinished();
    });
    // The future is set after connecting, so that finished can't be missed.
    watcher->setFuture(Screenshot::capture(captureMode, settings.screenshotFormat, settings.screenshotExcludeShadows,
                                           safePrefix(settings.screenshotPrefix), saveFolder(), m_tool));
}

void ScreenshotController::addToShelf(const QString &path)
{
    const AppSettings &settings = m_model.settings();
    if (settings.screenshotCopyToClipboard) {
        // Recordings and other files that don't load as an image give a null QImage, and the
        // clipboard keeps what it had.
        const QImage image(path);
        if (!image.isNull())
            QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
    }
    const ShelfItem item(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt,
                         QDateTime::currentDateTimeUtc(), ShelfItem::Origin::screenshot);
    // The remembered shelf may have been removed since, so it is looked up in the library; if it
    // is gone, a new shelf is made below.
    if (settings.screenshotDistribution == AppSettings::ScreenshotDistribution::sameShelf && m_screenshotShelf
        && m_model.library().shelf(*m_screenshotShelf)) {
        // Works on a copy and stores it only if add() reports success. Either way the method ends
        // here without opening another shelf.
        ShelfLibrary library = m_model.library();
        if (library.add(ShelfItem::withFileBookmarks({item}), *m_screenshotShelf))
            m_model.setLibrary(library);
        return;
    }
    ShelfCoordinatorInterface *coordinator = m_services.coordinator;
    if (!coordinator)
        return;
    // Remembered under every distribution setting, so after a switch to sameShelf the next
    // screenshot joins the latest shelf made here.
    m_screenshotShelf = coordinator->newShelf({item}, std::nullopt);
}

void ScreenshotController::restoreDefaults()
{
    const AppSettings defaults;
    // Each call reads the model's settings anew, changes one field and writes them back, so a
    // change made in response to an earlier write isn't overwritten. The monitoring settings and
    // the screenshots switch are not reset.
    const auto change = [this](const std::function<void(AppSettings &)> &edit) {
        AppSettings settings = m_model.settings();
        edit(settings);
        m_model.setSettings(settings);
    };
    change([](AppSettings &s) { s.screenshotFolderBookmark.reset(); });
    change([&](AppSettings &s) { s.screenshotFormat = defaults.screenshotFormat; });
    change([&](AppSettings &s) { s.screenshotExcludeShadows = defaults.screenshotExcludeShadows; });
    change([&](AppSettings &s) { s.screenshotCopyToClipboard = defaults.screenshotCopyToClipboard; });
    change([&](AppSettings &s) { s.screenshotPrefix = defaults.screenshotPrefix; });
    change([&](AppSettings &s) { s.screenshotDistribution = defaults.screenshotDistribution; });
    change([&](AppSettings &s) { s.screenshotShowInMenu = defaults.screenshotShowInMenu; });
}

// Returns true only once the new folder is stored; on cancel, or if the choice is not a directory
// that can be bookmarked, the settings stay as they were.
bool ScreenshotController::chooseSaveFolder()
{
    const std::optional<QString> chosen = m_environment.chooseFolder(
        tr("New screenshots will be saved in this folder."), tr("Choose Folder"), saveFolder());
    if (!chosen || chosen->isEmpty())
        return false;
    const std::optional<FileBookmark> bookmark = FileBookmark::ofPath(*chosen);
    if (!bookmark || !QFileInfo(bookmark->path).isDir())
        return false;
    AppSettings settings = m_model.settings();
    settings.screenshotFolderBookmark = bookmark->toData();
    m_model.setSettings(settings);
    return true;
}

} // namespace pondry
