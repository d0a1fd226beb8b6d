#include <gtest/gtest.h>

#include "host/remote/AnswerRoom.h"

namespace Oxelkiv::test {
namespace {

using Holders = std::vector<AnswerRoom::Holder>;

TEST(AnswerRoomTest, WhatIsHeldIsReplacedAndGivenBackAndMayGoBeyondTheRoom) {
    AnswerRoom room(10);
    room.hold(1, 4);
    room.hold(1, 6);  // in place of the 4
    EXPECT_EQ(room.held(1), 6u);
    EXPECT_TRUE(room.fits(4));
    EXPECT_FALSE(room.fits(5));
    room.hold(2, 30);  // an answer built whole takes its room whatever it is
    EXPECT_FALSE(room.fits(0));
    EXPECT_FALSE(room.release(2));  // nobody waits
    EXPECT_EQ(room.held(2), 0u);
    EXPECT_TRUE(room.fits(4));
}

TEST(AnswerRoomTest, ThoseThatWaitGetTheRoomInTurnAndANewOneNeverOvertakesThem) {
    AnswerRoom room(10);
    room.hold(1, 8);
    EXPECT_TRUE(room.ask(2, 2));   // it fits, and none waits
    EXPECT_FALSE(room.ask(3, 5));  // 0 free
    room.release(2);
    // 2 are free, but 3 waits before it: the new one waits behind, and so does what is built whole and let go.
    EXPECT_FALSE(room.fits(1));
    EXPECT_FALSE(room.ask(4, 1));
    EXPECT_EQ(room.grant(), Holders{});  // 3 does not fit yet, and holds up 4
    EXPECT_TRUE(room.release(1));
    EXPECT_EQ(room.grant(), (Holders{3, 4}));
    EXPECT_EQ(room.held(3), 5u);
    EXPECT_EQ(room.held(4), 1u);
    EXPECT_FALSE(room.waits());
}

TEST(AnswerRoomTest, OneThatWantsMoreThanTheRoomWaitsForAllOfItAndOneThatLeavesTheLineHoldsUpNobody) {
    AnswerRoom room(10);
    room.hold(1, 1);
    EXPECT_FALSE(room.ask(2, 50));  // waits for all 10
    EXPECT_FALSE(room.ask(3, 1));
    EXPECT_TRUE(room.release(2));  // given up while it waited: those behind may go on
    EXPECT_EQ(room.grant(), Holders{3});
    room.release(3);
    EXPECT_FALSE(room.ask(4, 50));
    room.release(1);
    EXPECT_EQ(room.grant(), Holders{4});
    EXPECT_EQ(room.held(4), 10u);
    // Asking again gives back what it held before it asks.
    EXPECT_TRUE(room.ask(4, 3));
    EXPECT_EQ(room.held(4), 3u);
}

}  // namespace
}  // namespace Oxelkiv::test
