// Attributes, statuses, features and relations.

#include "tests/support/DatabaseFaults.h"
#include "tests/support/TreeTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Values = std::vector<std::pair<std::string, std::string>>;

// The helpers send a change and reduce the answer to one string: the overall return code, then
// "dn:code" for each refused object. "5000 b1:10103" thus means that b1 was refused with 10103
// while something else in the request stood. The tests compare these strings whole, so the order
// of the refusals counts as well.
class ModifyTest : public TreeTest {
protected:
    // A dn may occur more than once in `changes`: each occurrence becomes an entry of its own and
    // keeps its place, which the tests on merging and on the length limit need. An object can
    // therefore not be used as a map here.
    std::string modifyBatch(const std::string& operation, const std::vector<std::pair<std::string, Values>>& changes,
                            const Json& token = kServiceToken) {
        Json list;
        for (const auto& [dn, values] : changes) list.push_back({{"dn", dn}, {"attrs", attrsOf(values)}});
        return outcomeOf(call(operation, {{"token", token}, {"changes", list}, {"check", 1}}));
    }

    /// Each entry is NE, feature, adapter and protocol version, and goes into an item of its own.
    std::string modifyFeatures(const std::vector<Texts>& entries) {
        Json changes;
        // All four texts are read without a look at the size, so an entry must be complete, with
        // "" for what is to stay empty.
        for (const Texts& entry : entries) {
            changes.push_back(
                {{"dn", entry[0]},
                 {"features", {{{"feature", entry[1]}, {"adapter", entry[2]}, {"protocolver", entry[3]}}}}});
        }
        return outcomeOf(call("NEMgr/ModifyNEFeature", {{"changes", changes}}));
    }

    // Shows each feature as "feature:adapter", for example "f:2". The protocol version is left
    // out, so a test that compares this list says nothing about it.
    Texts featuresOf(const std::string& dn) { return fieldsOf(storedNE(dn)["features"], {"feature", "adapter"}); }
};
KIV_ON_BOTH_DATABASES(ModifyTest);

// The rows run on one tree, one after the other. The five that succeed stand last, so that no
// refused row meets a tree that an earlier row has altered; a new row that is refused belongs
// above them.
TEST_P(ModifyTest, EachAttributeOfAnNEHasItsRule) {
    // Neighbouring rows mark the edges of a rule. For data_status, -1 and 32768 are refused but an
    // empty value is accepted, whereas pri_status takes -3. An empty label gives 10008 and a blank
    // one 10102. The label B is taken by a subnet, so NEs and subnets share their labels. An NE
    // that lies in a subnet cannot get a parent_ne, nor one that lies in an NE a parent_sn: both
    // give 10010.
    const std::tuple<const char*, const char*, std::string, const char*> cases[] = {
        {"nowhere", "memo", "", "10113"},
        {"a1", "colour", "", "10013"},
        {"a1", "OWNER", "x", "10007"},
        {"a1", "secu_reg", "0", "10007"},
        {"a1", "adapter", "x", "10007"},
        {"a1", "type", "7", "10101"},
        {"a1", "data_status", "-1", "10012"},
        {"a1", "data_status", "32768", "10012"},
        {"a1", "pri_status", "high", "10012"},
        {"a1", "category", "70000", "10012"},
        {"a1", "label", "", "10008"},
        {"a1", "label", " ", "10102"},
        {"a1", "label", "B", "10103"},
        {"a1", "gdn", "A", "10141"},
        {"a1", "memo", std::string(1025, 'x'), "10003"},
        {"a1", "parent_sn", "nowhere", "10107"},
        {"a1", "parent_ne", "rack", "10010"},
        {"card", "parent_sn", "A", "10010"},
        {"card", "parent_ne", "nowhere", "10108"},
        {"card", "parent_ne", "a1", "10010"},
        {"shelf", "parent_ne", "shelf", "10136"},
        {"rack", "parent_sn", "R", "10135"},
        {"a1", "label", "a1", "0"},
        {"a1", "pri_status", "-3", "0"},
        {"a1", "data_status", "", "0"},
        {"a1", "parent_sn", "R", "0"},
        {"card", "parent_ne", "rack", "0"},
    };
    for (const auto& [dn, name, value, result] : cases)
        EXPECT_EQ(modifyNE(dn, {{name, value}}), result) << name << "=" << value;
}

