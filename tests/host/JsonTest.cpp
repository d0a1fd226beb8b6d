#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/remote/Json.h"
#include "idl/Security.hh"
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
    readJson(nlohmann::json::parse(text), {nullptr, "value"}, value);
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

TEST(Json, InvalidUtf8BecomesTheReplacementCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x01\"é€😀", "\x01\"é€😀"}, {"a\xffz", "a�z"}, {"\xc0\x80", "��"}, {"\xed\xa0\x80", "���"}, {"\xe2\x82", "��"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(nlohmann::json::parse(jsonOf(bytes)), text);
}

}  // namespace
}  // namespace Oxelkiv
