// Queries of NEs and subnets, and the ways in which a client stays in step.

#include <fstream>
#include <ranges>
#include <sstream>

#include "kiv_impl/persistence/Nodes.h"
#include "platform/trace/LogFile.h"
#include "platform/util/Text.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/TreeTest.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The expected answers rest on the tree of the base fixture: subnet A holds the NEs a1 and rack
// and the subnet B with b1; rack holds shelf, which holds card, and the subnet R with r1; C is
// empty. Changing that tree breaks expected lists throughout these tests.
class QueryTest : public TreeTest {
protected:
    // Reads one page of at most 100, whatever count was passed, and does not follow the handle, so
    // a longer result is cut off there.
    Texts findNEs(Json arguments) {
        arguments["count"] = 100;
        return fieldsOf(call("NEMgr/QueryNE", arguments).at("nes"), {"dn"});
    }

    /// Each entry of an answer as "parent: child child".
    Texts childrenIn(const std::string& operation, const Texts& dns, int policy, const char* list = "nes") {
        Texts lines;
        const Json answer = call(operation, {{"dns", dns}, {"policy", policy}});
        for (const Json& entry : answer.at("found")) {
            // An entry without children ends in ": ", which tells it apart from a DN that got no
            // entry at all.
            lines.push_back(entry["dn"].get<std::string>() + ": " + join(fieldsOf(entry[list], {"dn"}), " "));
        }
        return lines;
    }
};
KIV_ON_BOTH_DATABASES(QueryTest);

TEST_P(QueryTest, DNsAndFilterSelectTogether) {
    EXPECT_THAT(findNEs({{"filter", "category = 1 or label = 'b1'"}}), ElementsAre("b1", "rack", "shelf"));
    EXPECT_THAT(findNEs({{"dns", {"shelf", "a1"}}, {"filter", "category = 1"}}), ElementsAre("shelf"));
    // An unknown DN narrows the result to nothing. Dropping it and going by the filter alone would
    // return rack and shelf.
    EXPECT_THAT(findNEs({{"dns", {"nowhere"}}, {"filter", "category = 1"}}), IsEmpty());
    EXPECT_EQ(outcomeOf(call("NEMgr/QueryNE", {{"filter", "1=1 union select 1"}})), "10003");
    // The whole answer is compared: an unknown attribute yields no NEs and handle 0, so there is
    // nothing to page through.
    EXPECT_EQ(call("NEMgr/QueryNE", {{"attrs", {"colour"}}, {"count", 1}}),
              (Json{{"result", 10013}, {"nes", Json::array()}, {"handle", 0}}));
}

TEST_P(QueryTest, AListOfDNsIsAnsweredInItsOrderFromTheCacheAndFromTheTables) {
    const Texts dns = {"shelf", "a1", "nowhere", "card", "rack", "b1"};
    // The reversed list makes sure that the order comes from the request and not from a sort that
    // happens to fit the first list.
    for (const Texts& list : {dns, Texts(dns.rbegin(), dns.rend())}) {
        Texts found = list;
        std::erase(found, "nowhere");
        EXPECT_EQ(findNEs({{"dns", list}, {"attrs", {"label"}}}), found) << "from the cache";
        EXPECT_EQ(findNEs({{"dns", list}}), found) << "from the tables";
        EXPECT_EQ(findNEs({{"dns", list}, {"attrs", {"memo"}}}), found) << "from the tables";
    }
}

TEST_P(QueryTest, BaseAttributesComeFromTheCachesAlone) {
    // Without arguments it fails nothing and records the database calls, which have to stay at
    // none.
    const DatabaseFaults watch;
    const Json answer = call("NEMgr/QueryNE", {{"dns", {"card", "nowhere", "a1"}}, {"attrs", {"LABEL"}}, {"count", 9}});
    // Type, parents and owner come along although LABEL alone was asked for, and the unknown DN is
    // left out without an error.
    EXPECT_THAT(fieldsOf(answer["nes"], {"dn", "type", "parent_sn", "parent_ne", "owner"}),
                ElementsAre("card:301::shelf:", "a1:301:A::"));
    EXPECT_THAT(watch.calls(), IsEmpty());
}