// A subnet may lie below the NE shelf but not below a1 (10143). A cannot go below R, because R
// lies in rack and rack in A, which would close a loop (10137); A below itself has a code of its
// own (10138). The root can be relabelled but not moved.
TEST_P(ModifyTest, EachAttributeOfASubnetHasItsRule) {
    const Texts cases[] = {
        {"a1", "memo", "", "10113"},          {"A", "colour", "", "10013"},           {"A", "type", "1", "10007"},
        {"A", "data_status", "12a", "10012"}, {"A", "data_status", "40000", "10012"}, {"/", "parent_sn", "A", "10011"},
        {"A", "parent_sn", "", "10008"},      {"A", "parent_sn", "nowhere", "10107"}, {"C", "parent_sn", "a1", "10143"},
        {"A", "parent_sn", "A", "10138"},     {"A", "parent_sn", "R", "10137"},       {"A", "label", "a1", "10103"},
        {"A", "data_status", "", "0"},        {"C", "parent_sn", "shelf", "0"},       {"/", "LABEL", "world", "0"},
    };
    for (const Texts& each : cases)
        EXPECT_EQ(modifySubnet(each[0], {{each[1], each[2]}}), each[3]) << each[1] << "=" << each[2];
    // Relabelling the root is the last row that succeeds, so its event is the last one. A subnet's
    // event repeats the attribute name as the request spelled it, whereas the event for an NE has
    // "paras" where the request said "PARAS".
    EXPECT_EQ(takeEvents().back()["data"][0]["attrs"][0]["name"], "LABEL");

    // An empty data_status stores 0, as for an NE, and fails no other subnet of the batch.
    ASSERT_EQ(modifySubnet("B", {{"data_status", "7"}}), "0");
    // B holds 7 at this point, so the 0 read back below can only come from this batch.
    EXPECT_EQ(modifyBatch("SNMgr/ModifySubnetSeq", {{"B", {{"data_status", ""}}}, {"C", {{"memo", "kept"}}}}), "0");
    EXPECT_EQ(rows("select dn, data_status, memo from tbl_sn where dn in ('B', 'C') order by dn"),
              (Texts{"B|0|", "C|0|kept"}));
}

// The modes are tried in turn on one tree: labels unique everywhere, unique among the children of
// one parent, and not unique at all. The labels given in one mode stay for the next, so the order
// of the steps matters.
TEST_P(ModifyTest, LabelsFollowTheThreeModes) {
    // Gives two subnets the same label in one batch, so the conflict arises between the changes
    // themselves and not with a label that was there before.
    const auto renameBoth = [&](const std::string& first, const std::string& second, const std::string& label) {
        return modifyBatch("SNMgr/ModifySubnetSeq", {{first, {{"label", label}}}, {second, {{"label", label}}}});
    };
    // R is refused although it is listed first: of the two dns, the one that sorts later loses, as
    // b1 does against a1 in the batch test below.
    EXPECT_EQ(renameBoth("R", "B", "x"), "5000 R:10103");
    makeLabelsUniquePerParent();
    // R lies in rack and B in A, so the same label now passes. A and C are both children of the
    // root, so the next call still refuses C.
    EXPECT_EQ(renameBoth("R", "B", "y"), "0");
    EXPECT_EQ(renameBoth("A", "C", "y"), "5000 C:10103");
    // A carries the label y since the call above, so D, its sibling, is refused. E is the first
    // child of C with that label and is created; F then collides with E, which is part of the same
    // request.
    EXPECT_EQ(createSubnets({newSubnet("D", "/", {{"label", "y"}}), newSubnet("E", "C", {{"label", "y"}}),
                             newSubnet("F", "C", {{"label", "y"}})}),
              "5000 D:10103 F:10103");
    // The NE b1 already has this label but lies in another subnet, which is enough in this mode.
    EXPECT_EQ(modifyNE("a1", {{"label", "b1"}}), "0");
    m_root.set("/oxel/kiv/ObjectLabelUniqueOnSubnet/enabled", "0");
    restart();
    // A and C are siblings, the pair that the mode before refused, so this answer shows that the
    // check is off.
    EXPECT_EQ(renameBoth("A", "C", "z"), "0");
}

// Type 302 sets secu_reg, secu_class and paras by itself, and a region in gdn puts the NE into a
// group, which is a row in tbl_negroup2ne. One request does both, so its event has to carry the
// derived values too.
TEST_P(ModifyTest, ANewTypeBringsItsAttributesAndARegionItsMembership) {
    ASSERT_EQ(modifyNE("a1", {{"PARAS", "mine"}, {"type", "302"}, {"gdn", "/MaintainRegion=root/"}}), "0");
    const std::vector<Json> events = takeEvents();
    // The second number tells the stage of a change: 103 comes before the extensions have had
    // their say, 203 when something is taken back, and 3 announces what stands. The first number
    // is 1 for NEs and 2 for subnets.
    ASSERT_THAT(kindsOf(events), ElementsAre("1/103", "1/3"));
    // paras appears twice: first as requested, then as the type sets it. A receiver that applies
    // the list in order ends with "device", which is also what is stored.
    EXPECT_THAT(fieldsOf(events[1]["data"][0]["attrs"], {"name", "value"}),
                ElementsAre("paras:mine", "type:302", "gdn:/MaintainRegion=root/", "secu_reg:1", "secu_class:NE",
                            "paras:device"));
    EXPECT_EQ(storedNE("a1")["paras"], "device");
    EXPECT_EQ(count("tbl_negroup2ne"), 1);
    ASSERT_EQ(modifyNE("a1", {{"gdn", ""}}), "0");
    EXPECT_EQ(count("tbl_negroup2ne"), 0);
    // One entry is for joining the region and one for leaving it.
    EXPECT_EQ(count("tbl_sync where objtype = 3"), 2);
}

