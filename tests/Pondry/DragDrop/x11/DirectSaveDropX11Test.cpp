#include "DragDrop/DirectSaveReceiver.h"
#include "DragDrop/GroupDropTarget.h"
#include "DragDrop/PasteboardImporter.h"
#include "DragDrop/PromiseBatch.h"
#include "Triggers/NotchDropView.h"
#include "Triggers/NotchTarget.h"
#include "platform/GlobalButtonMonitor.h"
#include "platform/ScreenProvider.h"
#include "DragDrop/ShelfDropTarget.h"

#include "Common/DiagnosticLog.h"
#include "Common/ShellServices.h"
#include "model/QuickActionGrid.h"
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDirIterator>
#include <QDropEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>

namespace pondry::test {
namespace {

const QString nothingMessage = QStringLiteral("The source app didn't provide the files. Try the drop again.");
// What the helper writes when it saves, and what it offers as the file's bytes.
const QByteArray savedContents = "saved by the source\n";
const QByteArray offeredBytes = "bytes offered by the source\n";

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A shelf's drop view in a window of its own: drags go to the shelf's drop target.
class DropWindow final : public QWidget
{
public:
    explicit DropWindow(ShelfDropHandler &drops)
        : m_drops(drops)
    {
        setWindowTitle(QStringLiteral("shelf"));
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { m_drops.dragEnter(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { m_drops.dragMove(event); }
    void dragLeaveEvent(QDragLeaveEvent *) override { m_drops.dragLeave(); }
    void dropEvent(QDropEvent *event) override { m_drops.drop(event); }

private:
    ShelfDropHandler &m_drops;
};

class DirectSaveDropX11Test : public ShelfViewModelTest
{
protected:
    std::unique_ptr<ShelfDropTarget> target;
    std::unique_ptr<DropWindow> window;
    QProcess helper;
    QByteArray output;
    // Runs once, inside the drop, when the helper reports that it was asked to save.
    std::function<void()> onSaveAsked;
    // Whether the target watches the pointer's buttons, as the program's does.
    bool watchButtons = false;

    void SetUp() override
    {
        editSettings([](AppSettings &s) {
            s.fileLogging = true;
            s.groupDrops = false;
        });
        open({});
        ShelfDropTarget::Environment env;
        env.scheduler = clock;
        env.size = [this] { return QSizeF(window->size()); };
        env.promises = &DirectSaveReceiver::promisesOf;
        if (watchButtons)
            env.buttonsHeld = [] { return GlobalButtonMonitor::buttonsHeld().value_or(true); };
        target = std::make_unique<ShelfDropTarget>(*vm, env);
        window = std::make_unique<DropWindow>(*target);
        window->setGeometry(800, 200, 300, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 15000));
        QObject::connect(&helper, &QProcess::readyReadStandardOutput, [this] {
            output += helper.readAllStandardOutput();
            if (onSaveAsked && output.contains("save asked"))
                std::exchange(onSaveAsked, nullptr)();
        });
    }
    void TearDown() override
    {
        helper.kill();
        helper.waitForFinished(5000);
        window.reset();
        target.reset();
    }

    // The helper starts dragging its file from its own window and brings it to `at` (on the
    // screen), until `reached` says the drag is over the target; the button stays down.
    void dragFromHelper(const QString &mode, const QString &name, QPoint at, const std::function<bool()> &reached)
    {
        helper.start(QStringLiteral(PONDRY_DRAG_HELPER), {QStringLiteral("--xds"), mode, name});
        ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("ready"); }, 10000));
        xdotool({"search", "--sync", "--onlyvisible", "--name", "xds-helper"});
        // A button or modifier an earlier program left down would make this press no press at all.
        xdotool({"mouseup", "1", "keyup", "Shift_L", "Control_L", "Alt_L", "Super_L"});
        xdotool({"mousemove", "350", "350", "mousedown", "1"});
        for (int i = 0; i < 4; ++i)
            xdotool({"mousemove_relative", "--", "20", "0"});
        xdotool({"mousemove", QString::number(at.x() - 10), QString::number(at.y() - 10)});
        xdotool({"mousemove_relative", "--", "5", "5"});
        // The target hears of the drag only as the pointer moves: on a loaded machine the window
        // may be mapped again after the first motion, so keep nudging the pointer until it has.
        bool arrived = QTest::qWaitFor(reached, 1000);
        for (int i = 0; !arrived && i < 8; ++i) {
            xdotool({"mousemove_relative", "--", i % 2 ? "1" : "-1", "0"});
            arrived = QTest::qWaitFor(reached, 500);
        }
        ASSERT_TRUE(arrived) << "the drag never reached the target";
    }