TEST_P(QueryTest, PagesCoverEveryMatchThatIsStillThere) {
    std::vector<Json> nes;
    for (int i = 0; i < 300; ++i) nes.push_back(newNE("n" + std::to_string(i), "C", {{"memo", "m"}}));
    ASSERT_EQ(createNEs(nes), "0");
    // No count is given, so the first page is empty and serves to obtain the handle.
    Json page = call("NEMgr/QueryNE", {{"filter", "parent_sn = 'C'"}, {"attrs", {"memo"}}});
    EXPECT_THAT(page["nes"], IsEmpty());
    const Json handle = page["handle"];
    // The handle belongs to a query of NEs; the subnets' operation does not accept it.
    EXPECT_EQ(call("SNMgr/QuerySubnetNext", {{"handle", handle}, {"count", 1}})["result"], 10001);
    ASSERT_EQ(deleteNEs({"n7"}), "0");

    Texts pages;
    // Each turn sends the first handle again, since the last page returns 0 in its place.
    while (page["handle"] != 0) {
        page = call("NEMgr/QueryNENext", {{"handle", handle}, {"count", 125}});
        pages.push_back(
            formatText("%d from %s", page["nes"].size(), fieldsOf(page["nes"], {"dn", "memo", "owner"}).at(0)));
    }
    // Pages are cut from the matches found at the start: 125, 125 and 50 of 300. n7 has gone
    // since, so the first page holds 124 and is not filled up from the next. A short page does not
    // mean the end; handle 0 does.
    EXPECT_THAT(pages, ElementsAre("124 from n0:m:", "125 from n125:m:", "50 from n250:m:"));
    EXPECT_EQ(call("NEMgr/QueryNENext", {{"handle", handle}, {"count", 1}})["result"], 10001);
}

/// A query of every object takes its IDs from the cache and reads no table for them; its pages are those of the same
/// query through a filter that the tables answer, also when objects come and go between the pages.
TEST_P(QueryTest, AQueryOfEverythingPagesFromTheCacheAsTheTablesWould) {
    std::vector<Json> nes, subnets, links, groups;
    for (int i = 0; i < 150; ++i) nes.push_back(newNE("n" + std::to_string(i), "C"));
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        subnets.push_back(newSubnet("S" + n, "C"));
        links.push_back(newLink("L" + n, "n" + n, "n" + std::to_string(i + 1)));
        groups.push_back({{"dn", "G" + n}, {"label", "G" + n}, {"class", 1}, {"type", 1}, {"parent", ""}});
    }
    ASSERT_EQ(createNEs(nes), "0");
    ASSERT_EQ(createSubnets(subnets), "0");
    ASSERT_EQ(createLinks(links), "0");
    ASSERT_EQ(outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", groups}})), "0");
    {
        // The tree's NEs and the 150 new ones exceed the page of 100, which is filled without a
        // single database call.
        const DatabaseFaults watch;
        EXPECT_THAT(findNEs({{"attrs", {"label"}}}), testing::SizeIs(100));
        EXPECT_THAT(watch.calls(), IsEmpty());
    }

    struct Kind {
        const char* query;
        const char* next;
        const char* list;
        Json arguments;
    };
    const Kind kinds[] = {
        {"NEMgr/QueryNE", "NEMgr/QueryNENext", "nes", Json::object()},
        {"NEMgr/QueryNE", "NEMgr/QueryNENext", "nes", {{"attrs", {"label"}}}},
        {"SNMgr/QuerySubnet", "SNMgr/QuerySubnetNext", "subnets", Json::object()},
        {"LinkMgr/QueryLink", "LinkMgr/QueryLinkNext", "links", Json::object()},
        {"NEGroupMgr/QueryNEGroup", "NEGroupMgr/QueryNEGroupNext", "groups", {{"classID", 1}}},
    };
    // Each query opened both ways, with a first page of 3.
    std::vector<std::pair<Json, Json>> opened;
    for (const Kind& kind : kinds) {
        Json arguments = kind.arguments;
        arguments["count"] = 3;
        Json filtered = arguments;
        // True for every row, yet a filter has to be evaluated by the tables, so the same query
        // takes the other path.
        filtered["filter"] = "obj_id = obj_id";
        // Both variants are opened before the deletions and creations below, so they face the same
        // changes between their pages.
        opened.emplace_back(call(kind.query, arguments), call(kind.query, filtered));
    }
    ASSERT_EQ(deleteLinks({"L7", "L30"}), "0");
    ASSERT_EQ(deleteNEs({"n5", "n90", "n149"}), "0");
    ASSERT_EQ(deleteSubnets({"S8", "S39"}), "0");
    ASSERT_EQ(outcomeOf(call("NEGroupMgr/DeleteNEGroup", {{"dns", {"G9"}}})), "0");
    ASSERT_EQ(createNEs({newNE("late", "C")}), "0");
    ASSERT_EQ(createSubnets({newSubnet("Late", "C")}), "0");

    for (size_t at = 0; at < std::size(kinds); ++at) {
        const Kind& kind = kinds[at];
        std::vector<Texts> pages;
        for (Json page : {opened[at].first, opened[at].second}) {
            // The reference serves one turn of the loop; the next emplace_back() may move the
            // elements, but also binds it anew.
            Texts& lines = pages.emplace_back();
            for (const Json handle = page["handle"];; page = call(kind.next, {{"handle", handle}, {"count", 40}})) {
                // Each line holds the size as well as the DNs, so both paths have to break their
                // pages at the same places, not just deliver the same objects.
                lines.push_back(
                    formatText("%d: %s", page[kind.list].size(), join(fieldsOf(page[kind.list], {"dn"}), " ")));
                if (page["handle"] == 0) break;
            }
        }
        EXPECT_EQ(pages[0], pages[1]) << kind.query << " " << kind.arguments;
        // Objects created after the opening belong to neither result; the NE and the subnet differ
        // in the case of their first letter.
        EXPECT_THAT(join(pages[0], " "),
                    testing::AllOf(testing::Not(HasSubstr("late")), testing::Not(HasSubstr("Late"))));
    }
}

