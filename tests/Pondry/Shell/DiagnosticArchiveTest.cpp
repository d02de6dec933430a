/*
 * Exports diagnostics into a temporary data folder and reads the finished zip back with the unzip
 * tool. makeArchive writes a report, and the log when it is readable text, into a new staging
 * folder under "Log Files", then has the zip program pack that folder into an archive with a fixed
 * name. The failure tests swap PATH to decide which zip is found, and put it back before they
 * assert anything.
 */
#include "Shell/DiagnosticArchive.h"

#include "storage/AppFolders.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// Waits for the process to end before reading, so the output is complete. If unzip cannot start
// the result is empty, and the comparisons that use it fail.
QByteArray runUnzip(const QStringList &arguments)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), arguments);
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
}

QStringList entries(const QString &archive)
{
    // -Z1 prints one bare name per line. The last newline would otherwise add an empty entry to
    // the list.
    return QString::fromUtf8(runUnzip({QStringLiteral("-Z1"), archive})).split(u'\n', Qt::SkipEmptyParts);
}

QByteArray member(const QString &archive, const QString &name)
{
    // -p writes only the member's bytes, with no headings, so the result can be compared byte for
    // byte.
    return runUnzip({QStringLiteral("-p"), archive, name});
}

// Gives folder names without their path, in the form they have as the top folder inside the
// archive.
QStringList stagingFolders(const test::TempDataDir &data)
{
    return QDir(data.filePath(QStringLiteral("Log Files"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

class DiagnosticArchiveTest : public ::testing::Test
{
protected:
    DiagnosticReport report() const
    {
        DiagnosticReport r;
        r.version = QStringLiteral("2.4");
        r.openShelves = 3;
        r.shakeEnabled = true;
        r.notchDrop = false;
        r.linkService = QStringLiteral("dropbox");
        r.system = QStringLiteral("Linux 6.1.0 (Debian GNU/Linux 12 (bookworm))");
        return r;
    }

    test::TempDataDir data;
    // Has to stay below data, since members are initialised in the order they are declared and
    // this one reads data's path.
    AppFolders folders{data.path()};
};

TEST_F(DiagnosticArchiveTest, WithoutALogHoldsOnlyTheReportInItsStagingFolder)
{
    const auto archive = DiagnosticLog::makeArchive(folders, report());
    ASSERT_TRUE(archive.hasValue()) << archive.error().message.toStdString();
    EXPECT_EQ(*archive, data.filePath(QStringLiteral("Log Files/Pondry Diagnostics.zip")));

    const QStringList staged = stagingFolders(data);
    ASSERT_EQ(staged.size(), 1);
    const QString folder = staged.first();
    // The staging folder itself is packed, so its name with a slash is an entry of its own, and
    // the report lies under it.
    EXPECT_EQ(entries(*archive), (QStringList{folder + "/", folder + "/diagnostics.txt"}));
    EXPECT_EQ(member(*archive, folder + "/diagnostics.txt"),
              "Pondry 2.4\n"
              "Linux 6.1.0 (Debian GNU/Linux 12 (bookworm))\n"
              "Open shelves 3\n"
              "Settings: shake=true notch=false links=dropbox\n");
    // The archive can hold log text, so neither the group nor other users may read it.
    EXPECT_EQ(QFileInfo(*archive).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(DiagnosticArchiveTest, CarriesOnlyTheLastTwoHundredThousandCharactersOfTheLog)
{
    // The log is 250,000 characters but 250,001 bytes. The last 200,000 characters are the 199,999
    // "n" and the "é", which take 200,001 bytes; a limit counted in bytes would lose one "n".
    QByteArray log = QByteArray(50'000, 'o') + QByteArray(199'999, 'n');
    log.append("\xC3\xA9"); // the last character is two bytes in UTF-8
    data.write(QStringLiteral("Log Files/pondry.log"), log);

    const auto archive = DiagnosticLog::makeArchive(folders, report());
    ASSERT_TRUE(archive.hasValue()) << archive.error().message.toStdString();
    const QString folder = stagingFolders(data).first();
    const QByteArray packed = member(*archive, folder + "/pondry.log");
    EXPECT_EQ(packed, QByteArray(199'999, 'n') + "\xC3\xA9");
}

TEST_F(DiagnosticArchiveTest, SkipsALogThatIsNotText)
{
    // The byte FF never occurs in UTF-8. The length of 9 is two such bytes plus the seven of "
    // broken". The export still succeeds, just without the log.
    data.write(QStringLiteral("Log Files/pondry.log"), QByteArray("\xFF\xFE broken", 9));
    const auto archive = DiagnosticLog::makeArchive(folders, report());
    ASSERT_TRUE(archive.hasValue());
    EXPECT_EQ(entries(*archive).size(), 2); // the folder and diagnostics.txt
}

TEST_F(DiagnosticArchiveTest, ASecondExportReplacesTheArchiveAndLeavesTwoStagingFolders)
{
    ASSERT_TRUE(DiagnosticLog::makeArchive(folders, report()).hasValue());
    // Noted before the second export, as only the names tell the two folders apart afterwards.
    const QString firstFolder = stagingFolders(data).first();
    const auto second = DiagnosticLog::makeArchive(folders, report());
    ASSERT_TRUE(second.hasValue());

    QStringList staged = stagingFolders(data);
    ASSERT_EQ(staged.size(), 2);
    staged.removeAll(firstFolder);
    // Only the newer staging folder is in the archive.
    EXPECT_EQ(entries(*second), (QStringList{staged.first() + "/", staged.first() + "/diagnostics.txt"}));
    EXPECT_EQ(QDir(data.filePath(QStringLiteral("Log Files"))).entryList({"*.zip"}).size(), 1);
}

// Regression: the archive counted as made whatever zip did, so a failed zip sent a stale or
// missing attachment.
TEST_F(DiagnosticArchiveTest, FailsWhenZipFailsOrLeavesNoArchive)
{
    struct Case
    {
        const char *name;
        QByteArray script;
        const char *expected;
    };
    // In the first case, status 15 and what the script wrote to stderr both appear in the message,
    // without the trailing newline. In the second, status 0 is not enough: the stale file must not
    // be taken for a result.
    const Case cases[] = {
        {"exits non-zero", "#!/bin/sh\necho 'zip I/O error' >&2\nexit 15\n",
         "zip failed with status 15: zip I/O error"},
        {"writes nothing", "#!/bin/sh\nexit 0\n", "zip left no archive"},
    };
    const QByteArray savedPath = qgetenv("PATH");
    for (const Case &c : cases) {
        // A stale archive from an earlier export must not pass for the new one.
        data.write(QStringLiteral("Log Files/Pondry Diagnostics.zip"), "stale");
        QTemporaryDir bin;
        QFile fake(bin.filePath(QStringLiteral("zip")));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write(c.script);
        fake.close();
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // PATH holds nothing but this folder, so the fake is the only zip that can be found. The
        // script still runs, as it names its shell by full path and uses only shell built-ins.
        qputenv("PATH", QFile::encodeName(bin.path()));

        const auto archive = DiagnosticLog::makeArchive(folders, report());
        // Restored before the assertions: a failing ASSERT leaves the function at once, and later
        // tests would run with the fake PATH.
        qputenv("PATH", savedPath);
        ASSERT_FALSE(archive.hasValue()) << c.name;
        EXPECT_EQ(archive.error().message, QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST_F(DiagnosticArchiveTest, FailsWhenZipIsMissing)
{
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir emptyBin;
    // A PATH with one empty folder makes the lookup itself fail, which has to give a different
    // message from a zip that ran and failed.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    const auto archive = DiagnosticLog::makeArchive(folders, report());
    qputenv("PATH", savedPath);
    ASSERT_FALSE(archive.hasValue());
    EXPECT_EQ(archive.error().message, QStringLiteral("zip is not installed"));
}

} // namespace