    // The helper drags its file from its own window onto the shelf's and lets go at `at` (on
    // the screen), once `reached` says the drag is over the target.
    void dropFromHelper(const QString &mode, const QString &name, QPoint at = QPoint(940, 340),
                        std::function<bool()> reached = nullptr)
    {
        if (!reached)
            reached = [this] { return vm->isDropTargeted(); };
        dragFromHelper(mode, name, at, reached);
        if (HasFatalFailure())
            return;
        xdotool({"mousemove_relative", "--", "5", "5"});
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return dropEnded(); }, 15000)) << "the drop came to no end";
    }

    virtual bool dropEnded() const
    {
        return !host.added.isEmpty() || vm->notification().has_value() || !actions.performed.isEmpty();
    }

    QString promisesFolder() const { return model->folders().folder(AppFolders::Kind::promises); }
    // The URI the helper was asked to save to.
    QUrl askedUri() const
    {
        const qsizetype at = output.indexOf("save asked: ");
        if (at < 0)
            return {};
        const qsizetype end = output.indexOf('\n', at);
        return QUrl::fromEncoded(output.mid(at + 12, end - at - 12).trimmed());
    }
    QString logText() const
    {
        DiagnosticLog::waitForPendingWrites();
        return QString::fromUtf8(contents(DiagnosticLog::logFilePath()));
    }
};

TEST_F(DirectSaveDropX11Test, TheSourceSavesIntoTheDropsOwnPromisesFolderAndTheFileBecomesOneItem)
{
    dropFromHelper(QStringLiteral("save"), QStringLiteral("Quarterly report.txt"));
    ASSERT_EQ(host.added.size(), 1);
    ASSERT_EQ(host.added.constFirst().size(), 1);
    const ShelfItem item = host.added.constFirst().constFirst();
    EXPECT_EQ(item.origin, ShelfItem::Origin::promise);
    const QString path = item.url.toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Quarterly report.txt"));
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), promisesFolder());
    EXPECT_EQ(contents(path), savedContents);
    // The source was given the full URI of that file, with this machine's name.
    EXPECT_EQ(askedUri().path(), path);
    EXPECT_FALSE(askedUri().host().isEmpty());
    EXPECT_FALSE(output.contains("bytes asked")) << "the bytes are only the fallback";
    EXPECT_FALSE(vm->notification().has_value());
    EXPECT_TRUE(logText().contains(QStringLiteral("promised drop: 1 received, 0 failed")));
}

TEST_F(DirectSaveDropX11Test, ASourceThatCannotSaveHandsOverTheBytesWhichAreWrittenThere)
{
    dropFromHelper(QStringLiteral("fail"), QStringLiteral("drawing.svg"));
    ASSERT_EQ(host.added.size(), 1);
    const ShelfItem item = host.added.constFirst().value(0);
    EXPECT_EQ(item.origin, ShelfItem::Origin::promise);
    EXPECT_EQ(QFileInfo(item.url.toLocalFile()).fileName(), QStringLiteral("drawing.svg"));
    EXPECT_EQ(contents(item.url.toLocalFile()), offeredBytes);
    EXPECT_EQ(askedUri().path(), item.url.toLocalFile());
    EXPECT_TRUE(output.contains("bytes asked"));
}

