#include "ShelfViews/CustomizeShelfView.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

using namespace pondry;
using namespace pondry::test;

namespace {

class CustomizeShelfViewTest : public ShelfViewModelTest
{
protected:
    // The card as the root view makes it: new, shown over an open shelf.
    std::unique_ptr<CustomizeShelfView> showCard()
    {
        auto card = std::make_unique<CustomizeShelfView>(*vm);
        card->resize(card->sizeHint());
        card->show();
        return card;
    }
    void type(CustomizeShelfView &card, const QString &text)
    {
        card.nameField()->selectAll();
        QTest::keyClicks(card.nameField(), text);
    }
};

TEST_F(CustomizeShelfViewTest, ShowingFillsTheStoredNameAndDropsUncommittedEdits)
{
    open({fileItem("a.txt")});
    editShelf([](Shelf &s) { s.customName = QStringLiteral("Trip"); });
    auto card = showCard();
    EXPECT_EQ(card->nameField()->text(), "Trip");

    type(*card, "Holiday");
    card->hide();
    card->show();
    EXPECT_EQ(card->nameField()->text(), "Trip") << "an uncommitted edit comes back as the stored name";

    type(*card, "Holiday");
    QTest::keyClick(card->nameField(), Qt::Key_Return);
    card->hide();
    card->show();
    EXPECT_EQ(card->nameField()->text(), "Holiday");

    editShelf([](Shelf &s) { s.customName.reset(); });
    card->hide();
    card->show();
    EXPECT_EQ(card->nameField()->text(), "");
    EXPECT_EQ(card->nameField()->placeholderText(), shelf()->displayName(true));
}

TEST_F(CustomizeShelfViewTest, CommittedNamesLoseOuterBlanksOnly)
{
    struct Case
    {
        QString typed;
        std::optional<QString> stored;
    };
    const QList<Case> cases{
        {"  Trip  ", "Trip"},
        {"\tTrip\t ", "Trip"},
        {"  Summer  trip ", "Summer  trip"},
        {"   ", std::nullopt},
        {"\t \t", std::nullopt},
        {"", std::nullopt},
        {QStringLiteral("\u00A0Caf\u00E9\u2003"), QStringLiteral("Caf\u00E9")},
    };
    open({fileItem("a.txt")});
    editShelf([](Shelf &s) { s.customName = QStringLiteral("Old"); });
    auto card = showCard();
    for (const Case &c : cases) {
        type(*card, "x");
        card->nameField()->setText(c.typed);
        QTest::keyClick(card->nameField(), Qt::Key_Return);
        EXPECT_EQ(shelf()->customName, c.stored) << c.typed.toStdString();
    }
}

TEST_F(CustomizeShelfViewTest, ReturnInTheFieldCommitsAndStaysDoneCommitsAndCloses)
{
    open({fileItem("a.txt")});
    vm->setShowCustomize(true);
    auto card = showCard();
    type(*card, "Work");
    QTest::keyClick(card->nameField(), Qt::Key_Return);
    EXPECT_EQ(shelf()->customName, "Work");
    EXPECT_TRUE(vm->showCustomize()) << "the field's Return is not the card's Done";

    type(*card, "  Home ");
    card->doneButton()->click();
    EXPECT_EQ(shelf()->customName, "Home");
    EXPECT_FALSE(vm->showCustomize());

    // Return anywhere else on the card is Done.
    vm->setShowCustomize(true);
    card->nameField()->setText("Desk");
    QTest::keyClick(card.get(), Qt::Key_Return);
    EXPECT_EQ(shelf()->customName, "Desk");
    EXPECT_FALSE(vm->showCustomize());
}

TEST_F(CustomizeShelfViewTest, SwatchesAndSwitchesWriteAtOnceAndFollowTheLibrary)
{
    open({fileItem("a.txt")});
    editShelf([](Shelf &s) { s.color.reset(); });
    auto card = showCard();
    EXPECT_EQ(card->markedSwatch(), std::nullopt) << "a shelf without a colour marks no swatch";

    card->nameField()->setText("Not yet");
    QTest::mouseClick(card->swatch(ShelfColor::teal), Qt::LeftButton);
    EXPECT_EQ(shelf()->color, ShelfColor::teal);
    EXPECT_EQ(card->markedSwatch(), ShelfColor::teal);
    EXPECT_EQ(shelf()->customName, std::nullopt) << "picking a colour commits no name";

    editShelf([](Shelf &s) { s.color = ShelfColor::red; });
    EXPECT_EQ(card->markedSwatch(), ShelfColor::red) << "the card follows changes made elsewhere";

    struct Toggle
    {
        QAbstractButton *control;
        std::function<bool(const Shelf &)> field;
    };
    const QList<Toggle> toggles{
        {card->alwaysShowIndicatorSwitch(), [](const Shelf &s) { return s.alwaysShowIndicator; }},
        {card->pinnedSwitch(), [](const Shelf &s) { return s.isPinned; }},
        {card->ownSpaceSwitch(), [](const Shelf &s) { return s.keepInOwnSpace; }},
    };
    for (const Toggle &t : toggles) {
        SCOPED_TRACE(t.control->text().toStdString());
        EXPECT_FALSE(t.control->isChecked());
        QTest::mouseClick(t.control, Qt::LeftButton);
        EXPECT_TRUE(t.field(*shelf()));
        EXPECT_TRUE(t.control->isChecked());
        QTest::mouseClick(t.control, Qt::LeftButton);
        EXPECT_FALSE(t.field(*shelf()));
        EXPECT_FALSE(t.control->isChecked());
    }
}

TEST_F(CustomizeShelfViewTest, AClosedShelfReadsFalseAndOnlyPinningStillReachesIt)
{
    open({fileItem("a.txt")});
    editShelf([](Shelf &s) {
        s.color = ShelfColor::blue;
        s.alwaysShowIndicator = true;
        s.keepInOwnSpace = true;
    });
    auto card = showCard();
    EXPECT_TRUE(card->ownSpaceSwitch()->isChecked());
    closeShelfInLibrary();

    EXPECT_EQ(card->markedSwatch(), std::nullopt);
    EXPECT_EQ(card->nameField()->placeholderText(), "Shelf");
    for (QAbstractButton *control : {card->alwaysShowIndicatorSwitch(), card->pinnedSwitch(), card->ownSpaceSwitch()})
        EXPECT_FALSE(control->isChecked()) << control->text().toStdString();

    const ShelfLibrary before = model->library();
    QTest::mouseClick(card->swatch(ShelfColor::green), Qt::LeftButton);
    QTest::mouseClick(card->ownSpaceSwitch(), Qt::LeftButton);
    card->nameField()->setText("Gone");
    card->doneButton()->click();
    EXPECT_EQ(model->library(), before);

    QTest::mouseClick(card->pinnedSwitch(), Qt::LeftButton);
    const auto recent = std::find_if(model->library().recent.begin(), model->library().recent.end(),
                                     [this](const Shelf &s) { return s.id == shelfID; });
    ASSERT_NE(recent, model->library().recent.end());
    EXPECT_TRUE(recent->isPinned);
}

} // namespace
