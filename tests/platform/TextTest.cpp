/*
 * Checks the text helpers: lenient and strict parsing of integers, hex in both directions, and
 * printf-like formatting. The parsers are run on tables of good and damaged input. The formatter
 * is compared with fmt's own printf over every pairing of a list of formats with a list of
 * arguments, so a shortcut that writes a conversion without fmt has to give the same text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <tuple>

#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

// Leading space and one sign are accepted and text after the digits is ignored, so " +7 days"
// gives 7. Without a number the result is 0, which includes the two signs of "+-1". 4294967297
// would wrap to 1 in 32 bits and gives INT32_MAX instead.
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

// Unlike toInt32, this one reports failure instead of giving 0, and space or text around the
// digits is enough to fail.
TEST(Text, StrictNumbersAreNothingButSignAndDigits) {
    EXPECT_EQ(parseInteger("-12"), -12);
    for (const char* text : {"", "-", "1x", " 1", "1.5"}) EXPECT_FALSE(parseInteger(text)) << text;
}

TEST(Text, HexKeepsEveryByteAndRefusesDamage) {
    // The length is given because the first byte is zero and would otherwise end the text at once.
    const std::string bytes("\x00\xff\x10", 3);
    EXPECT_EQ(toHex(bytes), "00ff10");
    EXPECT_EQ(fromHex("00FF10"), bytes);
    // An odd number of digits, a letter beyond f, and a sign that a number parser would let pass.
    for (const char* hex : {"0", "0g", "-1"}) EXPECT_FALSE(fromHex(hex)) << hex;
}

TEST(Text, FormattingNeverThrowsAndNeverReadsArgumentsAsFormats) {
    // The "%n" comes in as an argument and must appear as plain text.
    EXPECT_EQ(formatText("%s=%ld", std::string("%n"), 5), "%n=5");
    // One argument for two conversions: the format comes back whole, not half filled in.
    EXPECT_EQ(formatText("%d and %d", 1), "%d and %d");
}

/// What fmt's own printf makes of a format, or the format as it stands where fmt refuses it.
template <class... Args>
std::string formattedByFmt(std::string_view format, const Args&... args) {
    try {
        return fmt::sprintf(format, args...);
    } catch (const fmt::format_error&) {
        return std::string(format);
    }
}

TEST(Text, FormattingWritesEveryConversionInUseAsFmtsPrintfDoesForEveryKindOfArgument) {
    // Those that the service's formats use, the few that are written without fmt's parsing among them, and their
    // neighbours with a flag, width, precision or other length, which fmt parses.
    const char* const formats[] = {"%s",  "%ld",  "%d",   "%u",   "%ls",  "%lu",   "%lld", "%llu",  "%i",
                                   "%li", "%x",   "%02d", "%g",   "%zu",  "%zx",   "% p",  "%5s",   "%-3d",
                                   "%+d", "%hd",  "%c",   "%m",   "%",    "%l",    "%ll",  "%1$s",  "%lx",
                                   "%%",  "a%%b", "50%",  "%s %", "%s%s", "%d%ld", "",     "plain", "%ls>>%lu."};
    // A variable of this type, because a bare nullptr would test another kind of argument than a
    // null C string.
    const char* const noText = nullptr;
    // The limits of several widths stand beside small and negative values, since a conversion such
    // as %x or %u depends on the width and sign of its argument. The text "%d\n" would reveal an
    // argument that is read as a format.
    const auto arguments =
        std::make_tuple(7, -7, 4'000'000'000u, int64_t{-5}, INT64_MIN, UINT64_MAX, size_t{12}, short{-1}, uint8_t{200},
                        true, 'x', std::string("text"), std::string(), std::string("%d\n"), "a C text", noText,
                        std::string_view("a view"), 1.5, SCHAR_MIN, UINT_MAX, INT_MIN);
    for (const char* format : formats) {
        EXPECT_EQ(formatText(format), formattedByFmt(format)) << format;
        // Unpacks the tuple so that each argument meets the format with its own type, first alone
        // and then with all the others behind it. Alone, "%s%s" runs short of arguments; together,
        // most formats have some left over.
        std::apply(
            [&](const auto&... argument) {
                size_t index = 0;
                const auto expectAsFmt = [&](const auto& one) {
                    EXPECT_EQ(formatText(format, one), formattedByFmt(format, one))
                        << format << " of argument " << index++;
                };
                (expectAsFmt(argument), ...);
                EXPECT_EQ(formatText(format, argument...), formattedByFmt(format, argument...)) << format;
            },
            arguments);
    }
    // A fixed expectation beside the comparison, which would not notice a mistake that both sides
    // share.
    EXPECT_EQ(formatText("%s>>code %ld for %s, %u of %d%%", "first", int64_t{7}, std::string("NE=1"), 3u, -2),
              "first>>code 7 for NE=1, 3 of -2%");
}

}  // namespace
}  // namespace Oxelkiv