TEST_P(ModifyTest, ARefusedChangeIsUndoneInEveryColumn) {
    // The NE starts with values of its own in columns that the change below overwrites, so an undo
    // that merely emptied them would show. Creation accepts a data_status of -1, which a
    // modification refuses with 10012, so the undo must not depend on that check.
    ASSERT_EQ(
        createNEs({newNE("n", "A", {{"data_status", -1}, {"pri_status", 2}, {"sec_status", "s"}, {"codeset", "c"}})}),
        "0");
    const Json ne = storedNE("n");
    const Json subnet = storedSubnet("B");
    const int32_t timer = syncTimer();
    // The extension comes in only after the NE is created, because it refuses every operation,
    // creation included.
    extensions().install("guard");
    extensions().reply("guard", ScriptedExtensions::kEveryOperation, {.result = 1});
    // Drops the events of the creation, so that the list compared below starts with the refused
    // change.
    takeEvents();

    // These three need values that exist or have a meaning; the attributes added below all take
    // "1", which suits text and number columns alike. Type 302 also writes attributes that the
    // request doesn't name, and the undo has to reach those as well.
    Values values = {{"type", "302"}, {"parent_sn", "C"}, {"gdn", "/MaintainRegion=root/"}};
    for (const char* name : {"label", "ipaddr", "memo", "data_status", "version", "timezone", "location", "comm_paras",
                             "pri_status", "sec_status", "category", "codeset", "interfaceid"}) {
        values.emplace_back(name, "1");
    }
    EXPECT_EQ(modifyNE("n", values), "10005");
    EXPECT_EQ(modifySubnet("B", {{"label", "x"}, {"parent_sn", "C"}, {"data_status", "3"}, {"memo", "m"}}), "10005");
    EXPECT_EQ(storedNE("n"), ne);
    EXPECT_EQ(storedSubnet("B"), subnet);
    EXPECT_EQ(count("tbl_negroup2ne"), 0);
    const std::vector<Json> events = takeEvents();
    // Neither 1/3 nor 2/3 may occur: a refused change shows only its first stage and its undoing.
    ASSERT_THAT(kindsOf(events), ElementsAre("1/103", "1/203", "2/103", "2/203"));
    // The undo event lists the attributes in the order of the request, with the values they had
    // before.
    EXPECT_THAT(fieldsOf(events[3]["data"][0]["attrs"], {"name", "value"}),
                ElementsAre("label:B", "parent_sn:A", "memo:", "data_status:0"));
    // Each undone change still took the time tag that its events carried.
    EXPECT_EQ(syncTimer(), timer + 2);
}

TEST_P(ModifyTest, ARefusedBatchOfMoreNEsThanAStatementListsGetsBackEachNEsOwnValue) {
    // Must stay above the number of NEs that one statement lists, or the undo is no longer split
    // and the test loses its point.
    constexpr int kNEs = 250;
    std::vector<Json> nes;
    std::vector<std::pair<std::string, Values>> changes;
    for (int at = 0; at < kNEs; ++at) {
        const std::string number = std::to_string(at);
        // Each NE has a memo of its own and the batch sets them all to "x". An undo that mixed up
        // NEs, or left out a part of them, would lower the count at the end.
        nes.push_back(newNE("n" + number, "A", {{"memo", "m" + number}}));
        changes.push_back({"n" + number, {{"memo", "x"}}});
    }
    ASSERT_EQ(createNEs(nes), "0");
    extensions().install("guard");
    extensions().reply("guard", ScriptedExtensions::kEveryOperation, {.result = 1});
    EXPECT_THAT(modifyBatch("NEMgr/ModifyNEAttrSeq", changes), testing::StartsWith("10001 n0:10005 n1:10005 "));
    // substr(dn, 2) drops the leading "n", so n17 must hold "m17" again. The row count has to be
    // all 250.
    EXPECT_THAT(rows("select count(*) from tbl_ne where memo = 'm' || substr(dn, 2)"),
                ElementsAre(std::to_string(kNEs)));
}

