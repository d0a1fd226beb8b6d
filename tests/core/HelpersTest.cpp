#include <arpa/inet.h>
#include <gmock/gmock.h>

#include "kiv_impl/core/CFieldAndBit.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "tests/support/ManualClock.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;
using Texts = std::vector<std::string>;

void expectVerdicts(const auto& check, const Texts& accepted, const Texts& refused) {
    for (const std::string& text : accepted) EXPECT_TRUE(check(text)) << text;
    for (const std::string& text : refused) EXPECT_FALSE(check(text)) << text;
}

TEST(KIVUtils, JudgesTexts) {
    expectVerdicts(KIVUtils::isInt, {" 42 ", "-7", "-2147483648"}, {"042", "+5", "4x", "", "2147483648", "4294967297"});
    expectVerdicts(KIVUtils::isAllNum, {"", "007"}, {"12a", "-1"});
    expectVerdicts(KIVUtils::isValidTime, {"02:30:00", "23:59:59", "2:3:4", "::"},
                   {"", "24:00:00", "0:60:0", "0:0:-1", "12:30", "1:2:3:4", "4294967297:0:0"});
    expectVerdicts([](const std::string& text) { return KIVUtils::IsTextUTF8(text.data(), std::ssize(text)) == 1; },
                   {"", "aé€😀", "\xC0\x80"}, {"\xC3", "\x80", "\xC3\xA9\xA9", "\xE2\x82z", "\xF8\x80\x80\x80\x80"});
}

TEST(KIVUtils, SplitsTrimsAndQuotes) {
    Texts parts = {"kept"};
    for (const char* text : {"", "a,,c", ","}) KIVUtils::strSplit(text, parts, ',');
    EXPECT_THAT(parts, ElementsAre("kept", "a", "", "c", "", ""));

    Texts padded = {"\t a b \r\n", "  "};
    for (std::string& text : padded) KIVUtils::trimStr(text);
    EXPECT_THAT(padded, ElementsAre("a b", ""));

    std::string sql = "dn in ";
    KIVUtils::getINStringFromVec({"a'b", "\\"}, sql);
    EXPECT_EQ(sql, "dn in ('a''b','\\')");
    EXPECT_EQ(KIVUtils::getConnectString(5, -17, '_'), "-17_5");
}

TEST(KIVUtils, JoinsAndCopiesCollections) {
    Texts joined(4, "old");
    KIVUtils::vecToString({1, -2, 3}, joined[0], ',');
    KIVUtils::vecToString({}, joined[1], ',');
    KIVUtils::listToString(std::list<int32_t>{4}, joined[2], ';');
    KIVUtils::listToString(std::list<std::string>{"a b", ""}, joined[3], '/');
    EXPECT_THAT(joined, ElementsAre("1,-2,3", "", "4", "a b/"));

    std::string sql = "dn in ";
    KIVUtils::getINStringFromSet({"b", "a'"}, sql);
    EXPECT_EQ(sql, "dn in ('a''','b')");

    std::set<std::string> names = {"c"};
    KIVUtils::strVec2strSet({"b", "c", "b"}, names);
    EXPECT_THAT(names, ElementsAre("b", "c"));
    std::set<int32_t> ids = {1};
    KIVUtils::intVec2intSet({3, 1}, ids);
    EXPECT_THAT(ids, ElementsAre(1, 3));
    std::vector<int32_t> listed = {9};
    KIVUtils::intSet2intVec({3, 1}, listed);
    EXPECT_THAT(listed, ElementsAre(9, 1, 3));

    std::string hex = "old";
    KIVUtils::ConvertChartoHexString("\x01\xab", 2, hex);
    EXPECT_EQ(hex, "01ab");
}

TEST(KIVUtils, WritesLocalTimeAndUtc) {
    const ManualClock clock;
    setenv("TZ", "AAA-5:30", 1);
    std::string text;
    KIVUtils::getLocalTime(text, "%04d-%02d-%02d %02d:%02d:%02d");
    EXPECT_EQ(text, "2030-01-15 17:30:00");
    KIVUtils::getCurrentGMTime(text, kCreateTimeFormat);
    EXPECT_EQ(text, "2030-01-15 12:00:00 GMT");
}

TEST(CFieldAndBit, MasksNeedTheListedSpellingAndNamesDoNot) {
    const std::tuple<int, std::set<std::string>, int32_t> masks[] = {
        {0, {"label", "memo", "sync"}, 0x222},
        {0, {"Label", "ipaddr"}, 0},
        {1, {"dn", "interfaceid"}, 0x4000001},
        {2, {"sync"}, 1 << 11},
        {3, {"childNE", "memo"}, 0x60},
        {4, {"createtime"}, 1 << 9},
        {5, {"szEngineID"}, 1 << 20},
        {6, {"szGetCommunity", "iUserID"}, 0x80004},
        {7, {"dn"}, 0},
        {-1, {"dn"}, 0},
    };
    for (const auto& [kind, names, mask] : masks) EXPECT_EQ(CFieldAndBit::getBitMask(names, kind), mask) << kind;

    EXPECT_EQ(CFieldAndBit::getFieldName("SZGETCOMMUNITY", 5), "szGetCommunity");
    EXPECT_EQ(CFieldAndBit::getFieldName("IPADDR", 0), "IPADDR");
    EXPECT_TRUE(CFieldAndBit::isValidField("IPADDR", 1));
    EXPECT_FALSE(CFieldAndBit::isValidField("dn", 6));
}