// The silent source proves the drop's wait handles events: the time limit is let run out from
// the helper's output, which arrives while the drop is still open.
TEST_F(DirectSaveDropX11Test, AnErrorOrASilentSourceEndsTheDropWithTheMessageAndTheFailureCounted)
{
    for (const char *mode : {"error", "silent"}) {
        SCOPED_TRACE(mode);
        if (QLatin1String(mode) == QLatin1String("silent"))
            onSaveAsked = [this] { clock->advance(PromiseBatch::timeLimit); };
        dropFromHelper(QString::fromLatin1(mode), QStringLiteral("never.txt"));
        EXPECT_TRUE(host.added.isEmpty());
        EXPECT_EQ(vm->notification(), nothingMessage);
        EXPECT_TRUE(output.contains("save asked"));
        EXPECT_TRUE(logText().contains(QStringLiteral("promised drop: 0 received, 1 failed")));

        helper.kill();
        helper.waitForFinished(5000);
        output.clear();
        vm->dismissNotification();
        QFile::remove(DiagnosticLog::logFilePath());
    }
}

// A source that dies in the middle of its drag never says the drag left: the open quick-action
// grid stayed open, the shelf kept at the grid's size. Once the button is up, the drag is over.
class DyingSourceX11Test : public DirectSaveDropX11Test
{
protected:
    void SetUp() override
    {
        watchButtons = true;
        DirectSaveDropX11Test::SetUp();
    }
};

TEST_F(DyingSourceX11Test, TheGridClosesOnceTheButtonOfADeadSourcesDragIsUp)
{
    dragFromHelper(QStringLiteral("silent"), QStringLiteral("a.txt"), QPoint(940, 340),
                   [this] { return vm->isDropTargeted(); });
    ASSERT_FALSE(HasFatalFailure());
    // The grid opened, as resting on the trigger does.
    vm->setDragActions(true);

    // The button still held: a drag that rests stays.
    advance(ShelfDropTarget::dragCheck * 4);
    EXPECT_TRUE(vm->dragActions());

    helper.kill();
    helper.waitForFinished(5000);
    xdotool({"mouseup", "1"});
    QTest::qWait(200);
    EXPECT_TRUE(vm->isDropTargeted()) << "X told the shelf that the drag left: this path is not the fault";
    advance(ShelfDropTarget::dragCheck);
    advance(ShelfDropTarget::dragCheck);
    EXPECT_FALSE(vm->dragActions());
    EXPECT_FALSE(vm->isDropTargeted());
}

TEST_F(DirectSaveDropX11Test, AHostileProposedNameStaysInsideTheDropsFolder)
{
    dropFromHelper(QStringLiteral("save"), QStringLiteral("../../escaped.txt"));
    ASSERT_EQ(host.added.size(), 1);
    const QString path = host.added.constFirst().value(0).url.toLocalFile();
    const QString dropFolder = QFileInfo(path).absolutePath();
    EXPECT_EQ(QFileInfo(dropFolder).absolutePath(), promisesFolder());
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("_.-..-escaped.txt"));
    EXPECT_EQ(contents(path), savedContents);
    EXPECT_EQ(QDir::cleanPath(askedUri().path()), path);
    EXPECT_FALSE(QFileInfo::exists(QDir(dropFolder).filePath(QStringLiteral("../../escaped.txt"))));
}

