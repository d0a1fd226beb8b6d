#include <gtest/gtest.h>

#include "host/remote/BodyRoom.h"

namespace Oxelkiv::test {
namespace {

using Kind = BodyRoom::Kind;
using Ids = std::vector<BodyRoom::Id>;

/// When the request with this number began: the lower, the earlier.
BodyRoom::TimePoint began(int order) {
    return BodyRoom::TimePoint(std::chrono::seconds(order));
}

TEST(BodyRoom, ARequestThatDoesNotFitWaitsHoldingWhatItHeldAndIsHandedItsRoomInTurn) {
    BodyRoom room(100, 10);
    EXPECT_TRUE(room.take(1, Kind::kLarge, 60, began(1)));
    EXPECT_TRUE(room.take(2, Kind::kLarge, 20, began(2)));
    EXPECT_FALSE(room.take(3, Kind::kLarge, 30, began(3)));
    // One that holds room and wants more waits before one that began earlier and holds none.
    EXPECT_FALSE(room.take(2, Kind::kLarge, 50, began(2)));
    EXPECT_TRUE(room.changed());
    EXPECT_EQ(room.admit(), Ids{});
    EXPECT_FALSE(room.changed());

    room.give(1);
    EXPECT_TRUE(room.changed());
    EXPECT_EQ(room.admit(), (Ids{2, 3}));
    // They hold what they waited for: 80 of the 100.
    EXPECT_TRUE(room.take(4, Kind::kLarge, 20, began(4)));
    EXPECT_FALSE(room.take(5, Kind::kLarge, 1, began(5)));

    // A request that gives its room back no longer waits.
    room.give(5);
    room.give(4);
    EXPECT_EQ(room.admit(), Ids{});
}

TEST(BodyRoom, NoneOvertakesTheOneThatWaitsLongestInItsRoomWhileTheOtherRoomGoesOn) {
    BodyRoom room(100, 10);
    EXPECT_TRUE(room.take(1, Kind::kLarge, 80, began(1)));
    EXPECT_TRUE(room.take(2, Kind::kSmall, 10, began(2)));
    EXPECT_FALSE(room.take(3, Kind::kLarge, 50, began(3)));
    EXPECT_FALSE(room.take(4, Kind::kLarge, 30, began(4)));
    EXPECT_FALSE(room.take(5, Kind::kSmall, 5, began(5)));

    // What a request no longer needs of its room goes to those that wait, in turn: the 40 that come free would do
    // for the later one, not for the one before it.
    EXPECT_TRUE(room.take(1, Kind::kLarge, 60, began(1)));
    EXPECT_TRUE(room.changed());
    EXPECT_EQ(room.admit(), Ids{});
    // The small room comes free as its request goes over to the large room with the weight that it was given.
    EXPECT_TRUE(room.take(2, Kind::kLarge, 10, began(2)));
    EXPECT_TRUE(room.changed());
    EXPECT_EQ(room.admit(), Ids{5});
    room.give(1);
    EXPECT_EQ(room.admit(), (Ids{3, 4}));
}

TEST(BodyRoom, RequestsThatAllWaitForMoreOfTheLargeRoomGiveWayToTheOneThatBeganFirst) {
    BodyRoom room(100, 10);
    EXPECT_TRUE(room.take(1, Kind::kLarge, 40, began(1)));
    EXPECT_TRUE(room.take(2, Kind::kLarge, 40, began(2)));
    EXPECT_TRUE(room.take(3, Kind::kSmall, 10, began(3)));
    EXPECT_FALSE(room.take(4, Kind::kLarge, 30, began(4)));
    EXPECT_FALSE(room.take(1, Kind::kLarge, 70, began(1)));
    // One that holds large room goes on: nobody waits for nothing.
    EXPECT_EQ(room.deadlocked(), std::nullopt);
    EXPECT_FALSE(room.take(2, Kind::kLarge, 70, began(2)));
    // Neither the one that holds no large room nor the small room's has a part in it.
    EXPECT_EQ(room.deadlocked(), std::optional<BodyRoom::Id>(2));
    room.give(2);
    EXPECT_EQ(room.admit(), (Ids{1, 4}));
    EXPECT_EQ(room.deadlocked(), std::nullopt);
}

}  // namespace
}  // namespace Oxelkiv::test