// The two entries for a1 become one change, in which names match in any case and the later value
// wins: memo 1, then MEMO 2, stores 2. The refusals of the service come first in the answer and
// that of the extension last, although card stands in the middle of the batch.
TEST_P(ModifyTest, ABatchIsMergedPerNEAndReportsEachRefusal) {
    extensions().install("guard");
    // The code given by the extension, 77, reaches the caller unchanged.
    extensions().refuse("guard", "modifyNEAttrSeq", {"card"}, 77);
    // r1 is refused because a batch doesn't take parent_sn, which ModifyNEAttr does accept, and
    // rack because it comes with no attributes at all (10008).
    EXPECT_EQ(modifyBatch("NEMgr/ModifyNEAttrSeq", {{"b1", {{"label", "same"}}},
                                                    {"a1", {{"memo", "1"}, {"label", "same"}}},
                                                    {"a1", {{"MEMO", "2"}}},
                                                    {"card", {{"memo", "3"}}},
                                                    {"r1", {{"parent_sn", "A"}}},
                                                    {"rack", {}},
                                                    {"shelf", {{"feature", "f"}}}}),
              "5000 b1:10103 r1:10007 rack:10008 shelf:10007 card:77");
    const std::vector<Json> events = takeEvents();
    // Card is taken back by 1/203 before 1/3 announces a1 alone, so a receiver never sees card's
    // new memo as final.
    ASSERT_THAT(kindsOf(events), ElementsAre("1/103", "1/203", "1/3"));
    EXPECT_THAT(fieldsOf(events[2]["data"], {"dn"}), ElementsAre("a1"));
    EXPECT_THAT(rows("select dn, label, memo from tbl_ne where memo <> ''"), ElementsAre("a1|same|2"));
    // With nothing left that stands, the overall code is 10001 and no longer 5000.
    EXPECT_EQ(modifyBatch("NEMgr/ModifyNEAttrSeq", {{"card", {{"memo", "3"}}}}), "10001 card:77");
}

// One object outside the domain stops the whole request: a1 belongs to ann and yet is not changed,
// which the answer shows as 10001, while b1 carries the access code 11002. Managing a1 gives no
// right to change A, the subnet it lies in.
TEST_P(ModifyTest, AUserChangesOnlyWhatHerDomainHolds) {
    letAnnManage({"a1"});
    const Values memo = {{"memo", "m"}};
    const Json ann = tokenOf("ann");
    EXPECT_EQ(modifyBatch("NEMgr/ModifyNEAttrSeq", {{"b1", memo}, {"a1", memo}}, ann), "11002 b1:11002 a1:10001");
    EXPECT_EQ(modifyBatch("SNMgr/ModifySubnetSeq", {{"A", memo}}, ann), "11002 A:11002");
    // The braces hold a count and a value, so this is a batch of 201 equal entries. Repeated dns
    // count towards the limit although they would be merged; the last line of the test shows that
    // 200 still pass.
    EXPECT_EQ(modifyBatch("NEMgr/ModifyNEAttrSeq", {201, {"a1", memo}}, ann), "10015");
    EXPECT_EQ(outcomeOf(call("NEMgr/ModifyNEAttr",
                             {{"token", ann}, {"ne", {{"dn", "b1"}}}, {"attrs", attrsOf(memo)}, {"check", 1}})),
              "11002");
    EXPECT_EQ(outcomeOf(call("NEMgr/ModifyNEFeature", {{"token", ann}, {"changes", pairsOf({"b1"})}, {"check", 1}})),
              "11002 b1:11002");
    // The access check and the length check come before the first stage, so not even a 1/103 may
    // have been sent.
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_EQ(modifyBatch("NEMgr/ModifyNEAttrSeq", {200, {"a1", memo}}, ann), "0");
}

