/*
 * Pins down how CZudIP parses, prints, steps and compares addresses, and how CIPScopeIDManager
 * adds IPv6 zones to them. The address tests work on independent values, mostly through tables of
 * literal text and expected answers. The zone test uses the shared manager: Init fills its table
 * from the output of a shell command, and later lookups depend on what that run has learnt.
 */
#include <gmock/gmock.h>

#include "kiv_impl/device/CIPScopeIDManager.h"
#include "kiv_impl/device/CZudIP.h"

namespace Oxelkiv {
namespace {

TEST(Address, ParsesClassifiesAndPrints) {
    // Type is 1 for IPv4, 2 for IPv6 and 0 for text that does not parse, which also prints as
    // nothing. Spaces are accepted around an IPv4 address but not before an IPv6 one. The packed
    // form shortens the first run of at least two zero groups, even if a later run is longer:
    // 1:0:0:2:0:0:0:3 becomes 1::2:0:0:0:3. Single zero groups stay as they are.
    const struct {
        const char* text;
        const char* full;
        const char* packed;
        int type, tunnel, addressClass;
    } cases[] = {
        {" 10.0.0.1 ", "10.0.0.1", "10.0.0.1", 1, 0, 0},
        {"0x7f.1", "127.0.0.1", "127.0.0.1", 1, 0, 0},
        {"255.255.255.255", "", "", 0, 0, 0},
        {"localhost", "", "", 0, 0, 0},
        {" ::1", "", "", 0, 0, 0},
        {"::", "0:0:0:0:0:0:0:0", "::", 2, 0, 3},
        {"::1", "0:0:0:0:0:0:0:1", "::1", 2, 0, 3},
        {"1::", "1:0:0:0:0:0:0:0", "1::", 2, 0, 3},
        {"FE80::1%7", "fe80:0:0:0:0:0:0:1", "fe80::1", 2, 0, 1},
        {"fec0::1", "fec0:0:0:0:0:0:0:1", "fec0::1", 2, 0, 2},
        {"fe80::5efe:10.0.0.1", "fe80:0:0:0:0:5efe:a00:1", "fe80::5efe:a00:1", 2, 3, 1},
        {"2002:a00:1::1", "2002:a00:1:0:0:0:0:1", "2002:a00:1::1", 2, 1, 3},
        {"2001:0:1::1", "2001:0:1:0:0:0:0:1", "2001:0:1::1", 2, 4, 3},
        {"::ffff:10.0.0.1", "0:0:0:0:0:ffff:a00:1", "::ffff:a00:1", 2, 5, 3},
        {"1:0:0:2::3", "1:0:0:2:0:0:0:3", "1::2:0:0:0:3", 2, 0, 3},
        {"10:0:2:30:0:5:6:0", "10:0:2:30:0:5:6:0", "10:0:2:30:0:5:6:0", 2, 0, 3},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        const CZudIP ip(expected.text);
        EXPECT_EQ(ip.ToString(), expected.full);
        EXPECT_EQ(ip.ToPackString(), expected.packed);
        EXPECT_EQ(ip.Type(), expected.type);
        EXPECT_EQ(ip.GetIPv6TunnelType(), expected.tunnel);
        EXPECT_EQ(ip.GetIPv6AddrClass(), expected.addressClass);
    }
}

TEST(Address, LoopbackAndMulticastAreToldByTheBytes) {
    const std::tuple<const char*, bool, bool> cases[] = {
        {"::1", true, false}, {"ff02::1", false, true}, {"::", false, false}, {"fe80::1", false, false}};
    for (const auto& [text, loopback, multicast] : cases) {
        const CZudIP ip(text);
        EXPECT_EQ(ip.IsIPv6LoopBackAddr(), loopback) << text;
        EXPECT_EQ(ip.IsIPv6MulticastAddr(), multicast) << text;
    }
}

TEST(Address, StepsAndMasksWithinItsFamily) {
    CZudIP ip("10.0.0.255");
    EXPECT_EQ((ip++).ToString(), "10.0.0.255");
    EXPECT_EQ((ip--).ToString(), "10.0.1.0");
    EXPECT_EQ(ip.ToString(), "10.0.0.255");
    EXPECT_EQ((--CZudIP()).ToString(), "255.255.255.255");
    EXPECT_EQ(++(--CZudIP()), CZudIP("0.0.0.0"));
    EXPECT_FALSE((++CZudIP("none")).IsValid());

    CZudIP lastLinkLocal("febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ((++lastLinkLocal).ToPackString(), "fec0::");
    // The class stays as it was when the text was parsed: the bytes now read fec0::, but a step
    // does not derive the class again.
    EXPECT_EQ(lastLinkLocal.GetIPv6AddrClass(), CZudIP::kLinkLocal);

    EXPECT_EQ((CZudIP("10.1.2.3") & CZudIP("255.255.255.0")).ToString(), "10.1.2.0");
    // A mask of the other family leaves the address unchanged.
    EXPECT_EQ((CZudIP("10.1.2.3") & CZudIP("ff00::")).ToString(), "10.1.2.3");
}

TEST(Address, ComparisonsAcrossTypesAreNoNegationsOfEachOther) {
    // Lists the operators that hold, so that one string also shows those that do not.
    const auto thatHold = [](const char* leftText, const char* rightText) {
        const CZudIP left(leftText);
        const CZudIP right(rightText);
        return std::string(left == right ? " ==" : "") + (left != right ? " !=" : "") + (left < right ? " <" : "") +
               (left > right ? " >" : "") + (left <= right ? " <=" : "") + (left >= right ? " >=" : "");
    };
    EXPECT_EQ(thatHold("10.0.0.1", "10.0.0.1"), " == <= >=");
    // The leading bytes decide: 0 is below 1 in the third place, although 200 is above 1 in the
    // last.
    EXPECT_EQ(thatHold("10.0.0.200", "10.0.1.1"), " != < <=");
    // Bytes compare as unsigned values, otherwise ff would sort below 7f.
    EXPECT_EQ(thatHold("ff00::", "7f00::"), " != > >=");
    // Between different types only the order of the types counts, IPv4 before IPv6 and invalid
    // before both. Even != is false here, so it cannot stand in for "not ==".
    EXPECT_EQ(thatHold("200.0.0.1", "::1"), " <");
    EXPECT_EQ(thatHold("::1", "200.0.0.1"), " >");
    EXPECT_EQ(thatHold("0.0.0.0", "none"), " >");
    EXPECT_EQ(thatHold("none", "0.0.0.0"), "");
    EXPECT_EQ(thatHold("none", "neither"), " ==");
}

TEST(Zones, AreLearntPerClassAndTunnelType) {
    CIPScopeIDManager& zones = *CIPScopeIDManager::Instance();
    const auto withZone = [&](const std::string& address, bool forFormatter = false) {
        std::string result;
        zones.ConvertToIPWithScopeID(address, result, forFormatter);
        return result;
    };
    // The first line has no zone after its address and adds nothing. The others give the
    // link-local zones 11 and 14 and the site-local zone 3.
    ASSERT_EQ(zones.Init("echo '9% a: fe80::9'; echo 'a: fe80::1%11'; echo 'b: fe80::2%14'; echo 'c: fec0::1%3'"), 0);
    // The zone learnt first for the class is used, here 11 and not 14.
    EXPECT_EQ(withZone("fe80::7"), "fe80::7%11");
    // For a formatter the percent sign is doubled, so that it prints as one.
    EXPECT_EQ(withZone("fec0::7", true), "fec0::7%%3");
    // This address is link-local too, but zones are kept per tunnel type and none was learnt for
    // this one, hence 0.
    EXPECT_EQ(withZone("fe80::5efe:10.0.0.1"), "fe80::5efe:10.0.0.1%0");
    for (const char* other : {"254.128.0.1", "2001:db8::1", "none"}) EXPECT_EQ(withZone(other), other);
    std::vector<int32_t> known{1};
    zones.GetScopeIDLstByIP("fe80::7", known);
    // The zones are appended to what the caller's list already holds.
    EXPECT_THAT(known, testing::ElementsAre(1, 11, 14));

    EXPECT_EQ(zones.printWithZone("FE80:0::7"), "fe80::7%11");
    // An interface name becomes its index, which is 1 for the loopback interface.
    EXPECT_EQ(zones.printWithZone("fe80::7%lo"), "fe80::7%1");
    EXPECT_EQ(zones.printWithZone("127.0.0.1 -f %n"), "127.0.0.1");
    EXPECT_EQ(zones.printWithZone("tcp:localhost"), "");

    EXPECT_EQ(zones.Init("/no/such/program 2>/dev/null"), -1);
    // The failed Init has dropped the zones learnt before, so the lookup falls back to 0.
    EXPECT_EQ(withZone("fe80::7"), "fe80::7%0");
}

}  // namespace
}  // namespace Oxelkiv
