/*
 * Runs user scripts end to end: listing them, choosing an interpreter, starting them with files as
 * arguments, and collecting what they print and create. The Scripts fixture lays out a temporary
 * folder with sources under "scripts/" and "out" as the output folder, and its tests hand both to
 * run(). That call gives a future, so result() blocks until the script ends and yields either a
 * Result or a Failure, which has to be tested before it is read. The later fixture points the data
 * folder at a temporary place and follows the scripts folder from its first installation to its
 * menu. Environment variables and the userEnvironment hook are shared by the whole process, so
 * tests that change them keep the change to a narrow scope.
 */
#include "actions/CustomScript.h"
#include "actions/ProcessRunner.h"
#include "actions/ScriptsFolder.h"
#include "support/PrivateMounts.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pondry;
using pondry::test::ScopedEnv;

namespace {

// Googletest builds a new fixture object for each test, so each one starts with its own empty
// folder, and QTemporaryDir deletes it afterwards.
class Scripts : public ::testing::Test
{
protected:
    // Makes the parent folders first, so a relative name may contain subfolders. The file is
    // closed when `f` goes out of scope, so its bytes are on disk before the caller uses the path.
    // EXPECT is used because ASSERT needs a function that returns void.
    QString write(const QString &relative, const QByteArray &bytes)
    {
        const QString full = dir.filePath(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return full;
    }
    // The file gets no execute permission and needs no "#!" line: the interpreter is chosen from
    // the extension in `name` and is given the script's path to read.
    CustomScript script(const QString &name, const QByteArray &body)
    {
        return CustomScript{QUrl::fromLocalFile(write(QStringLiteral("scripts/") + name, body))};
    }
    // Only a path; nothing is created here. Most tests pass it to run() before the folder exists,
    // so they also depend on run() making it.
    QString output() const { return dir.filePath(QStringLiteral("out")); }

    QTemporaryDir dir;
};

QStringList names(const QList<CustomScript> &scripts)
{
    QStringList out;
    for (const auto &s : scripts)
        out.append(QFileInfo(s.path()).fileName());
    return out;
}

} // namespace

// Natural order ignores case and compares digits by value: "A9.rb" comes before "A10.rb", where a
// plain comparison would put "A10.rb" first because '1' sorts before '9'. "Tool.SH" stays in, so
// the extension is matched without regard to case, while hidden files, workflows, AppleScript
// files and unknown or absent extensions drop out.
TEST_F(Scripts, ListingKeepsRunnableScriptsInNaturalOrder)
{
    for (const char *name : {"b.sh", "a.py", "A10.rb", "A9.rb", "notes.txt", ".hidden.sh", "Tool.SH",
                             "Flow.workflow", "Tell.applescript", "noextension"})
        write(QStringLiteral("scripts/") + QString::fromUtf8(name), "x");
    // A folder is left out even when its name ends in a script extension, and the listing does not
    // go down into subfolders, so "deep.sh" must not show up.
    QDir().mkpath(dir.filePath(QStringLiteral("scripts/folder.sh")));
    QDir().mkpath(dir.filePath(QStringLiteral("scripts/sub")));
    write(QStringLiteral("scripts/sub/deep.sh"), "x");

    EXPECT_EQ(names(CustomScript::list(dir.filePath(QStringLiteral("scripts")))),
              QStringList({"a.py", "A9.rb", "A10.rb", "b.sh", "Tool.SH"}));
    // A folder that does not exist gives an empty list, the same as one without scripts.
    EXPECT_TRUE(CustomScript::list(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// These paths need not exist, since only the name is looked at. The display name loses just its
// last extension, so "my.backup.sh" becomes "my.backup", and a leading dot does not start an
// extension, so ".profile" stays whole. Unlike script extensions, ".workflow" is matched with
// exact case.
TEST(CustomScriptNames, DisplayNameAndWorkflow)
{
    const CustomScript tidy{QUrl::fromLocalFile(QStringLiteral("/s/Tidy.workflow"))};
    EXPECT_EQ(tidy.displayName(), "Tidy");
    EXPECT_TRUE(tidy.isWorkflow());
    const CustomScript upper{QUrl::fromLocalFile(QStringLiteral("/s/Tool.Workflow"))};
    EXPECT_FALSE(upper.isWorkflow());
    EXPECT_EQ(CustomScript{QUrl::fromLocalFile(QStringLiteral("/s/my.backup.sh"))}.displayName(), "my.backup");
    EXPECT_EQ(CustomScript{QUrl::fromLocalFile(QStringLiteral("/s/.profile"))}.displayName(), ".profile");
}

// A command line is the interpreter, then the script's path, then the files. The extension is
// matched without case ("a.RB" gets ruby), and an unknown one such as ".txt" falls back to
// /bin/sh.
TEST(CustomScriptCommand, InterpreterByExtension)
{
    // The expected zsh and bash paths are looked up on the machine running the test, and /bin/sh
    // stands in for a shell that is not installed, so the table holds on machines with or without
    // them.
    const QString zsh = QStandardPaths::findExecutable(QStringLiteral("zsh"));
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    struct Case
    {
        const char *file;
        // The words expected before the script's path: two when the interpreter is found through
        // env, one when a shell is started directly.
        QStringList head;
    };
    const Case cases[] = {
        {"/s/a.py", {"/usr/bin/env", "python3"}},
        {"/s/a.RB", {"/usr/bin/env", "ruby"}},
        {"/s/a.pl", {"/usr/bin/env", "perl"}},
        {"/s/a.js", {"/usr/bin/env", "node"}},
        {"/s/a.swift", {"/usr/bin/env", "swift"}},
        {"/s/a.sh", {"/bin/sh"}},
        {"/s/a.zsh", {zsh.isEmpty() ? QStringLiteral("/bin/sh") : zsh}},
        {"/s/a.bash", {bash.isEmpty() ? QStringLiteral("/bin/sh") : bash}},
        {"/s/odd.txt", {"/bin/sh"}},
    };
    for (const Case &c : cases) {
        const CustomScript s{QUrl::fromLocalFile(QString::fromUtf8(c.file))};
        // "-two" looks like an option. Since it comes after the script's path, it goes to the
        // script and not to the interpreter.
        const QStringList files{"/f/one", "-two"};
        EXPECT_EQ(s.commandLine(files), c.head + QStringList{s.path()} + files) << c.file;
        EXPECT_EQ(s.commandLine({}), c.head + QStringList{s.path()}) << c.file;
    }
}

// Each interpreter gets the script path first, then every file as its own argument (spaces and
// shell syntax untouched), runs in the output folder and sees PONDRY_OUTPUT_DIR.
struct InterpreterCase
{
    // Picks the interpreter through the script's file name, and also serves as the readable name
    // of the test case.
    const char *extension;
    const char *program; // what must be installed
    // Prints one item per line: the script's own path, each argument, PONDRY_OUTPUT_DIR, then the
    // working folder.
    const char *body;
};

// Googletest finds this overload by argument-dependent lookup and uses it when it prints a
// parameter. Without it the struct would be shown as raw bytes.
void PrintTo(const InterpreterCase &c, std::ostream *os)
{
    *os << c.extension;
}

// Joins the file helpers of Scripts with GetParam(), so that one test body can run once per
// language.
class ScriptInterpreters : public Scripts, public ::testing::WithParamInterface<InterpreterCase>
{};

TEST_P(ScriptInterpreters, PassesArgumentsEnvironmentAndWorkingFolder)
{
    const InterpreterCase &c = GetParam();
    if (QStandardPaths::findExecutable(QString::fromUtf8(c.program)).isEmpty())
        GTEST_SKIP() << c.program << " is not installed; scripts/bootstrap installs it";
    const CustomScript s = script(QStringLiteral("echo.") + QString::fromUtf8(c.extension), c.body);
    // One argument with a space, one that a shell would run as a command, and one that looks like
    // an option. All three must reach the script unchanged.
    const QStringList files{dir.filePath(QStringLiteral("a b.txt")), QStringLiteral("$(touch pwned)"),
                            QStringLiteral("-n")};
    const auto result = s.run(files, output()).result();
    ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
    // output() stands here twice: first as the value of PONDRY_OUTPUT_DIR, then as the working
    // folder. The scripts print the working folder with links resolved, so the temporary folder's
    // own path must not run through a symbolic link.
    const QString expected = QStringList{s.path(), files[0], files[1], files[2], output(), output()}
                                 .join(u'\n') + u'\n';
    EXPECT_EQ(result->standardOutput, expected);
    // The script only prints, so no new files are reported.
    EXPECT_TRUE(result->output.isEmpty());
    // If a shell had expanded "$(touch pwned)", the file would appear in the folder that shell ran
    // in. The base folder and the output folder are both checked.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(output()).filePath(QStringLiteral("pwned"))));
}

// Each body prints the same lines in its own language, so one expected text serves them all. The
// node body skips argv[0], which is node itself, to start at the script's path as the others do.
// The lambda turns the extension into the test's name suffix, which must be unique and made of
// letters, digits or underscores. Swift appears in the command line table but is not run here.
INSTANTIATE_TEST_SUITE_P(
    Languages, ScriptInterpreters,
    ::testing::Values(
        InterpreterCase{"sh", "sh",
                        "printf '%s\\n' \"$0\" \"$@\" \"$PONDRY_OUTPUT_DIR\" \"$(pwd -P)\"\n"},
        InterpreterCase{"bash", "bash",
                        "printf '%s\\n' \"$0\" \"$@\" \"$PONDRY_OUTPUT_DIR\" \"$(pwd -P)\"\n"},
        InterpreterCase{"zsh", "zsh",
                        "printf '%s\\n' \"$0\" \"$@\" \"$PONDRY_OUTPUT_DIR\" \"$(pwd -P)\"\n"},
        InterpreterCase{"py", "python3",
                        "import os, sys\n"
                        "for a in sys.argv: print(a)\n"
                        "print(os.environ['PONDRY_OUTPUT_DIR']); print(os.getcwd())\n"},
        InterpreterCase{"rb", "ruby",
                        "puts $0\nARGV.each { |a| puts a }\nputs ENV['PONDRY_OUTPUT_DIR']\nputs Dir.pwd\n"},
        InterpreterCase{"pl", "perl",
                        "print \"$0\\n\"; print \"$_\\n\" for @ARGV;\n"
                        "print \"$ENV{PONDRY_OUTPUT_DIR}\\n\"; use Cwd; print getcwd(), \"\\n\";\n"},
        InterpreterCase{"js", "node",
                        "for (const a of process.argv.slice(1)) console.log(a);\n"
                        "console.log(process.env.PONDRY_OUTPUT_DIR); console.log(process.cwd());\n"}),
    [](const auto &info) { return std::string(info.param.extension); });

TEST_F(Scripts, ReturnsOnlyNewVisibleFilesInNameOrder)
{
    // Present before the run, so it is not new. The script writes to it again by the bare name
    // "old.txt", which reaches this file because the output folder is the working folder, and it
    // still must not be reported.
    write(QStringLiteral("out/old.txt"), "already here");
    const CustomScript s = script(QStringLiteral("make.sh"),
                                  "echo hi > \"$PONDRY_OUTPUT_DIR/zeta.txt\"\n"
                                  "echo hi > \"$PONDRY_OUTPUT_DIR/.tmp\"\n"
                                  "echo hi > old.txt\n"
                                  "mkdir \"$PONDRY_OUTPUT_DIR/Alpha\"\n"
                                  "echo hi > \"$PONDRY_OUTPUT_DIR/beta.txt\"\n"
                                  "echo done\n");
    const auto result = s.run({}, output()).result();
    ASSERT_TRUE(result);
    const QDir out(output());
    // A new folder counts as output just as a file does, while ".tmp" is left out for being
    // hidden. The paths come back in full, sorted by name and not by the order in which they were
    // made.
    EXPECT_EQ(result->output, QStringList({out.filePath("Alpha"), out.filePath("beta.txt"),
                                           out.filePath("zeta.txt")}));
    EXPECT_EQ(result->standardOutput, "done\n");
}

TEST_F(Scripts, FailureKeepsTheFirst500CharactersOfStandardError)
{
    // 600 "é" written as e + combining accent: the cut counts what a reader sees as one letter.
    const CustomScript s = script(QStringLiteral("fail.sh"),
                                  "echo x > \"$PONDRY_OUTPUT_DIR/partial.txt\"\n"
                                  "echo ignored\n"
                                  "i=0; while [ $i -lt 600 ]; do printf 'e\\314\\201' >&2; i=$((i+1)); done\n"
                                  "exit 2\n");
    // The script also prints "ignored" on standard output and leaves a file behind. Neither may
    // show up in the failure, which carries the exit status and the text from standard error.
    const auto result = s.run({}, output()).result();
    ASSERT_FALSE(result);
    const CustomScript::Failure &failure = result.error();
    EXPECT_EQ(failure.kind, CustomScript::Failure::Kind::failed);
    EXPECT_EQ(failure.status, 2);
    const QString accented = QString::fromUtf8("e\u0301");
    // Each letter is two UTF-16 units in a QString, so 500 letters are 1000 units. Cutting at 500
    // units would keep only 250 letters, and cutting at an odd unit could part an "e" from its
    // accent.
    EXPECT_EQ(failure.text, accented.repeated(500));
    EXPECT_EQ(failure.errorDescription(),
              QStringLiteral("The script failed (exit 2). ") + accented.repeated(500));
    // What a failing script wrote stays where it is, unreported.
    EXPECT_TRUE(QFileInfo::exists(QDir(output()).filePath("partial.txt")));

    // printf repeats its format for each of the 1000 numbers and prints none of their characters,
    // which gives 1000 times "x". Here one letter is one unit, so the kept text is exactly 500
    // long.
    const auto plain = script(QStringLiteral("plain.sh"), "printf 'x%.0s' $(seq 1000) >&2; exit 3\n")
                           .run({}, output()).result();
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().errorDescription(),
              QStringLiteral("The script failed (exit 3). ") + QString(500, u'x'));
}

// A ".js" script starts as "/usr/bin/env node", and env is found by its full path whatever PATH
// says. So the process does start, and it is env that ends with 127 and names "node" on standard
// error. That makes the kind `failed`, not `system`.
TEST_F(Scripts, MissingInterpreterFailsThroughEnv)
{
    const QTemporaryDir home;
    const ScopedEnv path("PATH", "/nonexistent");
    // The search path gets ".local/bin" under the home folder appended, so HOME points at an empty
    // folder to keep a node installed there from being found.
    const ScopedEnv homeEnv("HOME", home.path().toUtf8());
    const auto result = script(QStringLiteral("tool.js"), "console.log('hi')\n").run({}, output()).result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CustomScript::Failure::Kind::failed);
    EXPECT_EQ(result.error().status, 127);
    EXPECT_TRUE(result.error().text.contains("node")) << result.error().text.toStdString();
}

TEST_F(Scripts, SearchPathGetsLocalFoldersAppended)
{
    // The script prints the PATH it was given, without a newline, so the whole output can be
    // compared.
    const CustomScript s = script(QStringLiteral("path.sh"), "printf %s \"$PATH\"\n");
    {
        // Given a null QByteArray for PATH, the script must see /usr/bin:/bin first and the two
        // local folders after them. The inner block ends this setting before the next one is made.
        const ScopedEnv path("PATH", QByteArray());
        const auto result = s.run({}, output()).result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->standardOutput,
                  QStringLiteral("/usr/bin:/bin:/usr/local/bin:") + QDir::homePath() + "/.local/bin");
    }
    // A PATH that has entries keeps them in their order. The local folders go at the end, so a
    // program found earlier wins over one of the same name there.
    const ScopedEnv path("PATH", "/opt/tools/bin:/usr/bin:/bin");
    const auto result = s.run({}, output()).result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput, QStringLiteral("/opt/tools/bin:/usr/bin:/bin:/usr/local/bin:")
                                          + QDir::homePath() + "/.local/bin");
}