TEST_P(QueryTest, AHandleNamesOnlyTheQueryThatItWasHandedOutFor) {
    ASSERT_EQ(createLinks({newLink("L1", "a1", "b1"), newLink("L2", "a1", "r1")}), "0");
    EXPECT_THAT(pagesOfHandlesNotHandedOut(), testing::Each(testing::EndsWith(kHandlesNotHandedOut)));
}

TEST_P(QueryTest, HiddenSubnetsAreLeftOutOnRequest) {
    m_root.setList("/oxel/kiv/hiddenSubnetTypes", {"5000"});
    const Json type = {{"type_id", 5000},
                       {"type_name", "T"},
                       {"parent_typeid", 1},
                       {"features", {{{"featurename", "f"}, {"featurevalue", "v"}}}}};
    ASSERT_EQ(outcomeOf(call("SNMgr/AddType", {{"types", {type}}})), "0");
    ASSERT_EQ(createSubnets({newSubnet("H", "C", {{"type", 5000}}), newSubnet("I", "C")}), "0");

    const Json first = call("SNMgr/QuerySubnet", {{"filter", "parent_sn = 'C'"}, {"count", 1}, {"hideHidden", true}});
    // H was created first and fills the page of one. It is taken out after the page is cut, so the
    // page is empty while the handle goes on. A client has to go by the handle, not by the number
    // of entries.
    EXPECT_THAT(first["subnets"], IsEmpty());
    const Json second =
        call("SNMgr/QuerySubnetNext", {{"handle", first["handle"]}, {"count", 1}, {"hideHidden", true}});
    EXPECT_THAT(fieldsOf(second["subnets"], {"dn"}), ElementsAre("I"));
    EXPECT_EQ(second["handle"], 0);
    // Hiding concerns the answer alone; the subnet itself is stored.
    EXPECT_FALSE(storedSubnet("H").is_null());
}