// The texts are matched to the letter, spelling and spacing included, because people search the
// log for them. Rewording a trace in the service therefore fails here.
TEST_P(ModifyTest, EachRefusalIsTracedInTheWordsThatOperatorsSearchFor) {
    // Ann manages rack but not all that lies in it, which the request to delete rack needs in
    // order to be refused.
    letAnnManage({"a1", "rack"});
    const Json ann = tokenOf("ann");
    const std::vector<std::pair<std::string, Json>> requests = {
        {"NEMgr/ModifyPrimaryStatus", {{"changes", {{{"dn", "nowhere"}, {"pri_status", 1}}}}}},
        {"NEMgr/ModifySecondStatus", {{"changes", Json::array()}}},
        {"NEMgr/ModifyNEFeature", {{"token", ann}, {"changes", pairsOf({"b1"})}, {"check", 1}}},
        {"SNMgr/ModifySubnetSeq",
         {{"token", ann}, {"changes", {{{"dn", "A"}, {"attrs", attrsOf({{"memo", "m"}})}}}}, {"check", 1}}},
        {"NEMgr/MoveNE", {{"token", ann}, {"newParentDN", "C"}, {"dns", Texts(201, "a1")}}},
        {"SNMgr/MoveSubnet", {{"token", ann}, {"newParentDN", "C"}, {"dns", Texts(201, "B")}}},
        {"NEMgr/DeleteNESeq", {{"token", ann}, {"nes", pairsOf({"rack"})}, {"policy", 1}, {"check", 1}}},
        {"NEMgr/ModifyNEAttr", {{"ne", {{"dn", "nowhere"}}}, {"attrs", attrsOf({{"memo", "m"}})}}},
        {"SNMgr/ModifySubnet", {{"subnet", {{"dn", "nowhere"}}}, {"attrs", attrsOf({{"memo", "m"}})}}},
        {"SNMgr/ModifySubnet", {{"subnet", {{"dn", "A"}}}}},
        {"NEMgr/ModifyNEAttrSeq", {{"changes", {{{"dn", "nowhere"}, {"attrs", attrsOf({{"MEMO", "m"}})}}}}}},
        {"SNMgr/ModifySubnetSeq", {{"changes", {{{"dn", "nowhere"}, {"attrs", attrsOf({{"memo", "m"}})}}}}}},
        {"NEMgr/MoveNE", {{"token", kServiceToken}, {"newParentDN", "C"}, {"dns", {"nowhere"}}}},
        {"SNMgr/MoveSubnet", {{"token", kServiceToken}, {"newParentDN", "C"}, {"dns", {"nowhere"}}}},
        {"SNMgr/MoveSubnet", {{"newParentDN", "C"}, {"dns", Json::array()}}},
        {"NEMgr/MoveNE", {{"token", ann}, {"newParentDN", "C"}, {"dns", {"b1"}}}},
        {"SNMgr/MoveSubnet", {{"token", ann}, {"newParentDN", "C"}, {"dns", {"B"}}}},
    };
    // The answers are ignored on purpose; other tests check them. The log is read once, after the
    // last call, so the order of the texts below need not follow that of the requests.
    for (const auto& [operation, arguments] : requests) call(operation, arguments);
    const std::string traces = m_root.read("log/trace.log");
    // Collects every text that wasn't found, so that one run reports them all and doesn't stop at
    // the first.
    Texts missing;
    for (const char* text : {
             " NEMaster::ModifyPrimaryStatus>>all ne is not exist!",
             "NEMgrIntfImpl::ModifyPrimaryStatus>> ModifyPrimaryStatus fail,retcode=10001!",
             "NEMgrIntfImpl::ModifySecondStatus>> ModifySecondStatus fail,retcode=10001!",
             "NEMgrIntfImpl::ModifyNEFeatrue>checkNEAccessBatch error, retcode=11002",
             "SNMgrIntfImpl::ModifySubnetSeq>checkSubnetAccessBatch error, retcode=11002",
             "NEMgrIntfImpl::MoveNE_Self>>exceed the max length. length=201",
             "SNMgrIntfImpl::MoveSubnet_Self>>exceed the max length. length=201",
             "NEMgrIntfImpl::DeleteNESeq>CheckManageDomain check child NEs error, retcode=0",
             "NEMgrIntfImpl::ModifyNEAttr>> dn:nowhere, attrib = memo,value = m",
             "NEMgrIntfImpl::ModifyNEAttr>> ModifyNEAttr fail,retcode = 10113",
             "SNMgrIntfImpl::ModifySubnet>> dn = nowhere, attrib = memo,value = m",
             "SNMgrIntfImpl::ModifySubnet>> ModifySubnet fail,retcode = 10113",
             "SNMgrIntfImpl::ModifySubnet>> attrSeq is null, return 0",
             "NEMgrIntfImpl::ModifyNEAttrSeq>> dn = nowhere, attrib = memo, value = m",
             "NEMgrIntfImpl::ModifyNEAttrSeq>> ModifyNEAttrVec fail,retcode = 10003",
             "SNMgrIntfImpl::ModifySubnetSeq>> dn = nowhere, attrib = memo, value = m",
             "SNMgrIntfImpl::ModifySubnetSeq>> ModifySubnetVec fail, retcode = 10003",
             "NEMgrIntfImpl::MoveNE_Self>> MoveNE fail,retcode=10003!",
             "SNMgrIntfImpl::MoveSubnet_Self>> MoveSubnet fail!, ret code : 10003",
             "SNMgrIntfImpl::MoveSubnet_Self>> objDNSeq is null!",
             "NEMgrIntfImpl::MoveNE_Self>>checkNEAccessRecursive is error,retcode=11002",
             "SNMgrIntfImpl::MoveSubnet_Self>checkSNAccessRecursive error, retcode=11002",
         }) {
        if (traces.find(text) == std::string::npos) missing.push_back(text);
    }
    EXPECT_THAT(missing, IsEmpty());
    EXPECT_EQ(storedNE("rack")["dn"], "rack");
}

