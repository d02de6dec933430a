/*
 * Checks screenshot file names, the table of capture tools with their command lines, and the
 * capture routine. The first tests are pure comparisons of names, table order and argument lists
 * with literal expectations. The Capture tests replace scrot's program with a generated shell
 * script that logs its arguments and then runs a body the test supplies, so output files, exit
 * statuses and stderr can be staged without a display. Prefix, folder and date are fixed in the
 * fixture, which makes the resulting paths predictable.
 */
#include "FileFixture.h"

#include "actions/Screenshot.h"

#include <QImage>
#include <QImageReader>

using namespace pondry;
using pondry::test::FileFixture;
using Screenshot::Format;
using Screenshot::Mode;

namespace {

// Returns a copy, so a caller can change the entry without touching the table. An id that is not
// in the table gives a value-initialised tool, not a failure at this point.
ScreenshotTool toolOf(ScreenshotTool::Id id)
{
    for (const ScreenshotTool &tool : ScreenshotTool::table()) {
        if (tool.id == id)
            return tool;
    }
    return {};
}

} // namespace

TEST(ScreenshotName, PrefixDateAndFormat)
{
    // One-digit month, day, hour and second make the zero padding visible: 3, 5, 7 and 9 must come
    // out as 03, 05, 07 and 09.
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC); // the tests run in UTC
    struct Case
    {
        QString prefix;
        Format format;
        const char *expected;
    };
    // A prefix that is empty or only whitespace falls back to "Screenshot". Any other prefix is
    // kept untrimmed: " Shot " keeps its own trailing space and the separator adds another, hence
    // two spaces before the date.
    const Case cases[] = {
        {"", Format::png, "Screenshot 2024-03-05 at 14.07.09.png"},
        {"   ", Format::png, "Screenshot 2024-03-05 at 14.07.09.png"},
        {" \t", Format::jpg, "Screenshot 2024-03-05 at 14.07.09.jpg"},
        {" Shot ", Format::heic, " Shot  2024-03-05 at 14.07.09.heic"},
        {"Bug", Format::pdf, "Bug 2024-03-05 at 14.07.09.pdf"},
        {"Scan", Format::tiff, "Scan 2024-03-05 at 14.07.09.tiff"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Screenshot::fileName(c.prefix, date, c.format), QString::fromUtf8(c.expected));
}

TEST(ScreenshotTools, TableInPreferenceOrder)
{
    QStringList names;
    for (const ScreenshotTool &tool : ScreenshotTool::table())
        names.append(tool.name);
    // Comparing the whole list makes the test fail when a tool is added, removed or moved, not
    // only when one is missing.
    EXPECT_EQ(names, QStringList({"gnome-screenshot", "spectacle", "maim", "scrot", "import"}));
    // Debian's maim has slop's selection built in; asking for the slop program refused it.
    EXPECT_TRUE(toolOf(ScreenshotTool::Id::maim).companions.isEmpty());
}

TEST(ScreenshotTools, ArgumentsPerToolAndMode)
{
    using Id = ScreenshotTool::Id;
    struct Case
    {
        Id tool;
        Mode mode;
        bool excludeShadows;
        QStringList expected;
    };
    const QString f = "/tmp/x/capture.png";
    // The shadow flag changes the arguments only for gnome-screenshot's window mode; rows that set
    // it elsewhere expect no trace of it. For maim, scrot and import, area and window give the
    // same list. The output path is the last argument in every row, with a "png:" prefix for
    // import.
    const Case cases[] = {
        {Id::gnomeScreenshot, Mode::area, false, {"--area", "--file", f}},
        {Id::gnomeScreenshot, Mode::window, true, {"--window", "--border-effect=none", "--file", f}},
        {Id::gnomeScreenshot, Mode::window, false, {"--window", "--border-effect=shadow", "--file", f}},
        {Id::gnomeScreenshot, Mode::screen, true, {"--file", f}},
        {Id::spectacle, Mode::area, false, {"--background", "--nonotify", "--region", "--output", f}},
        {Id::spectacle, Mode::window, false, {"--background", "--nonotify", "--windowundercursor", "--output", f}},
        {Id::spectacle, Mode::screen, false, {"--background", "--nonotify", "--fullscreen", "--output", f}},
        {Id::maim, Mode::area, false, {"--select", "--format=png", f}},
        {Id::maim, Mode::window, true, {"--select", "--format=png", f}},
        {Id::maim, Mode::screen, false, {"--format=png", f}},
        {Id::scrot, Mode::area, false, {"--select", "--silent", f}},
        {Id::scrot, Mode::window, false, {"--select", "--silent", f}},
        {Id::scrot, Mode::screen, true, {"--silent", f}},
        {Id::import, Mode::area, false, {"png:" + f}},
        {Id::import, Mode::window, false, {"png:" + f}},
        {Id::import, Mode::screen, false, {"-window", "root", "png:" + f}},
    };
    // The loop runs over many rows, so the tool name and mode are streamed to tell which one
    // failed.
    for (const Case &c : cases)
        EXPECT_EQ(toolOf(c.tool).arguments(c.mode, c.excludeShadows, f), c.expected)
            << toolOf(c.tool).name.toStdString() << " " << json::toString(c.mode).toStdString();
}

// The capture routine against a stand-in tool that behaves like scrot as told.
class Capture : public FileFixture
{
protected:
    void SetUp() override
    {
        QImage image(64, 48, QImage::Format_ARGB32);
        image.fill(QColor(200, 40, 90, 255));
        ASSERT_TRUE(image.save(path("fixture.png"), "PNG"));
    }