// A pipe holds far less than 3,000,000 bytes, so the script blocks unless someone reads. It fills
// standard error before it writes to standard output, so a runner that read standard output to its
// end first would wait forever. Both pipes have to be drained together.
TEST_F(Scripts, LargeOutputOnBothPipesDoesNotStall)
{
    const auto result = script(QStringLiteral("loud.sh"),
                               "head -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                               "head -c 3000000 /dev/zero | tr '\\0' o\n")
                            .run({}, output()).result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput.size(), 3000000);
}

// "blocker" is a plain file, so no folder can be made below it. The script would succeed by
// itself, so the failure can only come from preparing the folder, and `system` sets that apart
// from a script that ran and failed.
TEST_F(Scripts, OutputFolderThatCannotBeMadeIsASystemFailure)
{
    write(QStringLiteral("blocker"), "a file where the folder should go");
    const auto result = script(QStringLiteral("x.sh"), "true\n")
                            .run({}, dir.filePath(QStringLiteral("blocker/out")))
                            .result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CustomScript::Failure::Kind::system);
    EXPECT_FALSE(result.error().errorDescription().isEmpty());
}

TEST_F(Scripts, ExecReportsAProgramThatCannotStart)
{
    // exec() takes the program, its arguments, variables for its environment and the working
    // folder. A program that cannot be started is a `system` failure.
    const auto launched = CustomScript::exec(dir.filePath(QStringLiteral("nothing-here")), {}, {}, dir.path()).result();
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().kind, CustomScript::Failure::Kind::system);

    // An exit status other than zero is an ordinary result at this level. It is run() that reports
    // such a status as a `failed` Failure, as the tests above show.
    const auto ok = CustomScript::exec(QStringLiteral("/bin/sh"), {"-c", "printf %s \"$GREETING\"; exit 4"},
                                       {{"GREETING", "hello"}}, dir.path()).result();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 4);
    EXPECT_EQ(ok->standardOutput, "hello");
}

