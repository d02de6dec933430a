/*
 * Exercises the diagnostic log against a temporary data folder: where lines go, how they are
 * formatted and escaped, when the file rotates, and which permissions it ends up with. Tests that
 * go through log() must call waitForPendingWrites() before they look at the disk, because the
 * write may still be pending when log() returns. Tests that call append() read the file straight
 * afterwards and need no wait. formatLine() takes its time as an argument, so its output can be
 * compared exactly.
 */
#include "Common/DiagnosticLog.h"

#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pondry;

namespace {

// The on/off switch is shared by the whole process, so the fixture turns logging on before each
// test and off again afterwards.
class DiagnosticLogTest : public ::testing::Test
{
protected:
    void SetUp() override { DiagnosticLog::isEnabled().setValue(true); }
    void TearDown() override
    {
        // Drained here because TearDown runs before the fixture's members are destroyed: a late
        // write still finds the temporary folder in place.
        DiagnosticLog::waitForPendingWrites();
        DiagnosticLog::isEnabled().setValue(false);
    }

    QString logPath() const { return data.filePath(QStringLiteral("Log Files/pondry.log")); }
    QString rotatedPath() const { return data.filePath(QStringLiteral("Log Files/pondry.1.log")); }

    static mode_t modeOf(const QString &path)
    {
        // Zeroed first, so a path that cannot be examined gives mode 0, which equals neither 0600
        // nor 0700 and fails the check.
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
        return status.st_mode & 0777;
    }

    test::TempDataDir data;
};

TEST_F(DiagnosticLogTest, WritesDatedLinesIntoAPrivateFileUnderTheDataFolder)
{
    EXPECT_EQ(DiagnosticLog::logFilePath(), logPath());
    DiagnosticLog::log(QStringLiteral("close shelf 1"), QStringLiteral("shelf"));
    DiagnosticLog::log(QStringLiteral("close shelf 2"), QStringLiteral("shelf"));
    DiagnosticLog::waitForPendingWrites();

    // Two lines that each end in a line feed split into three parts, the last one empty.
    const QStringList lines = QString::fromUtf8(data.read(QStringLiteral("Log Files/pondry.log")))
                                  .split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty()); // every line ends with a line feed
    // A line of the wrong shape captures an empty string, so the comparisons below check the
    // format as well as the order of the two lines.
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[shelf\] close shelf (\d)$)"));
    EXPECT_EQ(shape.match(lines[0]).captured(1), QStringLiteral("1"));
    EXPECT_EQ(shape.match(lines[1]).captured(1), QStringLiteral("2"));

    EXPECT_EQ(modeOf(logPath()), 0600u);
    EXPECT_EQ(modeOf(data.filePath(QStringLiteral("Log Files"))), 0700u);
}

TEST_F(DiagnosticLogTest, WritesNothingAndMakesNoFolderWhileOff)
{
    DiagnosticLog::isEnabled().setValue(false);
    DiagnosticLog::log(QStringLiteral("ignored"), QStringLiteral("shelf"));
    DiagnosticLog::waitForPendingWrites();
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("Log Files"))));
}

TEST_F(DiagnosticLogTest, RecreatesADeletedFolderWithJustTheNewLine)
{
    DiagnosticLog::log(QStringLiteral("first"), QStringLiteral("share"));
    // The first write has to be finished before the folder is removed, or it could create the
    // folder again afterwards.
    DiagnosticLog::waitForPendingWrites();
    ASSERT_TRUE(QDir(data.filePath(QStringLiteral("Log Files"))).removeRecursively());

    DiagnosticLog::log(QStringLiteral("second"), QStringLiteral("share"));
    DiagnosticLog::waitForPendingWrites();
    const QByteArray content = data.read(QStringLiteral("Log Files/pondry.log"));
    // The timestamp is the current time, so only the end of the line is compared. The count of one
    // line feed shows that "first" did not come back.
    EXPECT_TRUE(content.endsWith(" [share] second\n"));
    EXPECT_EQ(content.count('\n'), 1);
}

