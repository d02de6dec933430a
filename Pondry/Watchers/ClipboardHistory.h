#pragma once

#include "Common/ClipboardHistoryInterface.h"
#include "model/Json.h"
#include "model/ShelfItem.h"
#include "storage/JSONStore.h"
#include "storage/StorageError.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QClipboard;
class QMimeData;

namespace pondry {

class AppModel;
class ClipboardOwnerWatch;
struct ShellServices;

// What the clipboard history uses of the world, each replaceable in tests.
struct ClipboardHistoryEnvironment
{
    QClipboard *clipboard = nullptr; // the application's clipboard when null
    // The program in front: its WM_CLASS instance and class names, empty when none is known.
    // The active X11 window's when null.
    std::function<QStringList()> frontmost;
    std::function<QDateTime()> now; // the wall clock when null
    // Whether the owner the clipboard's latest change notice named still owns it; the X server
    // is asked when null.
    std::function<bool()> noticeIsCurrent;
};

// Records what the user copies, newest first, in "clipboard.json", and opens it as a shelf on
// request. Only while the history is switched on does it listen to the clipboard, and then to
// the clipboard's own change signal (X11 reports each new owner): an idle clipboard costs
// nothing, and every change is looked at, however quickly they follow each other. What a change
// brings is copied at once and written into files off the GUI thread, one change after another.
class ClipboardHistory : public QObject, public ClipboardHistoryInterface
{
    Q_OBJECT

public:
    struct Entry
    {
        QUuid id;
        QUrl url;
        QDateTime date;
        std::optional<QString> source;
        // The history wrote this file itself (copied text, an image), so it may delete it; a
        // file the user copied is never touched. Absent in files of earlier versions: false.
        bool written = false;

        friend bool operator==(const Entry &, const Entry &) = default;

        static auto jsonFields()
        {
            using json::field;
            using json::Presence;
            return std::tuple{field("id", &Entry::id), field("url", &Entry::url), field("date", &Entry::date),
                              field("source", &Entry::source, Presence::Optional),
                              field("written", &Entry::written, Presence::Optional)};
        }
    };

    using Environment = ClipboardHistoryEnvironment;

    // Clipboard formats whose presence keeps a copy out of the history.
    static const QStringList neverRecordTypes;
    // The pane's range; a hand-edited limit outside it is taken as the nearest end.
    static constexpr qint64 minimumLimit = 10;
    static constexpr qint64 maximumLimit = 500;
    static qint64 effectiveLimit(qint64 storedLimit);
    // The most memory the copies waiting for room may take together: with the largest limit
    // and large images they would otherwise take gigabytes while the disk stays full.
    static constexpr qint64 maximumUnsavedBytes = qint64(512) * 1024 * 1024;
    static const QString shelfName;

    ClipboardHistory(AppModel &model, ShellServices &services, Environment environment = {},
                     QObject *parent = nullptr);
    ~ClipboardHistory() override;

    const QList<Entry> &entries() const { return m_entries; }
    // Empties the history; see dropEntries for what happens to the files.
    void clear();

    bool paused() const { return m_paused; }
    void setPaused(bool paused);

    // ClipboardHistoryInterface
    int entryCount() const override { return int(m_entries.size()); }
    void showHistoryShelf() override;

    // One look at the clipboard: records the content when it changed since the last look.
    void poll();
    // Whether a change is still being written into files.
    bool isRecording() const { return m_recording || !m_queue.isEmpty(); }
    // Writes "clipboard.json" now; called when the program quits.
    void flush();

    // Whether the content is marked as never to be recorded (passwords and the like).
    static bool isSecret(const QMimeData *data);

signals:
    void entriesChanged();
    void pausedChanged(bool paused);

private:
    // One change as it was when the clipboard reported it.
    struct Change
    {
        std::shared_ptr<const QMimeData> content;
        std::optional<QString> source;
        QDateTime date;
        // What its content takes in memory, as near as the clipboard's formats say.
        qint64 bytes = 0;
    };

    void listen();
    void clipboardChanged();
    void recordNext();
    void record(const QList<ShelfItem> &items, const Change &change);
    // The change's content could not be written (a full disk): it is kept to be tried again.
    void keepUnsaved(const Change &change, const StorageError &error);
    // Puts the copies that could not be saved before the ones waiting, and records them all.
    void retryUnsaved();
    void setEntries(QList<Entry> entries);
    // Files the history wrote itself are deleted with their dropped entries, unless a shelf
    // (open, recent or pinned) or a remaining entry still refers to them.
    void dropEntries(const QList<Entry> &dropped);
    // The import's own folder of `path` when the import wrote it: a regular file, reached
    // without links, in a folder of its own directly inside one of the content folders the
    // import writes to. Nothing for any other path.
    std::optional<QString> writtenFileFolder(const QString &path) const;

    AppModel &m_model;
    ShellServices &m_services;
    Environment m_environment;
    QClipboard *m_clipboard = nullptr;
    std::unique_ptr<JSONStore<QList<Entry>>> m_store;
    QList<Entry> m_entries;
    bool m_paused = false;
    quint64 m_changeCount = 0;
    quint64 m_lastChange = 0;
    QMetaObject::Connection m_listening;
    std::unique_ptr<ClipboardOwnerWatch> m_owners;
    QList<Change> m_queue;
    bool m_recording = false;
    // Copies whose files could not be written, oldest first, tried again after m_retryDelay
    // and with the next copy; at most as many as the history keeps.
    QList<Change> m_unsaved;
    QTimer *m_retry = nullptr;
    std::chrono::milliseconds m_retryDelay;
    // The user has heard that copies are not being saved, and hears it again only after one was.
    bool m_toldUnsaved = false;
    // Copies given up since the disk last took one, told once it does again.
    qint64 m_givenUp = 0;
};

} // namespace pondry
