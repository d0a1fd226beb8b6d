#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace Oxelkiv::test {

/// Moves the process into a network namespace of its own with nothing but loopback. Called before any thread starts.
void enterNetworkNamespace();

/// False where the machine allows no namespace.
bool hasNetworkNamespace();

}  // namespace Oxelkiv::test

/// Skips a test that the machine cannot run. Under CI nothing is skipped: the test fails instead.
#define KIV_REQUIRE(condition, reason)             \
    do {                                           \
        if (condition) break;                      \
        if (std::getenv("CI")) FAIL() << (reason); \
        GTEST_SKIP() << (reason);                  \
    } while (false)

#define KIV_REQUIRE_NETWORK_NAMESPACE() \
    KIV_REQUIRE(::Oxelkiv::test::hasNetworkNamespace(), "this machine allows no network namespace")
