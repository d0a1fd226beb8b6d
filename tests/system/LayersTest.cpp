// scripts/layers, run on a small tree of its own into which a test plants includes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;

// One case: `line` goes into `file` as its second line, and `caught` says whether the script has
// to report it.
struct Include {
    const char* file;
    const char* line;
    bool caught;
};

// The caught cases spell the path with quotes, with angle brackets, relative to the file and with
// extra blanks. The others include a permitted layer, their own folder or a system header.
const Include kIncludes[] = {
    {"kiv_impl/cache/Planted.cpp", "#include \"kiv_impl/service/Request.h\"", true},
    {"kiv_impl/cache/Planted.cpp", "#include <kiv_impl/service/Request.h>", true},
    {"kiv_impl/cache/Planted.cpp", "#include \"../../kiv_impl/service/Request.h\"", true},
    {"kiv_impl/cache/Planted.cpp", "#include \"../service/Request.h\"", true},
    {"kiv_impl/cache/Planted.cpp", "  #  include \"./../rules/NEMaster.h\"", true},
    {"platform/db/Planted.h", "#include <kiv_impl/core/Records.h>", true},
    {"kiv_impl/cache/Planted.cpp", "#include \"kiv_impl/persistence/Database.h\"", false},
    {"kiv_impl/cache/Planted.cpp", "#include <platform/db/Sql.h>", false},
    {"kiv_impl/cache/Planted.cpp", "#include \"ObjectCache.h\"", false},
    {"kiv_impl/cache/Planted.cpp", "#include \"../cache/ObjectCache.h\"", false},
    {"kiv_impl/cache/Planted.cpp", "#include <vector>", false},
    // A file that the architecture page names as reaching upwards.
    {"kiv_impl/core/KIVService.cpp", "#include <kiv_impl/service/Request.h>", false},
};

TEST(Layers, AnIncludeThatPointsUpTheLayersFailsInEveryFormOfItsPath) {
    const TempRoot root;
    // Both files keep their relative paths under the new root. The last case rests on the copied
    // page, which names its file.
    for (const char* file : {"scripts/layers", "docs/architecture.md"}) {
        fs::create_directories((root.path() / file).parent_path());
        fs::copy_file(fs::path(KIV_SOURCE_DIR) / file, root.path() / file);
    }
    ASSERT_EQ(std::system(("git init -q '" + root.path().string() + "'").c_str()), 0);
    for (const Include& include : kIncludes) {
        SCOPED_TRACE(std::string(include.file) + ": " + include.line);
        root.write(include.file, std::string("#include <string>\n") + include.line + "\n");
        const int status =
            std::system(("'" + root.path().string() + "/scripts/layers' 2>'" + root.path().string() + "/out'").c_str());
        // The exit code means something only if the shell ended normally. A script that cannot be
        // started gives 127, which matches neither expected value.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), include.caught ? 1 : 0);
        // The redirection empties `out` on each run, so a report from an earlier case cannot pass
        // for this one.
        EXPECT_EQ(root.read("out").starts_with(std::string(include.file) + ":2: includes "), include.caught)
            << root.read("out");
        // A file left behind would be found again in the next cases: the header planted under
        // platform/db would fail the allowed ones after it.
        fs::remove(root.path() / include.file);
    }
}

}  // namespace
}  // namespace Oxelkiv::test
