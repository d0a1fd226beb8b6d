#include <gmock/gmock.h>

#include <future>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

#include "kiv_impl/cache/Handover.h"

namespace Oxelkiv::test {
namespace {

using namespace std::chrono_literals;

/// An item: the number of its giver, and its place among that giver's items.
using Item = std::pair<int, size_t>;
using Items = Handover<Item>;
constexpr size_t kChunk = Items::kChunk;

/// Gives `count` items as giver `number`, then closes.
void giveAll(Items& handover, int number, size_t count, bool complete = true) {
    Items::Giver giver(handover);
    for (size_t i = 0; i < count; ++i) giver.give({number, i});
    giver.close(complete);
}

/// Takes until the end; the items that came of each giver, in the order in which they came.
std::map<int, std::vector<size_t>> takeAll(Items& handover) {
    std::map<int, std::vector<size_t>> taken;
    for (Items::Chunk chunk; handover.take(chunk);) {
        EXPECT_LE(chunk.size(), kChunk);
        for (const auto& [number, place] : chunk) taken[number].push_back(place);
    }
    return taken;
}

std::vector<size_t> upTo(size_t count) {
    std::vector<size_t> places(count);
    std::iota(places.begin(), places.end(), 0);
    return places;
}

TEST(HandoverTest, TheItemsOfEachGiverComeWholeAndInTheirOrderUntilEveryGiverHasClosed) {
    // More chunks than may wait, and a last one that is not full; the third giver gives nothing.
    constexpr size_t kCount = (Items::kWaitingChunks + 3) * kChunk + 5;
    Items handover(3);
    std::vector<std::jthread> givers;
    givers.emplace_back([&] { giveAll(handover, 0, kCount); });
    givers.emplace_back([&] { giveAll(handover, 1, 7); });
    givers.emplace_back([&] { giveAll(handover, 2, 0); });
    const std::map<int, std::vector<size_t>> taken = takeAll(handover);
    EXPECT_EQ(taken.size(), 2U);
    EXPECT_EQ(taken.at(0), upTo(kCount));
    EXPECT_EQ(taken.at(1), upTo(7));
    EXPECT_TRUE(handover.complete());
    Items::Chunk after;
    EXPECT_FALSE(handover.take(after));
}

TEST(HandoverTest, IsCompleteOnlyWhenEveryGiverClosedComplete) {
    const std::pair<std::vector<bool>, bool> cases[] = {
        {{true}, true}, {{false}, false}, {{true, true}, true}, {{true, false}, false}, {{false, true}, false}};
    for (const auto& [closings, complete] : cases) {
        Items handover(static_cast<int>(closings.size()));
        std::vector<std::jthread> givers;
        for (size_t number = 0; number < closings.size(); ++number) {
            givers.emplace_back([&, number] { giveAll(handover, int(number), 3, closings[number]); });
        }
        // What came before a close that says that something is missing still comes.
        EXPECT_EQ(takeAll(handover).size(), closings.size());
        EXPECT_EQ(handover.complete(), complete) << testing::PrintToString(closings);
    }
}

TEST(HandoverTest, AbandoningReleasesAGiverThatWaitsForRoomAndDropsAllThatWaitsOrComesAfter) {
    Items handover;
    std::promise<void> filled;
    auto giving = std::async(std::launch::async, [&] {
        Items::Giver giver(handover);
        for (size_t i = 0; i < Items::kWaitingChunks * kChunk; ++i) giver.give({0, i});
        filled.set_value();
        // Waits here until the chunks that wait are taken or abandoned.
        for (size_t i = 0; i < 3 * kChunk; ++i) giver.give({0, i});
        giver.close(true);
    });
    filled.get_future().wait();
    Items::Chunk chunk;
    ASSERT_TRUE(handover.take(chunk));
    EXPECT_EQ(chunk.front(), Item(0, 0));
    handover.abandon();
    const bool released = giving.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(released) << "the giver still waits for room";
    if (!released) takeAll(handover);
    giving.get();
    EXPECT_FALSE(handover.take(chunk));
    EXPECT_TRUE(handover.complete());
}

}  // namespace
}  // namespace Oxelkiv::test
