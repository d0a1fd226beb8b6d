#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/remote/Operation.h"
#include "idl/Security.hh"
#include "platform/util/Text.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv {
namespace {

template <class Value>
std::string jsonOf(const Value& value) {
    std::string text;
    writeJson(text, value);
    return text;
}

template <class Value>
Value parsed(const std::string& text) {
    Value value{};
    readJson(JsonDocument(text, kDeepestArguments).root(), {nullptr, "value"}, value);
    return value;
}

template <class... Records>
void expectRoundTrips() {
    const auto check = []<class Record>(const Record& record) {
        EXPECT_EQ(toRecord<Record>(parsed<typename Record::Mirrored>(jsonOf(toIDL(record)))), record);
    };
    (check(test::sample<Records>()), ...);
}

TEST(Json, EveryFieldSurvivesTheRoundTrip) {
    expectRoundTrips<NEMass_C, Subnet_C, Link_C, NEGroup_C, TypeInfo_C, ModNEGroup_C, DNRelation_C, ImportNE_C,
                     AutoDiscovInfo_C, AutoDiscovResult_C, SCmdResult_C>();
    EXPECT_EQ(jsonOf(parsed<SecretKey>(R"("00FF10")")), R"("00ff10")");
    EXPECT_EQ(parsed<NEGroup>(R"({"class": 7})")._cxx_class, 7);
}

TEST(Json, WhatIsLeftOutTakesTheDefaultOfTheServicesRecord) {
    EXPECT_EQ(toVector<NE_C>(parsed<NESeq>("[{}, {}]")), std::vector<NE_C>(2));
    EXPECT_EQ(parsed<DefaultSnmpParaKey>("{}").iVersion, 0);
}

TEST(Json, MembersAreReadInTheOrderOfTheirKeysAndAKeyNamedTwiceIsRefused) {
    const auto refusalOf = [](const std::string& text) -> std::string {
        try {
            parsed<NEGroup>(text);
        } catch (const BadRequest& refusal) {
            return refusal.what();
        }
        return "";
    };
    std::string many;  // more members than an object sorts in place
    for (int number = 20; number > 0; --number) many += formatText("\"z%02d\": 1, ", number);
    const std::pair<std::string, std::string> cases[] = {
        {R"({"zz": 1, "class": "x"})", "value.class: expected an integer"},
        {R"({"class": 7, "class": 7})", "value.class: named twice"},
        {R"({"class": 7, "\u0063lass": 7})", "value.class: named twice"},
        {"{" + many + R"("class": 7})", "value.z01: unknown field"},
        {"{" + many + R"("class": 7, "a": 1, "z07": 1})", "value.z07: named twice"},
    };
    for (const auto& [text, refusal] : cases) EXPECT_EQ(refusalOf(text), refusal) << text;
}

TEST(Json, TextsKeysAndNumbersReadAsTheParserReadsThem) {
    const std::string texts[] = {
        R"("")",    R"("plain")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u00e9\u20ac\ud83d\ude00z")", R"("\u0041\u0000")",
        R"("a\\")", R"("\\\"\\")"};
    for (const std::string& text : texts) {
        const JsonDocument document(text, 1);
        EXPECT_EQ(document.root().text(), nlohmann::json::parse(text).get<std::string>()) << text;
    }
    EXPECT_EQ(parsed<NEGroup>(R"({"\u0063lass": 7})")._cxx_class, 7);
    const std::string numbers =
        "[0, -0, 7, -7, 18446744073709551615, 18446744073709551616, -9223372036854775809, 1.5, 2E3]";
    const JsonDocument document(numbers, 1);
    JsonElements elements(document.root());
    for (const auto& expected : nlohmann::json::parse(numbers)) {
        const JsonValue number = *elements.next();
        EXPECT_EQ(number.isInteger(), expected.is_number_integer()) << expected;
        EXPECT_EQ(number.kind() == JsonValue::Kind::kUnsigned, expected.is_number_unsigned()) << expected;
        EXPECT_EQ(number.number(), expected.get<double>()) << expected;
    }
    EXPECT_FALSE(elements.next());
}

TEST(Json, SequencesThatGrowKeepEveryElement) {
    std::vector<NE_C> nes(100, test::sample<NE_C>());
    for (size_t i = 0; i < nes.size(); ++i) nes[i].dn = formatText("NE=%zu", i);
    EXPECT_EQ(toVector<NE_C>(parsed<NESeq>(jsonOf(toSequence<NESeq>(nes)))), nes);
    std::string dns = "[\"0\"";
    for (int i = 1; i < 100; ++i) dns += formatText(",\"%d\"", i);
    const DNSeq read = parsed<DNSeq>(dns + "]");
    ASSERT_EQ(read.length(), 100);
    EXPECT_STREQ(read[99], "99");
}

TEST(Json, InvalidUtf8BecomesTheReplacementCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x01\"é€😀", "\x01\"é€😀"}, {"a\xffz", "a�z"}, {"\xc0\x80", "��"}, {"\xed\xa0\x80", "���"}, {"\xe2\x82", "��"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(nlohmann::json::parse(jsonOf(bytes)), text);
}

}  // namespace
}  // namespace Oxelkiv
