/*
 * Checks how the settings file is loaded and then read by path, with "/a/b/text" standing for the
 * key `text` in the table [a.b]. Each test writes its own file into a temporary root and loads it
 * into the one shared Setting object. A good load replaces what was there, and a failed one keeps
 * it.
 */
#include <gmock/gmock.h>

#include "platform/settings/Setting.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;

TEST(Setting, ReadsValuesListsAndGroupsAsText) {
    const TempRoot root;
    root.write("etc/conf/settings.toml", "[a.b]\ntext = ''\nnumber = -7\nflag = true\nlist = [1, 'x']\n[a.empty]\n");
    Setting& settings = *Setting::instance();
    settings.load();

    std::map<std::string, std::string> group;
    EXPECT_EQ(settings.getGroupParams("/a/b", group), 0);
    // The map is ordered by key. A flag becomes "1", and the list is left out of the group.
    EXPECT_THAT(group, ElementsAre(Pair("flag", "1"), Pair("number", "-7"), Pair("text", "")));
    // The map still holds the three entries from before, so an empty group has to clear it.
    EXPECT_EQ(settings.getGroupParams("/a/empty", group), 0);
    EXPECT_THAT(group, IsEmpty());

    std::vector<std::string> list;
    EXPECT_EQ(settings.getParamList("/a/b/list", list), 0);
    EXPECT_THAT(list, ElementsAre("1", "x"));

    std::string value = "preset";
    // A missing key, a table, a list and a key that the newly loaded file no longer has are all
    // refused as single values, and the caller's text stays as it was.
    for (const char* key : {"/a/b/missing", "/a/b", "/a/b/list", "/oxel/kiv/dn_localne"}) {
        EXPECT_NE(settings.getParamValue(key, value), 0) << key;
    }
    EXPECT_EQ(value, "preset");
    EXPECT_EQ(settings.getParamValue("/a/b/text", value), 0);
    // An empty text counts as a value that was found, unlike a missing key.
    EXPECT_EQ(value, "");
}

TEST(Setting, ABrokenFileGivesOneLineAndChangesNothing) {
    const TempRoot root;
    const auto load = [] { Setting::instance()->load(); };
    // Each text breaks in its second line, which the message must name. The last one leaves a
    // password unclosed, and the message may not quote it.
    for (const char* contents :
         {"a = 1\nb = \n", "a = 1\na = 2\n", "a = 1\nb = [[1]]\n", "a = 1\npassword = \"hush\n"}) {
        root.write("etc/conf/settings.toml", contents);
        EXPECT_THAT(load, ThrowsMessage<std::runtime_error>(
                              AllOf(HasSubstr("settings.toml:2:"), Not(HasSubstr("\n")), Not(HasSubstr("hush")))));
    }
    std::filesystem::remove(Setting::defaultFile());
    EXPECT_THAT(load, ThrowsMessage<std::runtime_error>(HasSubstr("settings.toml: No such file")));

    // This key was there before the failed loads and must still be readable after them.
    std::string value;
    EXPECT_EQ(Setting::instance()->getParamValue("/oxel/kiv/dn_localne", value), 0);
}

}  // namespace
}  // namespace Oxelkiv::test
