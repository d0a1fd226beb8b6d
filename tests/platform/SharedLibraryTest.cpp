#include <dlfcn.h>
#include <gmock/gmock.h>

#include <memory>

#include "platform/os/SharedLibrary.h"

namespace Oxelkiv::test {
namespace {

constexpr char kFactory[] = "create_extendNE";

/// The loader knows a library by the name it was opened under, "/proc/self/fd/<n>". A library that stays loaded after
/// its holder goes must keep that number, or the next library opened under it would be taken for the old one.
TEST(SharedLibrary, ALibraryThatStaysLoadedKeepsItsNameFromTheNextFile) {
    auto first = std::make_unique<SharedLibrary>(KIV_PLUGIN_DIR "/faulty_extension.so");
    const SharedLibrary holder(KIV_PLUGIN_DIR "/faulty_extension.so");
    void* const firstFactory = first->symbol(kFactory);
    ASSERT_NE(firstFactory, nullptr);
    first.reset();

    const SharedLibrary next(KIV_PLUGIN_DIR "/core_guard.so");
    EXPECT_NE(next.symbol(kFactory), nullptr);
    EXPECT_NE(next.symbol(kFactory), firstFactory);
    EXPECT_EQ(holder.symbol(kFactory), firstFactory);
}

/// The libraries loaded after one, and the types that they share with it, find its symbols.
TEST(SharedLibrary, ALibrarysSymbolsAreSeenByThoseLoadedAfterIt) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, kFactory), nullptr);
    const SharedLibrary library(KIV_PLUGIN_DIR "/faulty_extension.so");
    EXPECT_EQ(dlsym(RTLD_DEFAULT, kFactory), library.symbol(kFactory));
}

}  // namespace
}  // namespace Oxelkiv::test
