// The program's alerts as the user sees them: real message boxes, read back from the widgets.

#include "Common/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace pondry;

namespace {

// Returns the first visible message box, or null. Hidden ones are skipped because a closed box can
// stay among the top-level widgets until it is deleted. With several boxes on screen it is not
// defined which one comes back, so it suits tests that show just one.
QMessageBox *showingBox()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// QMessageBox does not hand out its text labels, so they are found by the object names Qt gives
// them. Null if the box has no such label.
QLabel *label(QMessageBox *box, const char *name)
{
    return box->findChild<QLabel *>(QString::fromLatin1(name));
}

TEST(MessageBoxAlertPresenter, ShowsOutsideTextAsPlainTextWithoutWaitingForTheAnswer)
{
    // Three file names that, read as markup, show as one harmless name.
    const QString names = QStringLiteral("“<b>holiday.jpg<!--”, “id_rsa”, “-->”");
    MessageBoxAlertPresenter presenter;
    std::optional<int> answer;
    // The callback receives the index of the chosen button in the list given here: 0 for Upload, 1
    // for Cancel.
    presenter.show({QStringLiteral("Upload <i>%1</i>?").arg(names),
                    QStringLiteral("Another program asks Pondry to upload %1.").arg(names),
                    {QStringLiteral("Upload"), QStringLiteral("Cancel")},
                    Alert::Style::warning},
                   [&](int chosen) { answer = chosen; });

    // Back before anyone answered, with the box on screen.
    EXPECT_FALSE(answer);
    QMessageBox *box = showingBox();
    ASSERT_TRUE(box);
    // The box blocks the program's other windows although show() has already returned.
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        QLabel *text = label(box, name);
        ASSERT_TRUE(text) << name;
        // A QLabel left on its automatic format guesses from the text whether it is markup, so the
        // format has to be set explicitly on both labels.
        EXPECT_EQ(text->textFormat(), Qt::PlainText) << name;
        EXPECT_TRUE(text->text().contains(names)) << name;
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse) << name;
    }

    // Found by its text, because QMessageBox orders its buttons by role and platform and not by
    // the order in which they were given.
    QAbstractButton *cancel = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
    }
    ASSERT_TRUE(cancel);
    cancel->click();
    // Cancel is second in the list, hence 1. An answer that never came would fail here too, as an
    // empty optional does not equal 1.
    EXPECT_EQ(answer, 1);
    // The box has to be gone before the next test, or showingBox() could find this one there.
    EXPECT_TRUE(QTest::qWaitFor([] { return !showingBox(); }, 5000));
}

TEST(MessageBoxAlertPresenter, AShortenedTextKeepsTheWholeOfItUnderTheDetails)
{
    MessageBoxAlertPresenter presenter;
    Alert alert{QStringLiteral("Delete this upload?"), QStringLiteral("“https://example.com/a…z” stops working."),
                {QStringLiteral("Delete Upload"), QStringLiteral("Cancel")}};
    alert.detailedText = QStringLiteral("“https://example.com/abcdefghijklmnopqrstuvwxyz” stops working.");
    // No callback is given: an alert may be shown without anyone wanting the answer, and closing
    // it below has to cope with that.
    presenter.show(alert, nullptr);
    QMessageBox *box = showingBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->detailedText(), alert.detailedText);
    box->close();
}

TEST(MessageBoxAlertPresenter, ClosingTheBoxCountsAsTheLastButton)
{
    MessageBoxAlertPresenter presenter;
    std::optional<int> answer;
    presenter.show({QStringLiteral("Open Pondry when you log in?"), QString(),
                    {QStringLiteral("Yes (Recommended)"), QStringLiteral("No")}},
                   [&](int chosen) { answer = chosen; });
    QMessageBox *box = showingBox();
    ASSERT_TRUE(box);
    // Closed without a button being pressed. With two buttons the last index is 1, so the callback
    // gets the same answer as a click on No.
    box->close();
    EXPECT_EQ(answer, 1);
}

// A notice that stopped being true is taken away as if closed, and only that one: another box
// on screen, and one with the same message but other details, stay for the user to answer.
TEST(MessageBoxAlertPresenter, AWithdrawnAlertClosesWithTheCancellingAnswerAndLeavesTheOthers)
{
    MessageBoxAlertPresenter presenter;
    const Alert notice{QStringLiteral("No tray."), QStringLiteral("Windows show in the taskbar."),
                       {QStringLiteral("OK"), QStringLiteral("Quit")}};
    // Differs from the notice only in the informative text, so a match on the message alone would
    // close the wrong box.
    Alert sameMessage = notice;
    sameMessage.informativeText = QStringLiteral("Something else.");
    const Alert question{QStringLiteral("Open Pondry when you log in?"), QString(),
                         {QStringLiteral("Yes (Recommended)"), QStringLiteral("No")}};
    std::optional<int> noticeAnswer;
    std::optional<int> otherAnswer;
    std::optional<int> questionAnswer;
    presenter.show(question, [&](int chosen) { questionAnswer = chosen; });
    presenter.show(sameMessage, [&](int chosen) { otherAnswer = chosen; });
    presenter.show(notice, [&](int chosen) { noticeAnswer = chosen; });
    // Lists the visible boxes as "message / informative text". Sorted, because the order of the
    // top-level widgets is not something to rely on.
    const auto shown = [] {
        QStringList texts;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
                texts.append(box->text() + " / " + box->informativeText());
        }
        texts.sort();
        return texts;
    };
    ASSERT_EQ(shown().size(), 3);

    presenter.withdraw(notice);
    // Index 1 is Quit, the last button. The answer is there as soon as withdraw() returns, without
    // the event loop running.
    EXPECT_EQ(noticeAnswer, 1) << "the cancelling answer";
    EXPECT_FALSE(otherAnswer);
    EXPECT_FALSE(questionAnswer);
    EXPECT_EQ(shown(), (QStringList{"No tray. / Something else.", "Open Pondry when you log in? / "}));
    // Once more, or for an alert no longer there: nothing happens.
    presenter.withdraw(notice);
    EXPECT_EQ(shown().size(), 2);
    // Both boxes are still waiting for an answer. Withdrawing them checks the other two callbacks
    // and leaves no box for the next test.
    presenter.withdraw(sameMessage);
    presenter.withdraw(question);
    EXPECT_EQ(otherAnswer, 1);
    EXPECT_EQ(questionAnswer, 1);
    EXPECT_TRUE(shown().isEmpty());
}

} // namespace