TEST_P(ModifyTest, AChangeThatIsRefusedOrNotAnnouncedIsTracedInTheWordsThatOperatorsSearchFor) {
    m_root.set("/oxel/trace/level", "3");
    restart();
    extensions().install("guard");
    // Splits the objects into two groups: changes to B, b1 and r1 are refused and take the undo
    // path, while the others get through and then fail at the announcement, since pushes are
    // refused too.
    extensions().refuse("guard", ScriptedExtensions::kEveryOperation, {"B", "b1", "r1"});
    m_events.refusePushes();
    // `kind` is the name under which the operation expects its object, "ne" or "subnet".
    const auto one = [](const char* kind, const std::string& dn) {
        return Json{{kind, {{"dn", dn}}}, {"attrs", attrsOf({{"memo", "m"}})}};
    };
    const auto many = [](const Texts& dns) {
        Json changes = Json::array();
        for (const std::string& dn : dns) changes.push_back({{"dn", dn}, {"attrs", attrsOf({{"memo", "m"}})}});
        return Json{{"changes", changes}};
    };
    const auto feature = [](const std::string& dn) {
        return Json{
            {"changes", {{{"dn", dn}, {"features", {{{"feature", "f"}, {"adapter", "1"}, {"protocolver", "v"}}}}}}}};
    };
    const auto move = [](const std::string& parent, const Texts& dns) {
        return Json{{"token", kServiceToken}, {"newParentDN", parent}, {"dns", dns}};
    };
    // The order of the moves matters. Card goes to B, A, C and back to A, and R to C, rack, C and
    // rack, so each request finds its object below another parent and has something to move. The
    // counts in "kiv success:3,fail:0" are taken before the extension refuses b1 and r1.
    const std::vector<TracedCall> requests = {
        {"SNMgr/ModifySubnet", one("subnet", "B"), "", "SNMgrIntfImpl::ModifySubnet>>extend modify retcode="},
        {"SNMgr/ModifySubnet", one("subnet", "B"), "",
         "SNMgrIntfImpl::ModifySubnet>>ModifySubnet rollback return,retcode=0"},
        {"NEMgr/ModifyNEAttr", one("ne", "b1"), "",
         "NEMgrIntfImpl::ModifyNEAttr>>ModifyNEAttr rollback return,retcode=0"},
        {"NEMgr/ModifyNEAttr", one("ne", "a1"), "", "NEMgrIntfImpl::ModifyNEAttr>> send ModifyNEAttr fail!"},
        {"SNMgr/ModifySubnet", one("subnet", "A"), "", "SNMgrIntfImpl::ModifySubnet>> send ModifySubnet fail!"},
        {"SNMgr/ModifySubnet", one("subnet", "A"), "",
         "SNMgrIntfImpl::ModifySubnet>>modify dn:A retcode=0,attr size=1"},
        {"NEMgr/ModifyNEAttrSeq", many({"a1", "b1"}), "",
         "NEMgrIntfImpl::ModifyNEAttrSeq>>ModifyNEAttrSeq rollback retcode=0, fail:0"},
        {"NEMgr/ModifyNEAttrSeq", many({"a1"}), "",
         "NEMgrIntfImpl::ModifyNEAttrSeq>> send ModifyNEAttrSeq event failed!"},
        {"SNMgr/ModifySubnetSeq", many({"A", "B"}), "",
         "SNMgrIntfImpl::ModifySubnetSeq>>ModifySubnetSeq rollback retcode=0, fail:0"},
        {"SNMgr/ModifySubnetSeq", many({"A"}), "",
         "SNMgrIntfImpl::ModifySubnetSeq>> send ModifySubnetSeq event failed!"},
        {"NEMgr/ModifySecondStatus",
         {{"changes", {{{"dn", "a1"}, {"sec_status", "up"}}}}},
         "",
         "NEMgrIntfImpl::ModifySecondStatus>>ret=0,fail size=0, timer:"},
        {"NEMgr/ModifyNEFeature", feature("b1"), "", "NEMgrIntfImpl::ModifyNEFeatrue>>extend Modify retcode=10005"},
        {"NEMgr/ModifyNEFeature", feature("b1"), "",
         "NEMgrIntfImpl::ModifyNEFeatrue>>ModifyNEFeatrue rollback                  return,retcode=0, fail size=1"},
        {"NEMgr/ModifyNEFeature", feature("a1"), "",
         "NEMgrIntfImpl::ModifyNEFeatrue>> send ModifyNEFeatrueevt, evtRetCode:10001!"},
        {"NEMgr/MoveNE", move("C", {"b1", "r1", "a1"}), "",
         "NEMgrIntfImpl::MoveNE_Self>> MoveNE kiv success:3,fail:0!, retcode : 0"},
        {"NEMgr/MoveNE", move("B", {"card", "r1"}), "", "NEMgrIntfImpl::MoveNE_Self>>extend MoveNE,retcode=10005"},
        {"NEMgr/MoveNE", move("A", {"card", "b1"}), "", "NEMgrIntfImpl::MoveNE_Self>>extend MoveNE fail:dn(b1),ret(1)"},
        {"NEMgr/MoveNE", move("C", {"card"}), "", "NEMgrIntfImpl::MoveNE>> send Move NE evt, evtRetCode:10001"},
        {"NEMgr/MoveNE", move("A", {"card"}), "",
         "NEMgrIntfImpl::MoveNE_Self>> MoveNE to:A, success count:1, fail count:0, retcode:0"},
        {"SNMgr/MoveSubnet", move("C", {"B", "R"}), "",
         "SNMgrIntfImpl::MoveSubnet_Self>> MoveSubnet kiv success:2,fail:0!, retcode : 0"},
        {"SNMgr/MoveSubnet", move("C", {"B"}), "", "SNMgrIntfImpl::MoveSubnet_Self>>extend MoveSubnet,retcode=10005"},
        {"SNMgr/MoveSubnet", move("rack", {"B", "R"}), "",
         "SNMgrIntfImpl::MoveSubnet_Self>>extend MoveSN fail:dn(B),ret(1)"},
        {"SNMgr/MoveSubnet", move("C", {"R"}), "", "SNMgrIntfImpl::MoveSubnet_Self>> send Move NE fail!"},
        {"SNMgr/MoveSubnet", move("rack", {"R"}), "",
         "SNMgrIntfImpl::MoveSubnet>> MoveSubnet to:rack, success count:1, fail count:0, retcode:0"},
    };
    EXPECT_THAT(untracedTexts(requests), IsEmpty());
    // A change that could not be announced still stands; only the extension's refusal, as for b1,
    // takes one back.
    EXPECT_EQ(storedNE("a1")["memo"], "m");
    EXPECT_EQ(storedNE("b1")["memo"], "");
    EXPECT_EQ(parentsOf("card"), "A|");
}