// A group's cell in a window of its own: drags over it go to the group's drop target, as the
// shelf's entry view hands them on.
class GroupWindow final : public QWidget
{
public:
    GroupWindow(GroupDropHandler &drops, ItemGroup group)
        : m_drops(drops)
        , m_group(std::move(group))
    {
        setWindowTitle(QStringLiteral("group"));
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { m_drops.dragEnter(event); }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { m_drops.dragLeave(); }
    void dropEvent(QDropEvent *event) override { m_drops.drop(m_group, event); }

private:
    GroupDropHandler &m_drops;
    ItemGroup m_group;
};

// Design coordinates whose flip puts the notch zone below at (800, 200) on Qt's axis.
class NotchScreens final : public ScreenProvider
{
public:
    QList<ScreenInfo> screens() const override { return {}; }
    QPointF pointer() const override { return {}; }
    double flipBase() const override { return 1080; }
};

// Drops that do not land on the shelf's body take promised files too: onto a group, which gets
// the file as a member; onto a quick-action cell, whose action gets it and the shelf not; onto
// the notch zone, which opens a new shelf with it below the zone.
class PromisedDropTargetsX11Test : public DirectSaveDropX11Test
{
protected:
    PasteboardImporter realImport;
    const ItemGroup group{QUuid::createUuid(), QStringLiteral("Pair"), {}};
    std::unique_ptr<GroupDropTarget> groupTarget;
    std::unique_ptr<GroupWindow> groupWindow;
    bool overGroup = false;
    NotchScreens notchScreens;
    std::unique_ptr<NotchTarget> notch;
    struct Opened
    {
        QList<ShelfItem> items;
        QPoint at;
    };
    QList<Opened> opened;

    enum class Target { group, quickAction, notch };
    static const char *nameOf(Target kind)
    {
        return kind == Target::group ? "group" : kind == Target::quickAction ? "quick action" : "notch";
    }

    void SetUp() override
    {
        DirectSaveDropX11Test::SetUp();
        ShellServices::shared().pasteboardImport = &realImport;
        editSettings([](AppSettings &s) {
            s.quickActions = {QStringLiteral("copy")};
            s.quickActionsEnabled = true;
            s.quickActionsKeepShelfOpen = true;
            s.notchDrop = true;
        });
        NotchTarget::Environment env;
        env.model = model.get();
        env.screenProvider = &notchScreens;
        env.scheduler = clock;
        env.compositing = false; // Xvfb has no compositor
        // A screen 880 points high whose 292-point notch spans x 840 to 1060.
        env.screens = [] {
            NotchTarget::ScreenInsets screen;
            screen.frame = QRectF(0, 0, 1600, 880);
            screen.topInset = 292;
            screen.topLeftArea = QRectF(0, 588, 840, 292);
            screen.topRightArea = QRectF(1060, 588, 540, 292);
            return QList<NotchTarget::ScreenInsets>{screen};
        };
        env.openShelf = [this](const QList<ShelfItem> &items, const QPoint &at) { opened.append({items, at}); };
        notch = std::make_unique<NotchTarget>(env);
    }
    void TearDown() override
    {
        notch.reset();
        groupWindow.reset();
        groupTarget.reset();
        DirectSaveDropX11Test::TearDown();
    }
    bool dropEnded() const override
    {
        return DirectSaveDropX11Test::dropEnded() || !opened.isEmpty()
            || (notch->panel() && !notch->panel()->isVisible());
    }

    // Makes the target ready, alone at (800, 200) on the screen, and drops the helper's file onto it.
    void dropOnto(Target kind, const QString &mode, const QString &name)
    {
        window->hide();
        if (groupWindow)
            groupWindow->hide();
        switch (kind) {
        case Target::group: {
            GroupDropHandler::Callbacks callbacks;
            callbacks.targeted = [this](bool over) { overGroup = overGroup || over; };
            groupTarget = std::make_unique<GroupDropTarget>(*vm, clock, callbacks);
            groupWindow = std::make_unique<GroupWindow>(*groupTarget, group);
            groupWindow->setGeometry(800, 200, 300, 300);
            groupWindow->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(groupWindow.get(), 15000));
            dropFromHelper(mode, name, QPoint(940, 340), [this] { return overGroup; });
            return;
        }
        case Target::quickAction: {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 15000));
            // The grid is open: the pointer picks the only action's cell.
            vm->setDragActions(true);
            const CodableRect cell = QuickActionGrid(QSizeF(window->size()), 1).cells.value(0);
            const QPoint centre(int(cell.x + cell.width / 2), int(cell.y + cell.height / 2));
            dropFromHelper(mode, name, window->mapToGlobal(centre),
                           [this] { return vm->dragActionHover() == QuickActionGrid::Hit::action(0); });
            return;
        }
        case Target::notch:
            // The drag monitor recognised the drag: the zone shows.
            notch->update(true);
            ASSERT_TRUE(notch->panel());
            EXPECT_EQ(notch->panel()->geometry(), QRect(800, 200, 300, 300));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(notch->panel(), 15000));
            dropFromHelper(mode, name, QPoint(940, 340), [this] { return notch->view()->dragOver(); });
            return;
        }
    }

    // Every file under the "Promises" folder.
    QStringList promisedFiles() const
    {
        QStringList files;
        QDirIterator it(promisesFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }
    void nextDrop()
    {
        helper.kill();
        helper.waitForFinished(5000);
        output.clear();
        host.added.clear();
        actions.performed.clear();
        opened.clear();
        vm->dismissNotification();
        QFile::remove(DiagnosticLog::logFilePath());
    }
};