    ScreenshotTool tool(const QByteArray &body)
    {
        const QString script = write("tools/scrot", "#!/bin/sh\n"
                                                    "for last in \"$@\"; do :; done\n"
                                                    "echo \"$@\" >> \"" + path("calls").toUtf8() + "\"\n"
                                                    + body);
        // The script is started as a program, so it needs the execute permission.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Only the program is swapped; the rest of the real scrot entry stays, so the routine
        // still builds scrot's arguments.
        ScreenshotTool t = toolOf(ScreenshotTool::Id::scrot);
        t.program = script;
        return t;
    }
    // Body for a successful capture: copies the fixture picture to the requested path. The copy is
    // the script's last command, so its status becomes the tool's exit status.
    QByteArray writes() const { return "cp \"" + path("fixture.png").toUtf8() + "\" \"$last\"\n"; }

    Screenshot::Captured capture(Mode mode, Format format, const ScreenshotTool &t)
    {
        return Screenshot::captureNow(mode, format, false, "Shot", path("Shots/2024"), t, date);
    }

    // Shared by every capture made through the helper, so two captures in one test want the same
    // file name.
    const QDateTime date{QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC};
};

TEST_F(Capture, WritesUniqueNamesWithinTheSameSecond)
{
    const ScreenshotTool t = tool(writes());
    const auto first = capture(Mode::screen, Format::png, t);
    ASSERT_TRUE(first) << first.error().errorDescription().toStdString();
    const auto second = capture(Mode::screen, Format::png, t);
    ASSERT_TRUE(second);
    // The result unwraps twice: the outer level is success or error, the inner one a path or
    // nothing when the user cancelled.
    EXPECT_EQ(**first, path("Shots/2024/Shot 2024-03-05 at 14.07.09.png"));
    // A taken name gets a number before the extension, starting at 2; the first file keeps its
    // plain name.
    EXPECT_EQ(**second, path("Shots/2024/Shot 2024-03-05 at 14.07.09 2.png"));
    EXPECT_EQ(QImage(**second).size(), QSize(64, 48));
    EXPECT_EQ(read(path("calls")).count('\n'), 2);
}

TEST_F(Capture, ConvertsToTheChosenFormat)
{
    const ScreenshotTool t = tool(writes());
    struct Case
    {
        Format format;
        QByteArray readerFormat;
    };
    // The script always delivers PNG data, so a JPEG or TIFF result has to come from a conversion
    // in the routine.
    for (const Case &c : {Case{Format::jpg, "jpeg"}, Case{Format::tiff, "tiff"}}) {
        // A missing writer counts as a failure, but the loop goes on so the other format is still
        // tested.
        if (!Screenshot::canWrite(c.format)) {
            ADD_FAILURE() << c.readerFormat.toStdString() << " has no image writer; scripts/bootstrap installs it";
            continue;
        }
        const auto file = capture(Mode::screen, c.format, t);
        ASSERT_TRUE(file) << file.error().errorDescription().toStdString();
        QImageReader reader(**file);
        EXPECT_EQ(reader.format(), c.readerFormat);
        EXPECT_EQ(reader.size(), QSize(64, 48));
    }
    // PDF is checked by its leading signature instead of through the image reader.
    const auto pdf = capture(Mode::screen, Format::pdf, t);
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(read(**pdf).startsWith("%PDF-"));
    EXPECT_TRUE((*pdf)->endsWith(".pdf"));
}

TEST_F(Capture, AFormatNothingCanWriteIsRefusedBeforeCapturing)
{
    if (Screenshot::canWrite(Format::heic))
        GTEST_SKIP() << "this system has a HEIC writer";
    const auto result = capture(Mode::area, Format::heic, tool(writes()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FileOperationError::Kind::other);
    EXPECT_TRUE(result.error().errorDescription().startsWith("Screenshots can't be saved as HEIC"));
    EXPECT_TRUE(result.error().errorDescription().contains("PNG"));
    EXPECT_FALSE(QFileInfo::exists(path("calls"))); // the tool never ran
    EXPECT_TRUE(tree(path("Shots/2024")).isEmpty());
}

TEST_F(Capture, CancelledOrFailedCaptures)
{
    // Exit 0 and no file: the user cancelled. The folder exists all the same.
    const auto quiet = capture(Mode::area, Format::png, tool("exit 0\n"));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(*quiet, std::nullopt);
    EXPECT_TRUE(QFileInfo(path("Shots/2024")).isDir());

    // The tool's own way of saying "cancelled" in an interactive mode.
    const auto escaped = capture(Mode::window, Format::png, tool("echo 'Key was pressed, aborting shot' >&2; exit 1\n"));
    ASSERT_TRUE(escaped);
    EXPECT_EQ(*escaped, std::nullopt);

    // The same status when nothing was interactive is a failure, in the tool's words.
    const auto failed = capture(Mode::screen, Format::png, tool("echo \"can't open display\" >&2; exit 1\n"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), FileOperationError::compressFailed("can't open display\n"));

    // An interactive mode does not turn every non-zero exit into a cancellation. With nothing on
    // stderr, the error text is made from the status: "exit 2".
    const auto crashed = capture(Mode::area, Format::png, tool("exit 2\n"));
    ASSERT_FALSE(crashed);
    EXPECT_EQ(crashed.error(), FileOperationError::compressFailed("exit 2"));
    EXPECT_TRUE(tree(path("Shots/2024")).isEmpty());

    // Called directly because the fixture's helper takes a tool and cannot pass an empty optional.
    const auto none = Screenshot::captureNow(Mode::screen, Format::png, false, "", path("Shots"),
                                             std::nullopt, date);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().errorDescription().startsWith("No screen-capture tool is installed."));
}