// When an NE is listed twice, the first status counts: a1 gets 2 and not 3. That is the reverse of
// the attribute batch, where the last value wins.
TEST_P(ModifyTest, OnlyTheStatusesThatStandAreAnnounced) {
    const auto setStatus = [&](const char* operation, const char* field,
                               const std::vector<std::pair<std::string, Json>>& values) {
        Json changes = Json::array();
        for (const auto& [dn, value] : values) changes.push_back({{"dn", dn}, {field, value}});
        return outcomeOf(call(operation, {{"changes", changes}}));
    };
    // Gives b1 old values that differ from the defaults, so that the undo below can be told from a
    // reset.
    ASSERT_EQ(modifyNE("b1", {{"pri_status", "9"}, {"sec_status", "old"}}), "0");
    takeEvents();
    extensions().install("guard");
    extensions().refuse("guard", ScriptedExtensions::kEveryOperation, {"b1"});

    EXPECT_EQ(setStatus("NEMgr/ModifyPrimaryStatus", "pri_status", {{"b1", 1}, {"a1", 2}, {"a1", 3}, {"nowhere", 4}}),
              "5000 nowhere:10113 b1:10119");
    // Here a1 fails the length check and b1 the extension, so nothing stands and no event follows.
    // The single 1/4 below belongs to the call before.
    EXPECT_EQ(setStatus("NEMgr/ModifySecondStatus", "sec_status", {{"b1", "new"}, {"a1", std::string(1025, 'x')}}),
              "10001 a1:10003 b1:10119");
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("1/4"));
    EXPECT_THAT(fieldsOf(events[0]["data"], {"dn", "pri_status"}), ElementsAre("a1:2"));
    EXPECT_THAT(rows("select dn, pri_status, sec_status from tbl_ne where pri_status > 0 order by dn"),
                ElementsAre("a1|2|", "b1|9|old"));
}

TEST_P(ModifyTest, TheFeatureItemsOfAnNEAreMergedAndEveryChangeIsJournalled) {
    // The two items for f on a1 merge and the later one wins, giving adapter 2. An empty adapter
    // and version together ask for removal, which fails for b1 because it has no f; card gives
    // only one of the two. Both get 10121.
    EXPECT_EQ(modifyFeatures({{"a1", "f", "1", "v"},
                              {"a1", "g", "1", "v"},
                              {"a1", "f", "2", "v"},
                              {"b1", "f", "", ""},
                              {"card", "f", "1", ""},
                              {"nowhere", "f", "1", "v"}}),
              "5000 b1:10121 card:10121 nowhere:10113");
    EXPECT_THAT(featuresOf("a1"), ElementsAre("f:2", "g:1"));
    const int32_t before = syncTimer();
    // Blanks count as empty, so the second item removes g just as the first removes f.
    EXPECT_EQ(modifyFeatures({{"a1", "f", "", ""}, {"a1", "g", " ", "\t"}}), "0");
    EXPECT_THAT(featuresOf("a1"), IsEmpty());
    // Both removals fall under one entry for a1. The timer was read after the features were added,
    // so that call plays no part in this list.
    EXPECT_EQ(changesSince(before, {"feature"})["changedNEs"], Json::array({"a1"}));
    // One event for the request that added the features and one for the request that removed them,
    // however many features each touched.
    EXPECT_THAT(kindsOf(takeEvents()), ElementsAre("1/6", "1/6"));
}

TEST_P(ModifyTest, ARefusedFeatureChangeUndoesOnlyTheRefusedNEAndAnnouncesTheOthers) {
    ASSERT_EQ(modifyFeatures({{"a1", "kept", "1", "v"}, {"a1", "gone", "1", "v"}}), "0");
    takeEvents();
    extensions().install("guard");
    extensions().refuse("guard", ScriptedExtensions::kEveryOperation, {"a1"});
    // The change to a1 alters one feature, removes one and adds one, so the undo has to reverse
    // all three kinds. The overall code is 10005 although the change to b1 stands.
    EXPECT_EQ(modifyFeatures(
                  {{"a1", "kept", "2", "v"}, {"a1", "gone", "", ""}, {"a1", "new", "1", "v"}, {"b1", "new", "1", "v"}}),
              "10005 a1:10120");
    EXPECT_THAT(featuresOf("a1"), ElementsAre("kept:1", "gone:1"));
    EXPECT_THAT(featuresOf("b1"), ElementsAre("new:1"));
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("1/6"));
    EXPECT_THAT(fieldsOf(events[0]["data"], {"dn"}), ElementsAre("b1"));
}

