/*
 * Tests the five-page introduction window against a real model, either by clicking its buttons or
 * by jumping to a page with go(). Leaving through Skip or Done is checked in the settings, the
 * shake page by changing the number of open shelves in the model, and the clipboard page by
 * changing the setting from both sides. Arriving on the shake page records a baseline, so the
 * shelves have to be set up before go(1). Other tests cover the example file on disk and the
 * layout of the cards at two font sizes.
 */
#include "ShellFixture.h"

#include "Shell/QuickStartView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace pondry;

namespace {

Shelf openShelf()
{
    return Shelf(QUuid::createUuid(), std::nullopt, {}, std::nullopt, false, ShelfSort::dateAdded,
                 QDateTime::currentDateTimeUtc());
}

class QuickStartViewTest : public test::ShellFixture
{
protected:
    // Replaces the open shelves with count new ones, whatever was open before. The shelves have
    // new ids on each call, so a test can rely on their number but not on their identity.
    void openShelves(int count)
    {
        ShelfLibrary library = model->library();
        library.open.clear();
        for (int i = 0; i < count; ++i)
            library.open << openShelf();
        model->setLibrary(library);
    }

    QString examplePath() const { return data.filePath(QStringLiteral("Temporary/Example.txt")); }

    QuickStartView view{*model};
};

TEST_F(QuickStartViewTest, WalksThroughFivePagesWithItsButtons)
{
    struct Step
    {
        int page;
        QString primary;
        bool skip;
        bool back;
    };
    const Step steps[] = {
        {0, "Show Me", true, false}, {1, "Next", true, true}, {2, "Next", true, true},
        {3, "Next", true, true},     {4, "Done", false, true},
    };
    // Child widgets of a window that is not shown report isVisible() as false, so the button
    // checks need the window on screen.
    view.show();
    for (const Step &step : steps) {
        EXPECT_EQ(view.page(), step.page);
        EXPECT_EQ(view.primaryButton()->text(), step.primary) << step.page;
        EXPECT_EQ(view.skipButton()->isVisible(), step.skip) << step.page;
        EXPECT_EQ(view.backButton()->isVisible(), step.back) << step.page;
        // The last page is left open, because Done would close the window and the Back check below
        // still needs it.
        if (step.page < 4)
            view.primaryButton()->click();
    }
    // Skip keeps its place on the last page, so the dots do not move.
    EXPECT_TRUE(view.skipButton()->sizePolicy().retainSizeWhenHidden());

    view.backButton()->click();
    EXPECT_EQ(view.page(), 3);
}

TEST_F(QuickStartViewTest, ReturnPressesThePrimaryButton)
{
    view.show();
    view.activateWindow();
    // Key events depend on focus, and activation arrives asynchronously from the window system, so
    // the test waits for it before pressing Return.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.page(), 1);

    view.go(4);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(model->settings().hasSeenQuickStart);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(QuickStartViewTest, SkipAndDoneBothMarkItSeenAndCloseTheWindow)
{
    // Pages 0 and 2 are left through Skip and page 4 through Done, as Skip is hidden there. The
    // window is shown again in each round because the one before closed it.
    for (int page : {0, 2, 4}) {
        changeSettings([](AppSettings &s) { s.hasSeenQuickStart = false; });
        view.show();
        view.go(page);
        (page == 4 ? view.primaryButton() : view.skipButton())->click();
        EXPECT_TRUE(model->settings().hasSeenQuickStart) << page;
        EXPECT_FALSE(view.isVisible()) << page;
        // Finishing the introduction leaves the last seen version alone; that is a separate
        // setting.
        EXPECT_TRUE(model->settings().lastSeenVersion.isEmpty());
    }
}

TEST_F(QuickStartViewTest, TheShakePageSucceedsOnceMoreShelvesAreOpenThanOnArrival)
{
    openShelves(2);
    view.go(1);
    EXPECT_EQ(view.baseline(), 2);
    const QString instruction = view.shakeText()->text();
    EXPECT_TRUE(instruction.startsWith("Grab the file"));
    // This view is never shown, so isVisible() would be false in any case. isHidden() tells
    // whether the mark itself was hidden.
    EXPECT_TRUE(view.successMark()->isHidden());

    // One closes meanwhile: it takes two more to beat the baseline.
    openShelves(1);
    // Back to two shelves, which only equals the baseline of 2. The baseline did not drop to 1
    // with the closed shelf, so it takes the third to succeed.
    openShelves(2);
    EXPECT_FALSE(view.shakeSucceeded());
    openShelves(3);
    EXPECT_TRUE(view.shakeSucceeded());
    EXPECT_TRUE(view.shakeText()->text().startsWith("That's it."));
    EXPECT_FALSE(view.successMark()->isHidden());

    // Coming back from the next page counts afresh.
    view.go(2);
    view.backButton()->click();
    // Three shelves are open on return, so the new baseline is 3 and the instruction replaces the
    // success text.
    EXPECT_EQ(view.baseline(), 3);
    EXPECT_EQ(view.shakeText()->text(), instruction);
}

// The first start shows this window while a large library may still be read; opening on its
// first page does not wait for it.
TEST_F(QuickStartViewTest, OpeningDoesNotWaitForALibraryStillBeingRead)
{
    // Declared before the model that reads from it, so the folder is removed after the model is
    // gone.
    test::TempDataDir folder;
    ShelfLibrary stored;
    stored.open = {openShelf()};
    folder.write(QStringLiteral("shelves.json"), json::toBytes(stored));
    AppModel reading(folder.path(), clock, nullptr, AppModel::LibraryLoading::inBackground);
    QuickStartView first(reading);
    // Checked right after construction, with the library still unread, to show that building the
    // window did not wait for it.
    EXPECT_FALSE(reading.isLibraryLoaded());
    EXPECT_FALSE(first.shakeSucceeded());
    first.go(1);
    EXPECT_EQ(first.baseline(), 0) << "what the last run left open is closed at start";
}

TEST_F(QuickStartViewTest, TheExampleFileIsWrittenWhenMissingAndNeverRewritten)
{
    EXPECT_EQ(view.exampleFilePath(), examplePath());
    EXPECT_EQ(data.read(QStringLiteral("Temporary/Example.txt")), "This is an example file. Drop it anywhere.");

    data.write(QStringLiteral("Temporary/Example.txt"), "edited by the user");
    // Called for its effect: asking for the path also creates the file if it is missing, and has
    // to leave an existing one alone.
    view.exampleFilePath();
    EXPECT_EQ(data.read(QStringLiteral("Temporary/Example.txt")), "edited by the user");

    QFile::remove(examplePath());
    view.exampleFilePath();
    EXPECT_EQ(data.read(QStringLiteral("Temporary/Example.txt")), "This is an example file. Drop it anywhere.");
}

// A fixed card narrower than its bold title cut "Clipboard history" to "lipboard histor".
TEST_F(QuickStartViewTest, EveryCardTitleFitsItsCardAtTheDefaultFontAndALargerOne)
{
    const QFont standard = QApplication::font();
    // The font belongs to the whole application, and a failed ASSERT returns early, so a guard
    // puts it back on every way out.
    const auto restore = qScopeGuard([&] { QApplication::setFont(standard); });
    const QStringList titles = {"Shake to open", "One-click links", "Clipboard history"};
    for (const qreal scale : {1.0, 1.25}) {
        QFont font = standard;
        font.setPointSizeF(standard.pointSizeF() * scale);
        QApplication::setFont(font);
        // Built after the font change, so each scale is measured on a window laid out with that
        // font.
        QuickStartView shown(*model);
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));

        QList<int> cardWidths;
        for (const QString &title : titles) {
            QLabel *label = nullptr;
            for (QLabel *candidate : shown.findChildren<QLabel *>()) {
                if (candidate->text() == title)
                    label = candidate;
            }
            ASSERT_NE(label, nullptr) << qPrintable(title);
            ASSERT_TRUE(label->isVisible()) << qPrintable(title);
            const QFontMetrics metrics(label->font());
            const QRect room = label->contentsRect();
            const QString at = QStringLiteral("%1 at %2x").arg(title).arg(scale);
            // Compares the width the text needs with the room inside the label, since a label can
            // be visible and still cut its text.
            EXPECT_LE(metrics.horizontalAdvance(title), room.width()) << qPrintable(at);
            EXPECT_LE(metrics.height(), room.height()) << qPrintable(at);
            // Nor is the label itself cut by its card, or the card by the window.
            const QWidget *card = label->parentWidget();
            // A label's geometry is in its parent's coordinates, so it compares directly with the
            // card's rect. The card may sit deeper in the window, so its corner is mapped to the
            // window first.
            EXPECT_TRUE(card->rect().contains(label->geometry())) << qPrintable(at);
            const QRect inWindow(card->mapTo(&shown, QPoint(0, 0)), card->size());
            EXPECT_TRUE(shown.rect().contains(inWindow)) << qPrintable(at);
            cardWidths.append(card->width());
        }
        // The cards stay a row of equals.
        EXPECT_EQ(cardWidths.count(cardWidths.first()), cardWidths.size()) << scale;
    }
}

TEST_F(QuickStartViewTest, TheClipboardSwitchChangesTheSettingAndItsCaptionAtOnce)
{
    view.go(3);
    EXPECT_FALSE(view.clipboardSwitch()->isChecked());
    EXPECT_TRUE(view.clipboardCaption()->text().startsWith("Off by default."));

    view.clipboardSwitch()->click();
    EXPECT_TRUE(model->settings().clipboardHistoryEnabled);
    EXPECT_TRUE(view.clipboardCaption()->text().startsWith("Open it from the tray menu"));

    // The other direction: a change made in the model has to move the switch without a click.
    changeSettings([](AppSettings &s) { s.clipboardHistoryEnabled = false; });
    EXPECT_FALSE(view.clipboardSwitch()->isChecked());
}

} // namespace