TEST_F(PromisedDropTargetsX11Test, TheSavedFileReachesTheGroupTheQuickActionOrANewShelf)
{
    for (const Target kind : {Target::group, Target::quickAction, Target::notch}) {
        SCOPED_TRACE(nameOf(kind));
        dropOnto(kind, QStringLiteral("save"), QStringLiteral("Quarterly report.txt"));

        QList<ShelfItem> arrived;
        if (kind == Target::group) {
            ASSERT_EQ(host.added.size(), 1);
            arrived = host.added.constFirst();
            ASSERT_EQ(arrived.size(), 1);
            EXPECT_EQ(arrived[0].groupID, group.id);
            EXPECT_EQ(arrived[0].groupName, group.name);
        } else if (kind == Target::quickAction) {
            EXPECT_TRUE(host.added.isEmpty()) << "a quick action's content never joins the shelf";
            ASSERT_EQ(actions.performed.size(), 1);
            EXPECT_EQ(actions.performed[0].action, ActionID::copy);
            arrived = actions.performed[0].items;
        } else {
            EXPECT_TRUE(host.added.isEmpty());
            ASSERT_EQ(opened.size(), 1);
            arrived = opened[0].items;
            // Centred 130 points below the zone's bottom edge.
            EXPECT_EQ(opened[0].at, QPoint(950, 630));
            EXPECT_FALSE(notch->panel()->isVisible());
        }
        ASSERT_EQ(arrived.size(), 1);
        EXPECT_EQ(arrived[0].origin, ShelfItem::Origin::promise);
        const QString path = arrived[0].url.toLocalFile();
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Quarterly report.txt"));
        EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), promisesFolder());
        EXPECT_EQ(contents(path), savedContents);
        EXPECT_FALSE(vm->notification().has_value());
        EXPECT_TRUE(logText().contains(QStringLiteral("promised drop: 1 received, 0 failed")));
        // Qt answers drops with copy, move or link only: the source hears "copied".
        EXPECT_TRUE(QTest::qWaitFor([&] { return output.contains("drag ended: 1"); }, 5000));
        nextDrop();
    }
}

// The notch has no shelf to say so on: nothing opens there.
TEST_F(PromisedDropTargetsX11Test, AFailingSourceGivesTheMessageAndLeavesNothingBehind)
{
    for (const Target kind : {Target::group, Target::quickAction, Target::notch}) {
        SCOPED_TRACE(nameOf(kind));
        dropOnto(kind, QStringLiteral("error"), QStringLiteral("never.txt"));
        if (kind == Target::notch)
            EXPECT_TRUE(opened.isEmpty());
        else
            EXPECT_EQ(vm->notification(), nothingMessage);
        EXPECT_TRUE(host.added.isEmpty());
        EXPECT_TRUE(actions.performed.isEmpty());
        EXPECT_TRUE(shelf()->items.isEmpty());
        EXPECT_EQ(promisedFiles(), QStringList());
        EXPECT_TRUE(logText().contains(QStringLiteral("promised drop: 0 received, 1 failed")));
        nextDrop();
    }
}

} // namespace
} // namespace pondry::test