TEST(AddressText, TheIPv6ParserKeepsItsQuirks) {
    const std::pair<const char*, const char*> accepted[] = {
        {"::", "0:0:0:0:0:0:0:0"},
        {"1::", "1:0:0:0:0:0:0:0"},
        {"FE80::a1%12x", "fe80:0:0:0:0:0:0:a1"},
        {"  1::2/64 and more", "1:0:0:0:0:0:0:2"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"::ffff:01.2.3.0", "0:0:0:0:0:ffff:102:300"},
        {"1:2:3:4:5:6::7.8.9.10", "1:2:3:4:5:6:708:90a"},
        {"::1.2.3.", "0:0:0:0:0:0:1:203"},
    };
    for (const auto& [text, expected] : accepted) {
        in6_addr address{};
        ASSERT_TRUE(CKIVCommon::parse_coloned_ipstring(text, address)) << text;
        std::string written;
        CKIVCommon::ZudCvtIPV6Addr2Colon(address, written);
        EXPECT_EQ(written, expected);
    }
    expectVerdicts(CKIVCommon::IsIPV6, {},
                   {"",
                    "1",
                    "1.2.3.4",
                    "1:2:3:4:5:6:7",
                    "1:2:3:4:5:6:7::",
                    "::2:3:4:5:6:7:8",
                    "1::2::3",
                    ":::1",
                    "12345::1",
                    "g::1",
                    "\t::1",
                    "fe80::1%",
                    "fe80::1%1234",
                    "::1.2.3",
                    "::1.2.3.00",
                    "::1.2.3.256",
                    "::1.2.3.a",
                    "::1.2.3.4.5",
                    "1.2.3.4::1",
                    "1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1",
                    "1111:2222:3333:4444:5555:6666:123.123.123.123",
                    "::1" + std::string(57, ' ')});
}

TEST(AddressText, ConvertsNumericAddressesOnly) {
    uint32_t address = 0;
    std::string text;
    EXPECT_EQ(CKIVCommon::ZudCvtIPV4Dot2Ul(" 10.0.0.1 ", address), 1);
    EXPECT_EQ(address, htonl(0x0A000001));
    EXPECT_EQ(CKIVCommon::ZudCvtIPV4Ul2Dot(address, text), 1);
    EXPECT_EQ(text, "10.0.0.1");
    for (const char* refused : {" ", "255.255.255.255", "1.2.3.256"}) {
        EXPECT_EQ(CKIVCommon::ZudCvtIPV4Dot2Ul(refused, address), 0) << refused;
        EXPECT_EQ(address, 0U);
    }
    in6_addr six{};
    expectVerdicts([&](const std::string& each) { return CKIVCommon::ZudCvtIPV6Colon2Addr(each, six) == 1; },
                   {"fe80::1"}, {"localhost", "10.0.0.1", ""});
    EXPECT_EQ(six.s6_addr[0], 0xFE);
}

std::string featuresOf(const TypeInfo_C& type) {
    std::string text;
    for (const FeatureInfo_C& each : type.features) text += each.featurename + "=" + each.featurevalue + " ";
    return text;
}

TEST(TypeFeatures, ADeviceTypeIsCompletedWithDefaults) {
    TypeInfo_C completed;
    CKIVCommon::CheckDevTypeFeature(
        {1001, "T", 1, {{"UserCreatable", "1"}, {"Protocol", " "}, {"label", "first"}, {" label", "second"}}},
        completed);
    EXPECT_EQ(featuresOf(completed),
              "DaemonProcID=0 DevSeriesID=0 DevSeriesName=first DevSysOID=OSS-OID DevTypeID=65535 DevTypeName=first "
              "DevVersionID=1001 DevVersionName=first EnableUpdate=0 ExtAttr=0 Protocol=0 SupportZone=0 "
              "create-by-Client=1 label=first ");
}

TEST(TypeFeatures, UserCreatableGivesWayToCreateByClient) {
    const std::pair<std::vector<FeatureInfo_C>, const char*> cases[] = {
        {{{"UserCreatable", "1"}, {"create-by-Client", "0"}}, "create-by-Client=0 "},
        {{{"UserCreatable", "1"}, {" UserCreatable", "2"}}, "UserCreatable=1 create-by-Client=2 "},
        {{{"UserCreatable", ""}}, "UserCreatable= "},
    };
    for (const auto& [features, expected] : cases) {
        TypeInfo_C completed;
        CKIVCommon::CheckTypeFeature({.features = features}, completed);
        EXPECT_EQ(featuresOf(completed), expected);
    }
}

TEST(TypeFeatures, DescribeADeviceType) {
    const std::vector<TypeInfo_C> types = {
        {5, "A", 0, {{"label", "L"}, {"DevSeriesName", "S"}, {"create-by-Client", "2"}, {"UserCreatable", "1"}}},
        {6, "B", 0, {{"DevTypeID", "7"}}}};
    std::list<DevTypeInfo_C> devTypes;
    CKIVCommon::typeInfoVec2DevTypeList(types, devTypes, true);
    ASSERT_EQ(devTypes.size(), 1U);
    const DevTypeInfo_C& first = devTypes.front();
    EXPECT_THAT(std::tie(first.DevVersionID, first.DevVersionName, first.DevSeriesName, first.UserCreatable),
                FieldsAre(5, "L", "S", 2));

    CKIVCommon::typeInfoVec2DevTypeList(types, devTypes, false);
    EXPECT_EQ(devTypes.back().DevTypeID, 7);
}

TEST(AttributeChanges, TheLastValueOfANameWins) {
    std::vector<ModifyAttr_C> target = {{"memo", "x"}};
    CKIVCommon::UnionAttrVec({{"label", "a"}, {"memo", "b"}, {"label", "c"}}, target);
    EXPECT_THAT(target, ElementsAre(ModifyAttr_C{"memo", "b"}, ModifyAttr_C{"label", "c"}));
}

}  // namespace
}  // namespace Oxelkiv::test
