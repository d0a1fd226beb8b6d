/*
 * Checks the service's programming interface, its message bus and its time zone text from outside.
 * Where an answer depends on settings, the test writes a list into a temporary root and then
 * compares what the service makes of it. The inputs include malformed tokens, numbers beyond 32
 * bits and entries that are not numbers, and such input must never widen what a user may do.
 */
#include <gmock/gmock.h>

#include "idl/Security.hh"
#include "platform/api/KIVAPI.h"
#include "platform/bus/VylCdr.h"
#include "platform/timezone/OxelTZone.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;

// Ann's list holds NE=1, so only NE=10 is refused to her, while bob has no list and is refused
// both. A service token is refused nothing. Text that does not fit the expected form as a whole,
// through a wrong value type, an extra key or a cut end, leaves no rights, even where it names
// ann.
TEST(ServiceApi, ATokenManagesOnlyItsUsersDomain) {
    const TempRoot root;
    root.setList("/oxel/security/manageDomain/ann", {"NE=1"});
    const std::set<std::string> all = {"NE=1", "NE=10"};
    const std::pair<const char*, std::set<std::string>> cases[] = {
        {R"({"user": "ann", "service": false})", {"NE=10"}},
        {R"({"user": "bob"})", all},
        {R"({"user": "bob", "service": true})", {}},
        {R"({"user": "ann\u0000x"})", all},
        {R"({"user": "ann", "service": "true"})", all},
        {R"({"service": true, "extra": 1})", all},
        {R"({"service": true)", all},
        {"ann", all},
        {"", all},
    };
    for (const auto& [text, expected] : cases) {
        SecurityToken token;
        // Set beforehand so that a conversion that left the token untouched on bad text would show
        // up as nothing refused.
        token.service = true;
        KIVAPI::ConvertTokenType(text, token);
        std::set<std::string> refused;
        EXPECT_EQ(KIVAPI::CheckManageDomain(token, {"NE=1", "NE=10"}, refused), 0);
        EXPECT_EQ(refused, expected) << text;
    }
}

TEST(ServiceApi, HiddenSubnetTypesComeFromTheSettings) {
    const TempRoot root;
    KIVAPI* api = KIVAPI::Instance();
    EXPECT_FALSE(api->IsHaveHiddenSN());

    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits. It makes the call report an error,
    // yet the valid 7 beside it is still taken and type 1 does not become hidden.
    root.setList("/oxel/kiv/hiddenSubnetTypes", {"4294967297", "7"});
    EXPECT_NE(api->initHiddenSubnetType(), 0);
    EXPECT_TRUE(api->IsHaveHiddenSN());
    EXPECT_TRUE(api->IsHideSubnet(7));
    EXPECT_FALSE(api->IsHideSubnet(1));
}

// A label of 255 characters fits and one of 256 does not. The harmless pair in front shows that
// the check goes on past the first pair.
TEST(ServiceApi, FieldPairsHaveTheValueFirst) {
    EXPECT_TRUE(KIVAPI::CheckFieldLength({{std::string(255, 'x'), "tbl_ne_label"}}));
    EXPECT_FALSE(KIVAPI::CheckFieldLength({{"", "tbl_ne_dn"}, {std::string(256, 'x'), "tbl_ne_label"}}));
}

TEST(MessageBus, KnowsTheAdministratorsAndNothingElse) {
    const TempRoot root;
    // A lax conversion would read "nobody" as 0, which is why user 0 is asked about too.
    root.setList("/oxel/security/administrators", {"7", "nobody"});
    OutParamSeq answer;
    for (const int32_t user : {7, 0, -7}) {
        ASSERT_EQ(VylCdr::invoke({}, CMD_SM_UserManager_isInAdminGroups, {Oxelsm::UserName{user}}, answer), 0);
        EXPECT_EQ(std::any_cast<bool>(answer.outParams.at(0)), user == 7);
    }
    EXPECT_EQ(VylCdr::invoke({}, 1, {}, answer), VylCdr::kNoRoute);
}

// POSIX counts the offset in TZ westwards, so "AAA-5:30" lies east of UTC and the sign turns
// round. "AAA0:30" has no whole hour, and its minus must survive all the same.
TEST(TimeZone, IsTheDistanceFromUtc) {
    for (const auto& [zone, expected] :
         {std::pair("AAA-5:30", "UTC+05:30"), {"AAA0:30", "UTC-00:30"}, {"UTC0", "UTC+00:00"}}) {
        setenv("TZ", zone, 1);
        EXPECT_EQ(OxelTZone::getServerTZInfo(), expected);
    }
}

}  // namespace
}  // namespace Oxelkiv::test