TEST_P(QueryTest, TheTreeIsReadOneLevelOrAllTheWayDown) {
    // An unknown DN gets an empty entry from this operation. GetNEBySubnet below leaves it out,
    // and its empty entry is that of C, which exists.
    EXPECT_THAT(childrenIn("NEMgr/GetNEByParentNE", {"rack", "nowhere"}, 0), ElementsAre("rack: shelf", "nowhere: "));
    // All the way down from an NE leads through the subnet R, which is how r1 gets in.
    EXPECT_THAT(childrenIn("NEMgr/GetNEDNByParentNE", {"rack"}, 1, "dnInfos"), ElementsAre("rack: card r1 shelf"));
    EXPECT_THAT(childrenIn("SNMgr/GetNEBySubnet", {"A", "nowhere", "C"}, 0), ElementsAre("A: a1 rack", "C: "));
    // From a subnet the walk goes into the subnets below, here B, but not into NEs: shelf and card
    // inside rack are not listed.
    EXPECT_THAT(childrenIn("SNMgr/GetNEBySubnet", {"A"}, 1), ElementsAre("A: a1 b1 rack"));
    EXPECT_EQ(outcomeOf(call("SNMgr/GetNEBySubnet", {{"dns", {"A"}}, {"policy", 2}})), "10009");
    const Json below = call("SNMgr/QueryRelationByDN", {{"dns", {"nowhere", "rack"}}, {"level", -1}})["found"];
    ASSERT_EQ(below.size(), 1u);
    EXPECT_THAT(fieldsOf(below[0]["dnInfos"], {"dn", "dnType", "parentDN", "spare_flag", "spare_number"}),
                ElementsAre("R:1:rack:true:1", "shelf:0:rack:true:301"));
    // A is a subnet and so missing among the NEs. `result` is true all the same, so a caller has
    // to look at `missing`.
    EXPECT_EQ(call("NEMgr/IsExist", {{"dns", {"A", "a1"}}}), (Json{{"result", true}, {"missing", {"A"}}}));
}

TEST_P(QueryTest, AFailedReadIsReportedAlsoWhenALaterOneSucceeds) {
    for (const char* operation : {"SNMgr/GetNEBySubnet", "NEMgr/GetNEByParentNE"}) {
        // The second call fails and later reads may succeed; the answer has to keep the error. A
        // new object for each operation starts the count again.
        const DatabaseFaults faults(2);
        EXPECT_EQ(outcomeOf(call(operation, {{"dns", {"A", "B"}}})), "10301") << operation;
    }
}

TEST_P(QueryTest, AFailedReadIsTracedInTheWordsOfItsOperation) {
    // The memo is not answered from the cache, so the next page has to read the tables and meets
    // the fault. Both handles are obtained while the database still works.
    const Json nes = call("NEMgr/QueryNE", {{"attrs", {"memo"}}, {"count", 0}});
    const Json subnets = call("SNMgr/QuerySubnet", {{"count", 0}});
    const std::vector<std::tuple<std::string, Json, std::string>> reads = {
        {"NEMgr/QueryNENext",
         {{"handle", nes["handle"]}, {"count", 5}},
         "NEMgrIntfImpl::QueryNENext>> queryNENext fail: 10301"},
        {"SNMgr/QuerySubnet", {{"dns", {"A"}}, {"count", 5}}, "SNMgrIntfImpl::QuerySN>> querySN fail: 10301"},
        {"SNMgr/QuerySubnetNext",
         {{"handle", subnets["handle"]}, {"count", 5}},
         "SNMgrIntfImpl::QuerySNNext>> querySNNext fail: 10301"},
        {"NEMgr/GetTypeInfo", Json::object(), "NEMgrIntfImpl::GetTypeInfo>> GetTypeInfo fail,retcode=10301"},
        {"SNMgr/GetTypeInfo", Json::object(), "SNMgrIntfImpl::GetTypeInfo>> GetTypeInfo fail,retcode=10301"},
        {"NEMgr/GetFeature", {{"dns", {"a1"}}}, "NEMgrIntfImpl::GetFeature>> GetFeature fail,retcode=10301"},
        {"SNMgr/GetNEBySubnet", {{"dns", {"A"}}}, "SNMgrIntfImpl::GetNEBySubnet>> GetNEBySubnet fail,retcode = 10301"},
        {"NEMgr/QueryNERelation", Json::object(), "NEMgrIntfImpl::QueryNERelation>> failed! nRet: 10001"},
        {"NEMgr/GetNeTypes", Json::object(), "NEMgrIntfImpl::GetNeTypes>> get NE types failed! retcode=10005"},
    };
    Texts untraced;
    for (const auto& [operation, arguments, text] : reads) {
        // Lives for one turn, so the fault covers the traced call and is gone before the next
        // operation.
        const DatabaseFaults faults("select");
        call(operation, arguments);
        // The file keeps the lines of earlier turns, so each text has to name its own operation to
        // prove anything.
        if (m_root.read("log/trace.log").find(text) == std::string::npos) untraced.push_back(operation);
    }
    EXPECT_THAT(untraced, IsEmpty());
}

