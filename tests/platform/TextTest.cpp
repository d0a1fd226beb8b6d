#include <gtest/gtest.h>

#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

TEST(Text, NumbersSaturateInsteadOfWrapping) {
    const std::pair<const char*, int32_t> cases[] = {{"42", 42},
                                                     {" +7 days", 7},
                                                     {"-3", -3},
                                                     {"", 0},
                                                     {"abc", 0},
                                                     {"+-1", 0},
                                                     {"4294967297", INT32_MAX},
                                                     {"-99999999999999999999999", INT32_MIN}};
    for (const auto& [text, value] : cases) EXPECT_EQ(toInt32(text), value) << text;
}

TEST(Text, StrictNumbersAreNothingButSignAndDigits) {
    EXPECT_EQ(parseInteger("-12"), -12);
    for (const char* text : {"", "-", "1x", " 1", "1.5"}) EXPECT_FALSE(parseInteger(text)) << text;
}

TEST(Text, HexKeepsEveryByteAndRefusesDamage) {
    const std::string bytes("\x00\xff\x10", 3);
    EXPECT_EQ(toHex(bytes), "00ff10");
    EXPECT_EQ(fromHex("00FF10"), bytes);
    for (const char* hex : {"0", "0g", "-1"}) EXPECT_FALSE(fromHex(hex)) << hex;
}

TEST(Text, FormattingNeverThrowsAndNeverReadsArgumentsAsFormats) {
    EXPECT_EQ(formatText("%s=%ld", std::string("%n"), 5), "%n=5");
    EXPECT_EQ(formatText("%d and %d", 1), "%d and %d");
}

}  // namespace
}  // namespace Oxelkiv