TEST(DiagnosticLogFormat, EscapesLineBreaksAndControlCharactersInMessageAndCategory)
{
    // The 750 milliseconds are cut off, not rounded: the expected time is 07:05:01.
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 1, 750), Qt::UTC);
    struct Case
    {
        QString category;
        QString message;
        QString expected;
    };
    const Case cases[] = {
        {"shelf", "plain text", "2024-03-09T07:05:01Z [shelf] plain text\n"},
        {"shelf", "two\nlines", "2024-03-09T07:05:01Z [shelf] two\\nlines\n"},
        {"shelf", "a\r\nb\tc", "2024-03-09T07:05:01Z [shelf] a\\r\\nb\\tc\n"},
        {"shelf", QStringLiteral("esc\x1b[31mred\x7f"),
         "2024-03-09T07:05:01Z [shelf] esc\\x1B[31mred\\x7F\n"},
        {"shelf", QString::fromUtf8("next\u0085line\u2028sep\u2029para"),
         "2024-03-09T07:05:01Z [shelf] next\\x85line\\u2028sep\\u2029para\n"},
        {"shelf", QStringLiteral("C:\\n is not a line feed"),
         "2024-03-09T07:05:01Z [shelf] C:\\\\n is not a line feed\n"},
        {"x]\n2024-01-01T00:00:00Z [fake", "m",
         "2024-03-09T07:05:01Z [x]\\n2024-01-01T00:00:00Z [fake] m\n"},
        {"ingest", QString::fromUtf8("caf\u00e9 \U0001F600 stays"),
         QString::fromUtf8("2024-03-09T07:05:01Z [ingest] caf\u00e9 \U0001F600 stays\n")},
        {"ingest", QString(QChar(0)) + u'x', "2024-03-09T07:05:01Z [ingest] \\x00x\n"},
    };
    for (const Case &c : cases) {
        const QString line = DiagnosticLog::formatLine(when, c.category, c.message);
        EXPECT_EQ(line, c.expected) << c.message.toStdString();
        EXPECT_EQ(line.count(u'\n'), 1);
    }
}

// The size is tested before the new line is added, and the limit itself is still allowed:
// 5,000,000 bytes grow to 5,000,034 without rotation, while 5,000,001 bytes are moved aside first.
TEST_F(DiagnosticLogTest, RotatesOnlyAFileAboveFiveMillionBytes)
{
    const QString path = logPath();
    const QByteArray line = "2024-03-09T07:05:01Z [shelf] next\n";

    data.write(QStringLiteral("Log Files/pondry.log"), QByteArray(5'000'000, 'a'));
    DiagnosticLog::append(path, line);
    EXPECT_EQ(QFileInfo(path).size(), 5'000'000 + line.size());
    EXPECT_FALSE(QFileInfo::exists(rotatedPath()));

    // With an older rotation already present, rotating has to replace it; the size checked below
    // shows that it did.
    data.write(QStringLiteral("Log Files/pondry.1.log"), "older rotation\n");
    data.write(QStringLiteral("Log Files/pondry.log"), QByteArray(5'000'001, 'b'));
    DiagnosticLog::append(path, line);
    EXPECT_EQ(data.read(QStringLiteral("Log Files/pondry.log")), line);
    EXPECT_EQ(QFileInfo(rotatedPath()).size(), 5'000'001);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(DiagnosticLogTest, TightensAnExistingLogToOwnerOnly)
{
    data.write(QStringLiteral("Log Files/pondry.log"), "earlier\n");
    ::chmod(QFile::encodeName(logPath()).constData(), 0644);
    // The mode was set to 0644 explicitly, so the starting point does not depend on the umask.
    // Appending keeps the earlier content and narrows the mode.
    DiagnosticLog::append(logPath(), "later\n");
    EXPECT_EQ(data.read(QStringLiteral("Log Files/pondry.log")), "earlier\nlater\n");
    EXPECT_EQ(modeOf(logPath()), 0600u);
}

// Regression: a log that exists but cannot be opened for writing was replaced by the new line.
TEST_F(DiagnosticLogTest, KeepsAnExistingLogItCannotOpen)
{
    data.write(QStringLiteral("Log Files/pondry.log"), "precious history\n");
    // The folder stays writable, so replacing the file would have been possible.
    ::chmod(QFile::encodeName(data.path()).constData(), 0755);
    ::chmod(QFile::encodeName(data.filePath(QStringLiteral("Log Files"))).constData(), 0777);
    ::chmod(QFile::encodeName(logPath()).constData(), 0444);

    // Root opens anything; a different file-system identity makes the open fail as for a user.
    const bool asRoot = ::geteuid() == 0;
    // setfsuid changes the identity of the calling thread only, so this relies on append() doing
    // its file work on this thread. The identity is restored before anything else is checked.
    if (asRoot)
        ::setfsuid(65534);
    DiagnosticLog::append(logPath(), "would replace\n");
    if (asRoot)
        ::setfsuid(0);

    EXPECT_EQ(data.read(QStringLiteral("Log Files/pondry.log")), "precious history\n");
}

} // namespace