// The scripts folder --------------------------------------------------------------------------

class ScriptsFolderTest : public ::testing::Test
{
protected:
    // Must be declared before `env`: members are initialised in the order they are declared, and
    // `env` reads this folder's path.
    QTemporaryDir data;
    // Sends the default data location into the temporary folder, so the tests do not touch the
    // scripts of whoever runs them.
    ScopedEnv env{"XDG_DATA_HOME", data.path().toUtf8()};
};

// The example is tied to the making of the folder, not to its own absence. That way a user who
// deletes it does not get it back at the next launch.
TEST_F(ScriptsFolderTest, ExampleIsInstalledOnlyWithTheFolder)
{
    const QString folder = ScriptsFolder::path();
    EXPECT_EQ(folder, data.path() + "/Pondry/Scripts");
    EXPECT_EQ(ScriptsFolder::url(), QUrl::fromLocalFile(folder + "/"));

    ScriptsFolder::installExampleIfNeeded();
    // Hidden files are listed as well, so a temporary file left over from the writing would be
    // noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"Duplicate Files.sh"}));
    QFile example(QDir(folder).filePath("Duplicate Files.sh"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    EXPECT_EQ(example.readAll(), ScriptsFolder::exampleScript());
    // Group and others may neither read nor write the folder that holds the user's scripts.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                                 | QFile::WriteOther),
              QFile::Permissions());

    // The folder still exists here, so the second call must leave it empty.
    ASSERT_TRUE(QFile::remove(example.fileName()));
    ScriptsFolder::installExampleIfNeeded();
    EXPECT_TRUE(QDir(folder).isEmpty());

    EXPECT_TRUE(ScriptsFolder::menuScripts(false).isEmpty());
}

// The example used to be renamed into place empty on a full disk, in a folder that then kept it
// out for good.
TEST_F(ScriptsFolderTest, AFullDiskLeavesNoFolderWithoutTheExampleAndALaterLaunchWritesIt)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    // The small file system sits on the parent of the scripts folder, so both the folder and the
    // example would have to be written to the disk that is full.
    pondry::test::SmallFileSystem disk(data.filePath("Pondry"), 64 * 1024);
    ASSERT_TRUE(disk.mounted());
    ASSERT_TRUE(disk.fill());
    const QString folder = ScriptsFolder::path();

    // The call returns the error's text, and an empty string when it succeeds.
    const QString error = ScriptsFolder::installExampleIfNeeded();
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    // A folder left behind would count as already set up, and the later call would skip the
    // example.
    EXPECT_FALSE(QFileInfo::exists(folder));

    disk.makeRoom();
    EXPECT_EQ(ScriptsFolder::installExampleIfNeeded(), QString());
    QFile example(QDir(folder).filePath("Duplicate Files.sh"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    EXPECT_EQ(example.readAll(), ScriptsFolder::exampleScript());
}

// PONDRY_DATA_DIR takes the place of the whole "Pondry" data folder, so the scripts lie directly
// in "Scripts" below it, without a "Pondry" level in between.
TEST_F(ScriptsFolderTest, AMovedDataFolderTakesTheScriptsAlong)
{
    QTemporaryDir moved;
    {
        ScopedEnv dataDir{"PONDRY_DATA_DIR", moved.path().toUtf8()};
        EXPECT_EQ(ScriptsFolder::path(), moved.path() + "/Scripts");
        ScriptsFolder::installExampleIfNeeded();
        EXPECT_TRUE(QFile::exists(moved.filePath("Scripts/Duplicate Files.sh")));
    }
    EXPECT_FALSE(QFile::exists(data.filePath("Pondry"))) << "nothing outside the moved folder";
    // A relative value is ignored, and the path goes back to the one under XDG_DATA_HOME.
    ScopedEnv relative{"PONDRY_DATA_DIR", "relative/folder"};
    EXPECT_EQ(ScriptsFolder::path(), data.path() + "/Pondry/Scripts");
}

// Runs the example exactly as it is installed and found by the menu, so it fails if the script's
// text, its name or the listing stop fitting together.
TEST_F(ScriptsFolderTest, ExampleCopiesEachFileIntoTheOutputFolder)
{
    ScriptsFolder::installExampleIfNeeded();
    const QList<CustomScript> scripts = ScriptsFolder::menuScripts(true);
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0].displayName(), "Duplicate Files");

    const QTemporaryDir work;
    QStringList files;
    // The name with a space checks that the example quotes its arguments. Each file is closed at
    // the end of its pass, so the contents are on disk before the script copies them.
    for (const char *name : {"one.txt", "two words.txt"}) {
        QFile f(work.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
        files.append(f.fileName());
    }
    const QString out = work.filePath("out");
    const auto result = scripts[0].run(files, out).result();
    ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
    EXPECT_EQ(result->output, QStringList({out + "/Copy of one.txt", out + "/Copy of two words.txt"}));
}

TEST_F(Scripts, QuittingEndsRunningScriptsWithWhatTheyStartedAndTheyGetTheUsersEnvironment)
{
    const ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
    // The hook replaces the environment that scripts start from. The test process has
    // QT_QPA_PLATFORM set, the user's environment does not, and the script must see the user's.
    // "${QT_QPA_PLATFORM-unset}" prints "unset" only when the variable is absent, not when it is
    // empty.
    CustomScript::userEnvironment = [] {
        QProcessEnvironment user = QProcessEnvironment::systemEnvironment();
        user.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return user;
    };
    const CustomScript quick = script(QStringLiteral("env.sh"), "printf %s \"${QT_QPA_PLATFORM-unset}\"\n");
    const auto plain = quick.run({}, output()).result();
    // The hook is static and outlives the test, so it is cleared before the first ASSERT, which
    // could return early and leave it set for later tests.
    CustomScript::userEnvironment = nullptr;
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->standardOutput, QStringLiteral("unset"));

    const QString pids = dir.filePath(QStringLiteral("pids"));
    // The script starts a child, records its process id and then waits, so both are still running
    // when they are ended. The id is written under another name and moved into place, so once
    // "pids" exists it is complete.
    const CustomScript slow = script(QStringLiteral("slow.sh"),
                                     "sleep 60 & echo $! > \"" + pids.toUtf8() + ".tmp\"\n"
                                     "mv \"" + pids.toUtf8() + ".tmp\" \"" + pids.toUtf8() + "\"\nwait\n");
    // The future is kept without asking for its result, which would block for as long as the
    // script sleeps.
    QFuture<Expected<CustomScript::Result, CustomScript::Failure>> running = slow.run({}, output());
    QElapsedTimer waited;
    waited.start();
    // Waits up to ten seconds for the script to get going. Ending the scripts before the child
    // exists would prove nothing about the child.
    while (!QFileInfo::exists(pids) && waited.elapsed() < 10000)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(pids)) << "the script did not start";
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(file.readAll().trimmed().toLongLong());
    // Unreadable text converts to 0. There is no /proc/0, so the check at the end would then take
    // the child for gone.
    ASSERT_GT(child, 0);

    ProcessRunner::endAll();
    running.waitForFinished();
    const auto ended = running.result();
    ASSERT_FALSE(ended);
    // A script that was ended from outside counts as `failed`, because it had already started.
    EXPECT_EQ(ended.error().kind, CustomScript::Failure::Kind::failed);
    // The script's own child went with it (it may linger as a zombie of no one until reaped).
    waited.restart();
    bool childGone = false;
    while (!childGone && waited.elapsed() < 10000) {
        // In /proc/<pid>/stat the state letter follows the program name in parentheses, so ") Z "
        // marks a zombie: ended but not yet collected by its parent. A file that cannot be opened
        // means the process is gone altogether.
        QFile status(QStringLiteral("/proc/%1/stat").arg(child));
        childGone = !status.open(QIODevice::ReadOnly) || status.readAll().contains(") Z ");
        if (!childGone)
            QThread::msleep(10);
    }
    EXPECT_TRUE(childGone);
}
