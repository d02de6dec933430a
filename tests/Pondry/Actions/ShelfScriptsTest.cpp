/*
 * Runs real script files against a shelf and checks what comes back: files added to the shelf, or
 * a notice when a script makes none. A run goes on after the call that starts it, so each test
 * then spins the event loop in waitForRun until the result shows. While the shelf window is open,
 * output batches are read from window.added; once its view model is gone, they are read from the
 * shelf itself.
 */
#include "Pondry/Actions/ActionsTestFixture.h"

#include "Actions/ActionMenu.h"
#include "Actions/ShelfScripts.h"
#include "actions/ScriptsFolder.h"

#include <QStandardPaths>

using namespace pondry;
using namespace pondry::test;

namespace {

class ShelfScriptsTest : public ActionsTest
{
protected:
    // The returned script holds only the file's URL. The QFile closes as the function returns, so
    // the text is on disk before a caller can start the run.
    CustomScript writeScript(const QString &name, const QByteArray &text)
    {
        QDir().mkpath(ScriptsFolder::path());
        const QString path = ScriptsFolder::path() + u'/' + name;
        QFile file(path);
        // Not ASSERT_TRUE, which needs a function returning void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return CustomScript{QUrl::fromLocalFile(path)};
    }
    // Waits for the run: the script's process ends on a worker, its result arrives on the GUI thread.
    void waitForRun(const std::function<bool()> &done)
    {
        // Returns as soon as done() holds. After 20 seconds it records a failure but the test goes
        // on, so callers check sizes before they index.
        EXPECT_TRUE(QTest::qWaitFor(done, 20000));
    }
    static QStringList names(const QList<ShelfItem> &items)
    {
        QStringList list;
        for (const ShelfItem &item : items)
            list.append(item.fileName());
        return list;
    }
};

TEST_F(ShelfScriptsTest, TheExampleScriptPutsCopiesOfTheSelectedFilesOnTheShelf)
{
    ScriptsFolder::installExampleIfNeeded();
    const ShelfItem a = fileItem(QStringLiteral("a.txt"), "A");
    // The space in the name shows that a path reaches the script as one argument.
    const ShelfItem b = fileItem(QStringLiteral("b b.txt"), "B");
    // Left unselected: a "Copy of c.txt" in the output would mean the run ignored the selection.
    const ShelfItem c = fileItem(QStringLiteral("c.txt"));
    openInWindow({a, b, c});
    vm->setSelection({a.id, b.id});

    ActionMenu menu(*vm, vm->actionTargets());
    const std::unique_ptr<QMenu> built(menu.makeMenu());
    QMenu *scripts = nullptr;
    for (QAction *entry : built->actions()) {
        if (entry->text() == QStringLiteral("More Actions")) {
            for (QAction *inner : entry->menu()->actions()) {
                if (inner->text() == QStringLiteral("Your Scripts"))
                    scripts = inner->menu();
            }
        }
    }
    ASSERT_NE(scripts, nullptr);
    ASSERT_EQ(scripts->actions().value(0)->text(), QStringLiteral("Duplicate Files"));
    scripts->actions().value(0)->trigger();
    // Checked before the event loop runs again, so the notice has to be set by the trigger itself.
    EXPECT_EQ(notice(), QStringLiteral("Running Duplicate Files…"));
    waitForRun([&] { return !window.added.isEmpty(); });
    ASSERT_EQ(window.added.size(), 1);
    QStringList made = names(window.added[0]);
    // The order in which the copies arrive is not part of the check.
    made.sort();
    EXPECT_EQ(made, (QStringList{QStringLiteral("Copy of a.txt"), QStringLiteral("Copy of b b.txt")}));
    // "Running…" once stayed after the output was on the shelf.
    EXPECT_EQ(vm->notification(), std::nullopt);
    const QString outputRoot = model->folders().folder(AppFolders::Kind::actionsOutput);
    for (const ShelfItem &item : window.added[0]) {
        EXPECT_TRUE(item.url.toLocalFile().startsWith(outputRoot));
        EXPECT_TRUE(item.fileExists());
    }
}

TEST_F(ShelfScriptsTest, ScriptsInEachLanguageBringTheirFilesBackOrSayTheyFinishedOrFailed)
{
    struct Case
    {
        const char *interpreter;
        QString file;
        QByteArray text;
        QStringList made;
        QString notice; // when it makes nothing
    };
    // Upper.py and Quiet.pl have no #! line, so they also cover choosing an interpreter without
    // one. Upper.py turns the argument a.txt into A.TXT; Broken.sh shows that the exit code and
    // the error output both end up in the notice.
    const Case cases[] = {
        {"sh", QStringLiteral("Count.sh"), "#!/bin/sh\necho \"$#\" > \"$PONDRY_OUTPUT_DIR/count.txt\"\n",
         {QStringLiteral("count.txt")}, {}},
        {"python3", QStringLiteral("Upper.py"),
         "import os, sys\nfor f in sys.argv[1:]:\n    open(os.path.join(os.environ['PONDRY_OUTPUT_DIR'], os.path.basename(f).upper()), 'w').write('x')\n",
         {QStringLiteral("A.TXT")}, {}},
        {"perl", QStringLiteral("Quiet.pl"), "print \"nothing to write\\n\";\n", {}, QStringLiteral("Quiet finished.")},
        {"sh", QStringLiteral("Broken.sh"), "#!/bin/sh\nprintf 'no such thing' >&2\nexit 3\n", {},
         QStringLiteral("The script failed (exit 3). no such thing")},
    };
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    openInWindow({a});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        if (QStandardPaths::findExecutable(QString::fromLatin1(c.interpreter)).isEmpty()) {
            // A missing interpreter fails the test instead of skipping the case, and the remaining
            // cases still run.
            ADD_FAILURE() << c.interpreter << " is not installed";
            continue;
        }
        // Otherwise the batch of the case before would satisfy the wait at once.
        window.added.clear();
        advance(4s);
        ShelfScripts::run(writeScript(c.file, c.text), {a}, *vm);
        if (!c.made.isEmpty()) {
            waitForRun([&] { return !window.added.isEmpty(); });
            ASSERT_EQ(window.added.size(), 1);
            EXPECT_EQ(names(window.added[0]), c.made);
        } else {
            waitForRun([&] { return notice() == c.notice; });
            EXPECT_TRUE(window.added.isEmpty());
        }
    }
}

TEST_F(ShelfScriptsTest, OutputOfARunWhoseWindowClosedStillReachesTheShelf)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    openInWindow({a});
    ShelfScripts::run(writeScript(QStringLiteral("One.sh"), "#!/bin/sh\ntouch \"$PONDRY_OUTPUT_DIR/one\"\n"), {a}, *vm);
    // No events are processed between the start and this reset, so the result can only arrive
    // after the view model is gone.
    vm.reset();
    // The shelf starts with one item, so two means the output has joined it.
    waitForRun([&] { return shelf()->items.size() == 2; });
    EXPECT_EQ(shelf()->items.value(1).fileName(), QStringLiteral("one"));
}

} // namespace
