#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/trace/LogFile.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;

/// What the file holds.
std::string onDisk(const fs::path& file) {
    std::ostringstream contents;
    contents << std::ifstream(file).rdbuf();
    return contents.str();
}

TEST(LogFile, RotatesWithoutLosingALineOrFollowingALinkAtACopy) {
    const TempRoot root;
    const fs::path target = root.path() / "target";
    root.write("target", "precious\n");
    fs::create_symlink(target, root.path() / "log/test.2.log");

    constexpr int kLines = 45'000;
    const std::string text(1000, 'x');
    {
        const LogFile log("test.log", LogFile::Flushing::kOnRequest);
        for (int line = 0; line < kLines; ++line) log.write(text);
    }
    size_t lines = 0;
    for (const char* name : {"test.log", "test.1.log", "test.2.log"}) {
        const fs::path copy = root.path() / "log" / name;
        EXPECT_FALSE(fs::is_symlink(copy)) << name;
        EXPECT_LE(fs::file_size(copy), 20 << 20) << name;
        EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
        lines += std::ranges::count(onDisk(copy), '\n');
    }
    EXPECT_EQ(lines, kLines);
    EXPECT_EQ(onDisk(target), "precious\n");
}

}  // namespace
}  // namespace Oxelkiv::test