TEST_P(QueryTest, ChildDNsStopAtTwentyThousand) {
    std::vector<Json> nes;
    for (int i = 0; i < 100; ++i) nes.push_back(newNE("n" + std::to_string(i), "C"));
    ASSERT_EQ(createNEs(nes), "0");
    // Naming C n times yields n entries of 100 children each. 200 entries make 20000 and pass; a
    // 201st would make 20100, so the answer stops at 200 entries with 5000. Naming no parent at
    // all gives 10001.
    const auto ask = [&](size_t parents) {
        const Json answer = call("NEMgr/GetNEDNByParentNE", {{"dns", Texts(parents, "C")}});
        return outcomeOf(answer) + " " + std::to_string(answer["found"].size());
    };
    EXPECT_THAT((Texts{ask(0), ask(200), ask(201)}), ElementsAre("10001 0", "0 200", "5000 200"));
}

TEST_P(QueryTest, OnlyTheNamedFeaturesAreDelivered) {
    ASSERT_EQ(createNEs({newNE("n", "/", {{"features", {{{"feature", "f"}}, {{"feature", "g"}}}}})}), "0");
    const Json answer = call("NEMgr/GetFeature", {{"dns", {"n"}}, {"features", {"g"}}});
    EXPECT_THAT(fieldsOf(answer["nes"][0]["features"], {"feature"}), ElementsAre("g"));
}

TEST_P(QueryTest, AClientThatAsksAfterARefusedChangeStillSeesTheNext) {
    const int32_t start = syncTimer();
    extensions().install("guard");
    extensions().refuse("guard", "createNE", {"refused"});
    ASSERT_EQ(createNEs({newNE("refused")}), "10001 refused:10111");
    // The client takes its timer right after a refused creation. Were that timer ahead of the
    // journal, the next change would get a tag that the client counts as seen.
    const Json first = call("NEMgr/SyncData", {{"timer", start}});
    EXPECT_THAT(first["changes"]["createdNEs"], IsEmpty());

    ASSERT_EQ(modifyNE("a1", {{"memo", "m"}}), "0");
    // Attribute names match in any case, and an NE is listed as changed only if one of the named
    // attributes did: the same change stays out when asking for the label.
    EXPECT_EQ(changesSince(first["timer"], {"MEMO"})["changedNEs"], Json::array({"a1"}));
    EXPECT_THAT(changesSince(first["timer"], {"label"})["changedNEs"], IsEmpty());
    // A negative timer is answered with the current one, from which a client can go on.
    EXPECT_EQ(call("NEMgr/SyncData", {{"timer", -5}})["timer"], syncTimer());
}

