/*
 * Checks how Feedback hands a message to the mail program, and what it does when that fails.
 * FakeTools puts a scripted xdg-email on PATH that writes down its arguments and exits with a
 * chosen status. On success those arguments are compared; on failure the openUrl and reveal hooks
 * record the mailto link and the archive shown instead. The last test starts earlier in the chain,
 * with the export that makes the attachment.
 */
#include "Shell/Feedback.h"

#include "support/TempDataDir.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// Puts fake system tools first on PATH while the object lives.
class FakeTools
{
public:
    FakeTools()
        : m_savedPath(qgetenv("PATH"))
    {
        // The old PATH stays behind the fake folder, so tools that are not faked, such as zip, are
        // still found.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_savedPath);
    }
    ~FakeTools() { qputenv("PATH", m_savedPath); }

    // Leaves only the fakes on PATH. The destructor undoes this too, since it restores the value
    // saved at construction.
    void hideRealTools() { qputenv("PATH", QFile::encodeName(m_bin.path())); }

    void add(const QString &name, const QByteArray &script)
    {
        QFile tool(m_bin.filePath(name));
        tool.open(QIODevice::WriteOnly);
        tool.write("#!/bin/sh\n" + script);
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A mail program that notes its arguments and answers with the status.
    void addMailer(int status)
    {
        // printf repeats its format for each argument and ends each with a NUL, which no argument
        // can contain, so the newlines in the body survive. Every run overwrites the file, leaving
        // the latest call only.
        add(QStringLiteral("xdg-email"),
            "printf '%s\\0' \"$@\" > '" + QFile::encodeName(argumentsFile()) + "'\nexit "
                + QByteArray::number(status) + "\n");
    }

    QString argumentsFile() const { return m_bin.filePath(QStringLiteral("mailer-arguments")); }
    QStringList mailerArguments() const
    {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray &part : file.readAll().split('\0'))
            out << QString::fromUtf8(part);
        // Two arguments are stored as "a", NUL, "b", NUL, which splits into "a", "b" and an empty
        // piece; that piece is dropped.
        out.removeLast(); // after the last NUL
        return out;
    }

private:
    QTemporaryDir m_bin;
    QByteArray m_savedPath;
};

class FeedbackTest : public ::testing::Test
{
protected:
    FeedbackTest()
    {
        feedback.openUrl = [this](const QUrl &url) { opened << url; };
        feedback.reveal = [this](const QString &path) { revealed << path; };
    }

    // Runs until the feedback says it is done.
    bool finishedComposed(const std::function<void()> &start)
    {
        // The spy exists before start runs, so a signal sent during start is caught. Waiting
        // happens only if none has come yet, because wait looks for a new one. A timeout of ten
        // seconds also gives false.
        QSignalSpy done(&feedback, &Feedback::finished);
        start();
        if (done.isEmpty() && !done.wait(10'000))
            return false;
        return done.first().first().toBool();
    }

    test::TempDataDir data;
    FakeTools tools;
    Feedback feedback;
    QList<QUrl> opened;
    QStringList revealed;
    const QString body = Feedback::body(QStringLiteral("2.4"));
};

TEST_F(FeedbackTest, TheMailProgramGetsAddressSubjectBodyAndAttachment)
{
    tools.addMailer(0);
    EXPECT_TRUE(finishedComposed([&] { feedback.compose(body, QStringLiteral("/data/Log Files/Pondry Diagnostics.zip")); }));
    EXPECT_EQ(tools.mailerArguments(),
              (QStringList{"--utf8", "--subject", "Pondry Feedback", "--body", "Pondry 2.4 feedback\n\n", "--attach",
                           "/data/Log Files/Pondry Diagnostics.zip", "feedback@pondry.app"}));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(FeedbackTest, WithoutAMailProgramAMailtoLinkOpensAndTheArchiveIsShown)
{
    tools.addMailer(3); // xdg-email: no mail program found
    EXPECT_FALSE(finishedComposed([&] { feedback.compose(body, QStringLiteral("/data/archive.zip")); }));
    ASSERT_EQ(opened.size(), 1);
    const QUrl mail = opened.first();
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), "feedback@pondry.app");
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Pondry Feedback");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "Pondry 2.4 feedback\n\n");
    EXPECT_EQ(revealed, QStringList{"/data/archive.zip"});

    // No xdg-email at all, and no archive: only the link.
    opened.clear();
    revealed.clear();
    // Both steps are needed to have no xdg-email: this hides an installed one, and the removal
    // below takes away the fake.
    tools.hideRealTools();
    QFile::remove(tools.argumentsFile());
    QFile::remove(QFileInfo(tools.argumentsFile()).dir().filePath("xdg-email"));
    EXPECT_FALSE(finishedComposed([&] { feedback.compose(body, std::nullopt); }));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(FeedbackTest, AttachesTheFreshArchiveAndGoesWithoutWhenZipFails)
{
    tools.addMailer(0);
    DiagnosticReport report;
    report.version = QStringLiteral("2.4");
    const AppFolders folders(data.path());

    EXPECT_TRUE(finishedComposed([&] { feedback.start(QStringLiteral("2.4"), folders, report); }));
    QStringList arguments = tools.mailerArguments();
    const qsizetype attach = arguments.indexOf("--attach");
    // indexOf gives -1 when the option is missing, so this has to stop the test before the next
    // argument is read.
    ASSERT_GE(attach, 0);
    EXPECT_EQ(arguments[attach + 1], data.filePath(QStringLiteral("Log Files/Pondry Diagnostics.zip")));
    EXPECT_TRUE(QFileInfo(arguments[attach + 1]).isFile());

    // The fake comes first on PATH and hides the real zip. The export now fails, yet finished
    // still reports true, because the message reached the mail program without an attachment.
    tools.add(QStringLiteral("zip"), "exit 12\n");
    EXPECT_TRUE(finishedComposed([&] { feedback.start(QStringLiteral("2.4"), folders, report); }));
    arguments = tools.mailerArguments();
    EXPECT_FALSE(arguments.contains("--attach"));
    EXPECT_EQ(arguments.last(), "feedback@pondry.app");
}

} // namespace
