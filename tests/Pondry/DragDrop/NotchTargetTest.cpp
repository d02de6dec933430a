#include "Triggers/NotchDropView.h"
#include "Triggers/NotchTarget.h"

#include "Common/AppModel.h"
#include "platform/ScreenProvider.h"

#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pondry::test {
namespace {

class FlatScreens final : public ScreenProvider
{
public:
    QList<ScreenInfo> screens() const override { return {}; }
    QPointF pointer() const override { return {}; }
    double flipBase() const override { return 1080; }
};

// A 1600 x 880 screen with a 32-point notch from x 662 to 850, and one without.
NotchTarget::ScreenInsets notched()
{
    NotchTarget::ScreenInsets screen;
    screen.frame = QRectF(0, 0, 1600, 880);
    screen.topInset = 32;
    screen.topLeftArea = QRectF(0, 848, 662, 32);
    screen.topRightArea = QRectF(850, 848, 750, 32);
    return screen;
}

class NotchTargetTest : public ::testing::Test
{
protected:
    QTemporaryDir data;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    AppModel model{data.path(), clock};
    FlatScreens flip;
    QList<NotchTarget::ScreenInsets> screens;
    std::unique_ptr<NotchTarget> notch;

    void make()
    {
        NotchTarget::Environment env;
        env.model = &model;
        env.screens = [this] { return screens; };
        env.screenProvider = &flip;
        env.scheduler = clock;
        notch = std::make_unique<NotchTarget>(env);
    }
    void setHighlight(AppSettings::NotchHighlight highlight, bool on = true)
    {
        AppSettings settings = model.settings();
        settings.notchDrop = on;
        settings.notchHighlight = highlight;
        model.setSettings(settings);
    }
    bool shown() const { return notch->panel() && notch->panel()->isVisible(); }
    void enter()
    {
        QMimeData data;
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(notch->view(), &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_EQ(event.dropAction(), Qt::CopyAction);
    }
    void leave()
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(notch->view(), &event);
    }
};

TEST_F(NotchTargetTest, TheZoneShowsOnlyWithTheSettingAndANotchedScreen)
{
    screens = {notched()};
    make();
    setHighlight(AppSettings::NotchHighlight::hover, false);
    notch->update(true);
    EXPECT_FALSE(notch->panel());

    // The first screen with a notch counts, wherever it is in the list.
    NotchTarget::ScreenInsets flat = notched();
    flat.topInset = 0;
    screens = {flat, notched()};
    setHighlight(AppSettings::NotchHighlight::hover);
    notch->update(true);
    ASSERT_TRUE(shown());
    // 40 points either side of the notch and 8 below it, up to the screen's top.
    EXPECT_EQ(notch->panel()->geometry(), QRect(622, 200, 268, 40));
    notch->update(false);
    EXPECT_FALSE(shown());

    screens = {flat};
    NotchTarget bare(NotchTarget::Environment{&model, [&] { return screens; }, &flip, {}, clock});
    bare.update(true);
    EXPECT_FALSE(bare.panel());
}

TEST_F(NotchTargetTest, TheHighlightFollowsTheSetting)
{
    screens = {notched()};
    make();
    struct Case
    {
        AppSettings::NotchHighlight setting;
        bool atShow;
        bool whileOver;
    };
    for (const Case &c : {Case{AppSettings::NotchHighlight::always, true, true},
                          Case{AppSettings::NotchHighlight::hover, false, true},
                          Case{AppSettings::NotchHighlight::never, false, false}}) {
        SCOPED_TRACE(int(c.setting));
        setHighlight(c.setting);
        notch->update(true);
        EXPECT_EQ(notch->view()->highlight(), c.atShow);
        enter();
        EXPECT_EQ(notch->view()->highlight(), c.whileOver);
        leave();
        EXPECT_EQ(notch->view()->highlight(), c.atShow);
        notch->update(false);
    }
}

// The button comes up before the source sends its drop: the zone stays for it.
TEST_F(NotchTargetTest, AReleasedDragStillOverTheZoneKeepsItUntilItDropsOrLeaves)
{
    screens = {notched()};
    make();
    setHighlight(AppSettings::NotchHighlight::hover);
    notch->update(true);
    enter();
    notch->update(false);
    EXPECT_TRUE(shown());
    leave();
    EXPECT_FALSE(shown());

    notch->update(true);
    enter();
    notch->update(false);
    notch->drop({});
    EXPECT_FALSE(shown()) << "a drop that brought nothing opens nothing and hides the zone";
}

} // namespace
} // namespace pondry::test