TEST_P(ModifyTest, RelationsAreAddedFoundAndDeleted) {
    const auto add = [&](const std::vector<Texts>& relations) {
        Json list;
        for (const Texts& each : relations)
            list.push_back({{"first_dn", each[0]}, {"second_dn", each[1]}, {"type", each[2]}});
        return outcomeOf(call("NEMgr/AddNERelation", {{"relations", list}}));
    };
    const auto find = [&](const std::string& condition) {
        return call("NEMgr/QueryNERelation", {{"condition", condition}});
    };
    // Two relations between the same NEs may exist side by side if their types differ.
    EXPECT_EQ(add({{"a1", "b1", "t"}, {"a1", "b1", "u"}}), "0");
    // The opposite direction is a relation of its own, so b1 to a1 is stored. The overall code is
    // 10001 all the same, not 5000 as in a batch of attributes. An NE can't relate to itself
    // (10140), and A is a subnet and so unknown here (10113).
    EXPECT_EQ(add({{"b1", "a1", "t"}, {"card", "card", "t"}, {"r1", "A", "t"}, {"rack", "a1", " "}}),
              "10001 card:10140 r1:10113 rack:10139");
    const std::vector<Json> added = takeEvents();
    ASSERT_THAT(kindsOf(added), ElementsAre("12/1", "12/1"));
    EXPECT_THAT(fieldsOf(added[1]["data"], {"first_dn", "second_dn"}), ElementsAre("b1:a1"));
    {
        // Inserts into the table fail until the end of this block. Card is refused before the
        // insert and keeps its own code; the two valid relations get 10301.
        const DatabaseFaults faults("insert into tbl_nerelation");
        EXPECT_EQ(add({{"card", "card", "t"}, {"a1", "card", "t"}, {"b1", "card", "t"}}),
                  "10001 card:10140 a1:10301 b1:10301");
    }
    EXPECT_THAT(takeEvents(), IsEmpty());
    EXPECT_THAT(fieldsOf(find("type = 't'")["relations"], {"first_dn"}), ElementsAre("a1", "b1"));
    EXPECT_EQ(outcomeOf(find("1=1; drop table tbl_ne")), "10003");

    // Card has no relations. Deleting nothing counts as success and sends no event, which is why a
    // single 12/2 is expected below.
    EXPECT_EQ(outcomeOf(call("NEMgr/DeleteNERelation", {{"firstDN", "card"}})), "0");
    EXPECT_EQ(outcomeOf(call("NEMgr/DeleteNERelation", {{"firstDN", "a1"}, {"types", {"u"}}})), "0");
    const std::vector<Json> events = takeEvents();
    ASSERT_THAT(kindsOf(events), ElementsAre("12/2"));
    EXPECT_THAT(fieldsOf(events[0]["data"], {"first_dn", "type"}), ElementsAre("a1:u"));
    // The type u was named, so only that relation of a1 went. The two of type t remain, one in
    // each direction.
    EXPECT_EQ(count("tbl_nerelation"), 2);
}

TEST_P(ModifyTest, AChangeThatChangesNothingIsNeitherAnnouncedNorGivenATimeTag) {
    const Json group = {{"dn", "g"}, {"label", "g"}, {"class", 1}, {"type", 1}};
    ASSERT_EQ(outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", {group}}})), "0");
    const auto nothingFor = [](const std::string& dn, const char* list) {
        return Json{{"dn", dn}, {list, Json::array()}};
    };
    // Each operation runs once alone and once beside an unknown dn: a refusal must still be
    // reported, but must not cause an event, a time tag or a journal entry.
    const std::tuple<const char*, Json, std::string> changes[] = {
        {"NEGroupMgr/ModifyNEGroup", {{"changes", {{{"dn", "g"}}}}}, "0"},
        {"NEGroupMgr/ModifyNEGroup", {{"changes", {{{"dn", "g"}}, {{"dn", "nowhere"}}}}}, "5000 nowhere:10113"},
        {"NEMgr/ModifyNEFeature", {{"changes", {nothingFor("a1", "features")}}}, "0"},
        {"NEMgr/ModifyNEFeature",
         {{"changes", {nothingFor("a1", "features"), nothingFor("nowhere", "features")}}},
         "5000 nowhere:10113"},
    };
    // Creating the group sent events and may have moved the timer, so the queue is emptied and the
    // timer and journal are read only now.
    takeEvents();
    const int32_t timer = syncTimer();
    const int journalled = count("tbl_sync");
    for (const auto& [operation, arguments, answer] : changes) {
        EXPECT_EQ(outcomeOf(call(operation, arguments)), answer) << operation;
        EXPECT_THAT(takeEvents(), IsEmpty()) << operation;
        EXPECT_EQ(syncTimer(), timer) << operation;
        EXPECT_EQ(count("tbl_sync"), journalled) << operation;
    }
}

}  // namespace
}  // namespace Oxelkiv::test
