// The clipboard history against the X server's real clipboard: xclip and a helper of ours copy as
// other programs do, and the history's tick decides what it records.

#include "Watchers/ClipboardHistory.h"

#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "DragDrop/PasteboardImporter.h"
#include "Pondry/Watchers/WatcherDoubles.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pondry;
using namespace pondry::test;

namespace {

QString readText(const QUrl &url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ClipboardHistoryTest : public ::testing::Test
{
public: // the table of cases drives the fixture
    ClipboardHistoryTest()
        : model(dir.filePath(QStringLiteral("data")))
        , coordinator(model)
    {
        services.pasteboardImport = &import;
        services.coordinator = &coordinator;
        services.beep = [this] { ++beeps; };
        AppSettings settings = model.settings();
        settings.clipboardHistoryEnabled = true;
        settings.clipboardHistoryIgnoredApps = {QStringLiteral("KeePassXC")};
        model.setSettings(settings);
    }

    ~ClipboardHistoryTest() override
    {
        for (QProcess *helper : std::as_const(helpers)) {
            helper->closeWriteChannel();
            if (!helper->waitForFinished(5000))
                helper->kill();
            helper->waitForFinished(5000);
            delete helper;
        }
    }

    std::unique_ptr<ClipboardHistory> makeHistory()
    {
        ClipboardHistory::Environment environment;
        environment.frontmost = [this] { return frontmost; };
        return std::make_unique<ClipboardHistory>(model, services, environment);
    }

    // Waits until the clipboard has a new owner, so the next tick sees the change.
    template <class Copy>
    void copying(Copy &&copy)
    {
        QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        copy();
        ASSERT_TRUE(changed.count() > 0 || changed.wait(5000)) << "the clipboard did not change";
    }

    // Lets the history take in the changes reported so far, as the program's event loop would.
    static void settle(ClipboardHistory &history)
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !history.isRecording(); }, 10000));
    }

    void copyText(const QString &text, const QString &type = QStringLiteral("UTF8_STRING"))
    {
        copying([&] {
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                  QStringLiteral("-t"), type, QStringLiteral("-i")});
            ASSERT_TRUE(xclip.waitForStarted(5000));
            xclip.write(text.toUtf8());
            xclip.closeWriteChannel();
            ASSERT_TRUE(xclip.waitForFinished(5000));
        });
    }

    void copyFiles(const QStringList &paths)
    {
        QStringList lines;
        for (const QString &path : paths)
            lines.append(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
        copyText(lines.join(QStringLiteral("\r\n")), QStringLiteral("text/uri-list"));
    }

    // Text offered together with other formats, as password managers copy.
    void copyMarked(const QString &text, const QStringList &formats)
    {
        copying([&] {
            auto *helper = new QProcess;
            helpers.append(helper);
            QStringList arguments;
            for (const QString &format : formats)
                arguments << QStringLiteral("--format") << format;
            arguments << text;
            helper->start(QStringLiteral(COPY_HELPER), arguments);
            ASSERT_TRUE(helper->waitForReadyRead(10000)) << "the copy helper did not start";
        });
    }

    QString userFile(const QString &name)
    {
        const QString path = dir.filePath(QStringLiteral("user/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }

    void setLimit(qint64 limit)
    {
        AppSettings settings = model.settings();
        settings.clipboardHistoryLimit = limit;
        model.setSettings(settings);
    }

    QTemporaryDir dir;
    AppModel model;
    RecordingCoordinator coordinator;
    PasteboardImporter import;
    ShellServices services;
    QStringList frontmost{QStringLiteral("xterm"), QStringLiteral("XTerm")};
    QList<QProcess *> helpers;
    int beeps = 0;
};

TEST_F(ClipboardHistoryTest, RecordsOnlyCopiesMadeAfterItStartsAndKeepsThemInTheFile)
{
    copyText(QStringLiteral("before launch"));
    auto history = makeHistory();
    settle(*history);
    EXPECT_EQ(history->entryCount(), 0);

    copyText(QStringLiteral("first copy"));
    settle(*history);
    ASSERT_EQ(history->entryCount(), 1);
    const ClipboardHistory::Entry entry = history->entries().first();
    EXPECT_EQ(readText(entry.url), QStringLiteral("first copy"));
    EXPECT_EQ(entry.source, QStringLiteral("XTerm"));

    // Without a change nothing is recorded again.
    settle(*history);
    EXPECT_EQ(history->entryCount(), 1);

    history->flush();
    QFile file(model.folders().file(QStringLiteral("clipboard.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray stored = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.at(0)[QStringLiteral("id")].toString(), entry.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(stored.at(0)[QStringLiteral("url")].toString(), QString::fromUtf8(entry.url.toEncoded()));
    EXPECT_EQ(stored.at(0)[QStringLiteral("source")].toString(), QStringLiteral("XTerm"));
}

// Each case copies once in a state that must keep the copy out, then checks that the history
// takes up again with the next ordinary copy, and never with the skipped one.
TEST_F(ClipboardHistoryTest, CopiesItMustNotRecord)
{
    struct Case
    {
        const char *name;
        std::function<void(ClipboardHistoryTest &, ClipboardHistory &)> skippedCopy;
        std::function<void(ClipboardHistoryTest &, ClipboardHistory &)> restore;
    };
    const auto setEnabled = [](ClipboardHistoryTest &t, bool on) {
        AppSettings settings = t.model.settings();
        settings.clipboardHistoryEnabled = on;
        t.model.setSettings(settings);
    };
    const QList<Case> cases{
        {"switched off",
         [&](ClipboardHistoryTest &t, ClipboardHistory &) {
             setEnabled(t, false);
             t.copyText(QStringLiteral("skipped"));
         },
         [&](ClipboardHistoryTest &t, ClipboardHistory &) { setEnabled(t, true); }},
        {"paused",
         [](ClipboardHistoryTest &t, ClipboardHistory &h) {
             h.setPaused(true);
             t.copyText(QStringLiteral("skipped"));
         },
         [](ClipboardHistoryTest &, ClipboardHistory &h) { h.setPaused(false); }},
        {"password manager's secret hint",
         [](ClipboardHistoryTest &t, ClipboardHistory &) {
             t.copyMarked(QStringLiteral("skipped"), {QStringLiteral("x-kde-passwordManagerHint=secret")});
         },
         {}},
        {"concealed type",
         [](ClipboardHistoryTest &t, ClipboardHistory &) {
             t.copyMarked(QStringLiteral("skipped"), {QStringLiteral("org.nspasteboard.ConcealedType=")});
         },
         {}},
        {"transient type",
         [](ClipboardHistoryTest &t, ClipboardHistory &) {
             t.copyMarked(QStringLiteral("skipped"), {QStringLiteral("org.nspasteboard.TransientType=")});
         },
         {}},
        {"ignored program in front",
         [](ClipboardHistoryTest &t, ClipboardHistory &) {
             t.frontmost = {QStringLiteral("keepassxc"), QStringLiteral("KeePassXC")};
             t.copyText(QStringLiteral("skipped"));
         },
         [](ClipboardHistoryTest &t, ClipboardHistory &) {
             t.frontmost = {QStringLiteral("xterm"), QStringLiteral("XTerm")};
         }},
        {"Pondry's own copy",
         [](ClipboardHistoryTest &t, ClipboardHistory &) {
             t.copying([] {
                 auto *data = new QMimeData;
                 data->setText(QStringLiteral("skipped"));
                 QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
             });
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto history = makeHistory();
        history->clear();
        c.skippedCopy(*this, *history);
        settle(*history);
        EXPECT_EQ(history->entryCount(), 0);
        if (c.restore)
            c.restore(*this, *history);
        // What is still on the clipboard is not recorded later either.
        settle(*history);
        EXPECT_EQ(history->entryCount(), 0);
        copyText(QStringLiteral("recorded"));
        settle(*history);
        ASSERT_EQ(history->entryCount(), 1);
        EXPECT_EQ(readText(history->entries().first().url), QStringLiteral("recorded"));
    }
}

TEST_F(ClipboardHistoryTest, AMarkerThatIsNotSecretDoesNotKeepTheCopyOut)
{
    auto history = makeHistory();
    copyMarked(QStringLiteral("kept"), {QStringLiteral("x-kde-passwordManagerHint=public")});
    settle(*history);
    ASSERT_EQ(history->entryCount(), 1);
    EXPECT_EQ(readText(history->entries().first().url), QStringLiteral("kept"));
}

// The history hears of each change as the X server reports it, so copies in quick succession
// are each recorded, in the order they were made.
TEST_F(ClipboardHistoryTest, EveryCopyOfABurstIsRecordedInOrder)
{
    auto history = makeHistory();
    for (int i = 0; i < 20; ++i)
        copyText(QStringLiteral("burst %1").arg(i));
    settle(*history);
    ASSERT_EQ(history->entryCount(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(readText(history->entries().at(i).url), QStringLiteral("burst %1").arg(19 - i));
}

// A copy of more text than one paste may bring is left out; a large one below the limit is
// written whole.
TEST_F(ClipboardHistoryTest, TextBeyondThePasteLimitIsLeftOutAndLargeTextBelowItIsKept)
{
    auto history = makeHistory();
    copyText(QString(PasteboardImportInterface::maxTextBytes + 1, QLatin1Char('x')));
    settle(*history);
    EXPECT_EQ(history->entryCount(), 0);
    const QString large(8 * 1024 * 1024, QLatin1Char('y'));
    copyText(large);
    settle(*history);
    ASSERT_EQ(history->entryCount(), 1);
    EXPECT_EQ(QFileInfo(history->entries().first().url.toLocalFile()).size(), large.size());
}

TEST_F(ClipboardHistoryTest, SameFileTwiceIsOneEntrySameTextTwiceIsTwoAndFilesGoInReverse)
{
    auto history = makeHistory();
    const QString a = userFile(QStringLiteral("a.txt"));
    copyFiles({a});
    settle(*history);
    copyFiles({a});
    settle(*history);
    EXPECT_EQ(history->entryCount(), 1);

    copyText(QStringLiteral("same"));
    settle(*history);
    copyText(QStringLiteral("same"));
    settle(*history);
    ASSERT_EQ(history->entryCount(), 3);
    EXPECT_NE(history->entries().at(0).url, history->entries().at(1).url);

    history->clear();
    const QStringList three{userFile(QStringLiteral("1.txt")), userFile(QStringLiteral("2.txt")),
                            userFile(QStringLiteral("3.txt"))};
    copyFiles(three);
    settle(*history);
    ASSERT_EQ(history->entryCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(history->entries().at(i).url.toLocalFile(), three.at(2 - i));
}

TEST_F(ClipboardHistoryTest, TheLimitDropsTheOldestAndDeletesOnlyFilesItWroteThatNothingUses)
{
    setLimit(10);
    auto history = makeHistory();
    const QString userCopy = userFile(QStringLiteral("mine.txt"));
    copyFiles({userCopy});
    settle(*history);
    copyText(QStringLiteral("on a shelf"));
    settle(*history);
    const QUrl onShelf = history->entries().first().url;
    coordinator.newShelf({ShelfItem::make(onShelf)}, std::nullopt);
    copyText(QStringLiteral("unused"));
    settle(*history);
    const QUrl unused = history->entries().first().url;
    for (int i = 0; i < 7; ++i) {
        copyText(QStringLiteral("filler %1").arg(i));
        settle(*history);
    }
    ASSERT_EQ(history->entryCount(), 10);

    // Lowering the limit waits for the next copy.
    setLimit(-5); // hand-edited: taken as the pane's lowest, 10
    EXPECT_EQ(history->entryCount(), 10);
    for (int i = 0; i < 3; ++i) {
        copyText(QStringLiteral("newer %1").arg(i));
        settle(*history);
    }
    EXPECT_EQ(history->entryCount(), 10);
    EXPECT_EQ(readText(history->entries().first().url), QStringLiteral("newer 2"));
    EXPECT_TRUE(QFileInfo::exists(userCopy)) << "a file the user copied is never deleted";
    EXPECT_TRUE(QFileInfo::exists(onShelf.toLocalFile())) << "a file a shelf holds stays";
    EXPECT_FALSE(QFileInfo::exists(unused.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(unused.toLocalFile()).absolutePath()))
        << "the file's own folder goes with it";
}

// Copied file URLs come in many spellings of one path; whichever the copy used, the file stays
// the user's: neither clearing nor the limit deletes it. Entries stored by earlier versions that
// claim such files as written are refused at the deletion itself.
TEST_F(ClipboardHistoryTest, ClearingAndTrimmingNeverDeleteFilesTheUserCopied)
{
    const QString root = dir.filePath(QStringLiteral("user"));
    const QStringList spelled{
        QStringLiteral("file://localhost%1/victim1.txt"),
        QStringLiteral("file://%1/./victim2.txt"),
        QStringLiteral("file://%1//victim3.txt"),
        QStringLiteral("file://%1/victim4.txt"),
    };
    QStringList victims;
    for (int i = 1; i <= 5; ++i)
        victims.append(userFile(QStringLiteral("victim%1.txt").arg(i)));
    // A link inside a content folder that leads out of the data folder.
    const QString textFiles = model.folders().folder(AppFolders::Kind::textFiles);
    ASSERT_TRUE(QFile::link(root, textFiles + QStringLiteral("/Out")));
    const QString throughLink = textFiles + QStringLiteral("/Out/victim5.txt");
    {
        // As an earlier version stored them: the user's files marked as written.
        QJsonArray stored;
        for (const QString &path : {throughLink, victims.at(0)}) {
            stored.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                      {QStringLiteral("url"), QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded())},
                                      {QStringLiteral("date"), QStringLiteral("2026-01-01T00:00:00Z")},
                                      {QStringLiteral("written"), true}});
        }
        QFile file(model.folders().file(QStringLiteral("clipboard.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(stored).toJson());
    }

    for (bool trim : {false, true}) {
        SCOPED_TRACE(trim ? "trimmed" : "cleared");
        setLimit(10);
        auto history = makeHistory();
        for (const QString &url : spelled) {
            copyText(url.arg(root), QStringLiteral("text/uri-list"));
            settle(*history);
        }
        copyText(QStringLiteral("file://") + throughLink, QStringLiteral("text/uri-list"));
        settle(*history);
        ASSERT_GE(history->entryCount(), 5);
        if (trim) {
            for (int i = 0; i < 10; ++i) {
                copyText(QStringLiteral("filler %1").arg(i));
                settle(*history);
            }
        } else {
            history->clear();
        }
        for (const QString &victim : victims)
            EXPECT_TRUE(QFileInfo::exists(victim)) << qPrintable(victim);
        EXPECT_TRUE(QFileInfo::exists(throughLink));
    }
}

TEST_F(ClipboardHistoryTest, ClearingKeepsFilesThatARecentShelfStillHolds)
{
    auto history = makeHistory();
    copyText(QStringLiteral("on a closed shelf"));
    settle(*history);
    const QUrl kept = history->entries().first().url;
    const QUuid shelf = coordinator.newShelf({ShelfItem::make(kept)}, std::nullopt);
    ShelfLibrary library = model.library();
    library.close(shelf, false, QDateTime::currentDateTimeUtc());
    model.setLibrary(library);
    ASSERT_EQ(model.library().recent.size(), 1);
    copyText(QStringLiteral("gone"));
    settle(*history);
    const QUrl gone = history->entries().first().url;

    history->clear();
    EXPECT_EQ(history->entryCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(kept.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(gone.toLocalFile()));
    history->flush();
    QFile file(model.folders().file(QStringLiteral("clipboard.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), 0);
}

TEST_F(ClipboardHistoryTest, TheHistoryShelfHoldsEveryEntryNewestFirstUnderItsName)
{
    auto history = makeHistory();
    history->showHistoryShelf();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(model.library().open.isEmpty());

    AppSettings settings = model.settings();
    settings.defaultSort = ShelfSort::nameAscending;
    model.setSettings(settings);
    copyText(QStringLiteral("older"));
    settle(*history);
    copyText(QStringLiteral("newer"));
    settle(*history);
    // A file deleted while the program runs still goes onto the shelf.
    QFile::remove(history->entries().last().url.toLocalFile());
    history->showHistoryShelf();
    ASSERT_EQ(model.library().open.size(), 1);
    const Shelf &shelf = model.library().open.first();
    EXPECT_EQ(shelf.customName, QStringLiteral("Clipboard History"));
    EXPECT_EQ(shelf.sort, ShelfSort::dateAdded);
    ASSERT_EQ(shelf.items.size(), 2);
    EXPECT_EQ(shelf.items.at(0).url, history->entries().at(0).url);
    EXPECT_EQ(shelf.items.at(0).addedAt, history->entries().at(0).date);
}

// A shelf holds a file once: a file copied again later moves to the front of the history, so
// that the history shelf holds one item per entry.
TEST_F(ClipboardHistoryTest, AFileCopiedAgainLaterMovesToTheFrontAndTheShelfHoldsEveryEntry)
{
    auto history = makeHistory();
    const QString a = userFile(QStringLiteral("a.txt"));
    copyFiles({a});
    settle(*history);
    copyText(QStringLiteral("in between"));
    settle(*history);
    copyFiles({a});
    settle(*history);
    ASSERT_EQ(history->entryCount(), 2);
    EXPECT_EQ(history->entries().first().url.toLocalFile(), a);
    EXPECT_TRUE(QFileInfo::exists(a));
    history->showHistoryShelf();
    ASSERT_EQ(model.library().open.size(), 1);
    EXPECT_EQ(model.library().open.first().items.size(), history->entryCount());
}

TEST_F(ClipboardHistoryTest, EntriesWhoseFileWentWhileNotRunningAreDroppedAtTheNextStart)
{
    QUrl gone;
    {
        auto history = makeHistory();
        copyText(QStringLiteral("kept"));
        settle(*history);
        copyText(QStringLiteral("gone"));
        settle(*history);
        gone = history->entries().first().url;
    } // flushed when it goes, as at quit
    QFile::remove(gone.toLocalFile());
    auto history = makeHistory();
    ASSERT_EQ(history->entryCount(), 1);
    EXPECT_EQ(readText(history->entries().first().url), QStringLiteral("kept"));
}

} // namespace
