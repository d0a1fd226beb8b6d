/*
 * Runs a thousand short threads through one ThreadGroup and checks that their stacks do not pile
 * up while the group still lives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "platform/os/ThreadGroup.h"

namespace Oxelkiv {
namespace {

TEST(ThreadGroup, EndedThreadsAreJoinedAsTheyGo) {
    // Each line of this file is one memory mapping of the process, and a thread's stack takes at
    // least one.
    const auto mappingCount = [] {
        std::ifstream maps("/proc/self/maps");
        return std::count(std::istreambuf_iterator<char>(maps), {}, '\n');
    };
    ThreadGroup group;
    const auto before = mappingCount();
    for (int i = 0; i < 1000; ++i) {
        // Waiting for the flag makes the threads run one after another and keeps it alive while
        // the thread uses it.
        std::atomic_flag ran;
        ASSERT_TRUE(group.spawn([&] { ran.test_and_set(); }));
        while (!ran.test()) std::this_thread::yield();
    }
    EXPECT_LT(mappingCount() - before, 1000) << "a thread that is not joined keeps its stack";
}

}  // namespace
}  // namespace Oxelkiv