TEST_P(QueryTest, ASyncDataWritesItsTraceInAFewCallsAndTheRowsThatItDoesNotListInOneLine) {
    constexpr int kNEs = 2000;
    const int32_t start = syncTimer();
    std::vector<Json> nes;
    for (int index = 0; index < kNEs; ++index) nes.push_back(newNE(formatText("n%d", index), "C"));
    ASSERT_EQ(createNEs(nes), "0");
    const Json group = {{"dn", "g"}, {"label", "g"}, {"class", 1}, {"type", 1}};
    ASSERT_EQ(outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", {group}}})), "0");
    const fs::path file = m_root.path() / "log/trace.log";
    const auto unknownTypeLines = [&] {
        std::ifstream contents(file);
        Texts lines;
        for (std::string line; std::getline(contents, line);) {
            // What precedes ">>" is cut off, so that the lines can be compared by their message
            // alone.
            if (line.find("unknow type") != std::string::npos) lines.push_back(line.substr(line.find(">>")));
        }
        return lines;
    };
    // The file may hold such lines from earlier requests; those up to this count are skipped in
    // the comparison.
    const size_t before = unknownTypeLines().size();

    size_t writes = 0;
    setLogWriteHook([&](std::string_view name) { writes += name == "trace.log"; });
    const Json changes = changesSince(start);
    // The hook refers to the local counter, so it is removed as soon as the measured call is over.
    setLogWriteHook({});
    EXPECT_EQ(changes["createdNEs"].size(), kNEs);
    // With 2000 NEs in the answer, a write for each would exceed this bound a hundredfold.
    EXPECT_LE(writes, 20);
    const Texts lines = unknownTypeLines();
    // The journal rows that the answer does not list are summed up by type: one of type 3, from
    // the group, and 2000 of type 4.
    EXPECT_THAT(Texts(lines.begin() + before, lines.end()),
                ElementsAre(formatText(">>unknow type: 3 (1 row), 4 (%d rows) .", kNEs)));
}

TEST_P(QueryTest, AClientAheadOfTheJournalIsToldToLoadEverythingAgain) {
    const int32_t last = syncTimer();
    // CheckDatas hands out a timer one beyond the last change in the journal, even with nothing to
    // check.
    const int32_t checked = call("NEMgr/CheckDatas", {{"checks", Json::array()}})["timer"];
    EXPECT_EQ(checked, last + 1);
    // A timer that the journal has reached is accepted and one beyond it gives 10001, even if it
    // is ahead by one. The answer returns the client's own timer in either case.
    const std::pair<int32_t, int> cases[] = {{last, 0}, {checked, 10001}, {last + 2, 10001}, {INT32_MAX, 10001}};
    for (const auto& [timer, result] : cases) {
        const Json answer = call("NEMgr/SyncData", {{"timer", timer}});
        EXPECT_EQ(answer["result"], result) << timer;
        EXPECT_EQ(answer["timer"], timer) << timer;
    }
    // The next change carries the time tag that a client one ahead would take for seen.
    ASSERT_EQ(modifyNE("a1", {{"memo", "next"}}), "0");
    EXPECT_EQ(changesSince(last)["changedNEs"], Json::array({"a1"}));
    // The change took the very number that CheckDatas had handed out, which is why a client
    // holding that number has to load everything again.
    EXPECT_EQ(syncTimer(), checked);
}

TEST_P(QueryTest, ChecksumsAndDNListsShowWhereAClientHasDrifted) {
    const auto sumOf = [&](const std::string& dn, const std::string& label) {
        const Json subnet = storedSubnet(dn);
        // The checksum is the CRC of a decimal text. The parent's CRC goes in as a signed number,
        // so a client has to print negative values with their sign to arrive at the same sum.
        const int32_t sum = crcOf(formatText("%d%d%s", 1, crcOf(subnet["parent_sn"].get<std::string>()), label));
        return Json{{"objID", subnet["obj_id"]}, {"checkSum", sum}};
    };
    // B has a wrong label, A and "/" agree, 9999 and -1 are IDs that the service does not have,
    // and C and R are not mentioned. That gives one differing, two missing and two redundant
    // entries, the latter in rising order although 9999 was sent first.
    const Json check = {
        {"objType", 2},
        {"checkSums", {{{"objID", 9999}}, sumOf("B", "stale"), sumOf("A", "A"), {{"objID", -1}}, sumOf("/", "root")}}};
    const Json answer = call("NEMgr/CheckDatas", {{"checks", {check, {{"objType", 4}}, check}}});
    const Json drift = {{"objType", 2},
                        {"diffObjIDs", {storedSubnet("B")["obj_id"]}},
                        {"missingDNs", {"C", "R"}},
                        {"redundantObjIDs", {-1, 9999}}};
    // The check of type 4 gets no entry, so results cannot be matched to checks by position;
    // objType tells them apart. The same check sent twice is answered twice alike.
    EXPECT_EQ(answer["results"], Json::array({drift, drift}));
    EXPECT_EQ(answer["timer"], syncTimer() + 1);

    const auto compare = [&](int type) {
        const Json lists =
            call("NEMgr/CompareAllData", {{"dns", {"gone", "OS=1", "a1", "b1", "rack", "shelf"}}, {"type", type}});
        return std::pair{lists["clientOnly"].size(), lists["serviceOnly"].get<Texts>()};
    };
    // Of type 301 the service has all but one of the six DNs sent, and card and r1 besides.
    EXPECT_THAT(compare(301), testing::Pair(1, ElementsAre("card", "r1")));
    // No NE has type 7, so all six count as the client's alone and the service has nothing to add.
    EXPECT_THAT(compare(7), testing::Pair(6, IsEmpty()));
}

}  // namespace
}  // namespace Oxelkiv::test
