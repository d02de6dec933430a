/*
 * Checks how reported window geometry is told apart as the program's own move or the user's. A
 * change runs from begin() with a target, through finished() with its token, to a report of that
 * target or the end of a settling time; meanwhile report() returns true. A manual clock drives the
 * settling time, so nothing really waits.
 */
#include "Shelves/ProgrammaticMoves.h"

#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

namespace {

using namespace pondry;
using namespace std::chrono_literals;

TEST(ProgrammaticMoves, AChangeCoversItsAnimationAndEndsWhenItsFinalGeometryIsReported)
{
    test::ManualScheduler clock;
    ProgrammaticMoves moves(clock);
    EXPECT_FALSE(moves.report(QRect(0, 0, 250, 290))) << "nothing under way: the user's";

    const QRect target(1186, 45, 250, 290);
    const auto token = moves.begin(target);
    EXPECT_TRUE(moves.report(QRect(1300, 45, 250, 290)));
    // Passing through the target mid-animation does not end it.
    EXPECT_TRUE(moves.report(target));
    EXPECT_TRUE(moves.isActive());
    moves.finished(token);
    EXPECT_TRUE(moves.report(QRect(1190, 45, 250, 290))) << "a late report of the animation";
    EXPECT_TRUE(moves.report(target));
    EXPECT_FALSE(moves.isActive());
    EXPECT_FALSE(moves.report(QRect(1000, 45, 250, 290)));
    // Reaching the target must also leave no settling task behind in the clock.
    EXPECT_EQ(clock.pendingTasks(), 0u);
}

TEST(ProgrammaticMoves, AFinalGeometryTheWindowManagerShiftedEndsAfterTheSettlingTime)
{
    test::ManualScheduler clock;
    ProgrammaticMoves moves(clock, 300ms);
    // Asked for 1426, the window manager keeps a tenth of the panel on screen.
    const auto token = moves.begin(QRect(1426, 45, 250, 290));
    moves.finished(token);
    // 1415 is not the target 1426, so this report cannot end the change; only the 300 ms can. At
    // 299 ms it is still covered, at 300 ms it is over.
    EXPECT_TRUE(moves.report(QRect(1415, 45, 250, 290)));
    clock.advance(299ms);
    EXPECT_TRUE(moves.report(QRect(1415, 45, 250, 290)));
    clock.advance(1ms);
    EXPECT_FALSE(moves.isActive());
    EXPECT_FALSE(moves.report(QRect(1300, 45, 250, 290)));
}

TEST(ProgrammaticMoves, OverlappingChangesEachKeepTheirOwnTokenAndThePressOfTheUserEndsThemAll)
{
    test::ManualScheduler clock;
    ProgrammaticMoves moves(clock);
    const auto first = moves.begin(QRect(0, 0, 10, 10));
    const auto second = moves.begin(QRect(50, 0, 10, 10));
    moves.finished(first);
    moves.finished(second);
    EXPECT_TRUE(moves.report(QRect(0, 0, 10, 10)));
    EXPECT_TRUE(moves.isActive()) << "the second change is still on its way";
    EXPECT_TRUE(moves.report(QRect(50, 0, 10, 10)));
    EXPECT_FALSE(moves.isActive());

    moves.begin(QRect(100, 0, 10, 10));
    moves.clear();
    EXPECT_FALSE(moves.report(QRect(70, 0, 10, 10)));
    EXPECT_EQ(clock.pendingTasks(), 0u);
}

} // namespace
