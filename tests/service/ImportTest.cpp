/*
 * Checks the import of virtual NEs and links, whose records name their parents and ends by label
 * instead of DN. A batch is first checked as a whole, and one bad record stops it; what passes
 * goes on to the creation, which may still refuse single records. The tests compare the outcome,
 * which names records by label, with the audit log and the events. The last test runs real daemons
 * and kills one to see that the imported data stays.
 */
#include <sstream>

#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/DatabaseFaults.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

Json ne(const std::string& label, const std::string& parent = "root") {
    return {{"label", label}, {"parentlabel", parent}};
}

Json link(const std::string& label, const std::string& left, const std::string& right) {
    return {{"label", label}, {"leftlabel", left}, {"rightlabel", right}};
}

// Takes a Client, so that the same helper serves the fixture itself and a separate Daemon.
std::string importNEs(Client& client, const std::vector<Json>& nes) {
    return outcomeOf(client.call("ImportMgr/NESeqImport", {{"user", "ann"}, {"nes", nes}}));
}

std::string importLinks(Client& client, const std::vector<Json>& links) {
    return outcomeOf(client.call("ImportMgr/LinkSeqImport", {{"user", "ann"}, {"links", links}}));
}

/// The named fields of the audit records since the last take. A result is 0 for success, 1 for failure, 2 for partial.
Texts takeAudit(const TempRoot& root, const Texts& names = {"result", "info"}) {
    Json records = Json::array();
    std::istringstream log(root.read("log/audit.log"));
    // A log line has a prefix before its JSON object. A line without a brace makes substr throw,
    // which fails the test instead of skipping the record.
    for (std::string line; std::getline(log, line);) records.push_back(Json::parse(line.substr(line.find('{'))));
    // Emptied so that the next take sees new records only.
    root.write("log/audit.log", "");
    return fieldsOf(records, names);
}

class ImportTest : public ServiceTest {};
KIV_ON_BOTH_DATABASES(ImportTest);

TEST_P(ImportTest, RecordsBecomeVirtualNEsAndLinks) {
    ASSERT_EQ(createSubnets({newSubnet("S", "/", {{"label", "site"}})}), "0");
    Json placed = ne("a", "site");
    placed.update({{"ipaddr", "10.0.0.1"}, {"memo", "m"}, {"posX", 120.1}, {"posY", 80}});
    ASSERT_EQ(importNEs(*this, {placed}), "0");
    const Json created = takeEvents().back()["data"];
    // The parent label "site" has become the DN S, and the DN of the NE was generated, as the
    // record carries none.
    EXPECT_THAT(fieldsOf(created, {"dn", "type", "label", "parent_sn", "ipaddr", "memo", "owner"}),
                ElementsAre("NE=20971521:301:a:S:10.0.0.1:m:kiv"));
    // A superset, because the NE may carry further attributes. The positions arrive as numbers and
    // are stored as text.
    EXPECT_THAT(fieldsOf(created[0]["extendAttrs"], {"name", "value"}),
                testing::IsSupersetOf({"PosX:120.1", "PosY:80"}));

    // The right end is a subnet: labels of ends are looked up among NEs and subnets alike.
    ASSERT_EQ(importLinks(*this, {link("l", "a", "site")}), "0");
    EXPECT_THAT(rows("select type, label, left_ne, right_ne, direction, sync from tbl_link"),
                ElementsAre("10|l|NE=20971521|S|1|1"));
    EXPECT_THAT(takeAudit(m_root, {"user", "operation", "result", "info"}),
                ElementsAre("ann:Import virtual NEs:0:Object: a", "ann:Import virtual links:0:Object: l"));
}

TEST_P(ImportTest, OneBadRecordStopsThemAllEvenWhereLabelsMayRepeat) {
    // Creation now allows equal labels, so the 10103 results below come from the import's own
    // check.
    m_root.set("/oxel/kiv/ObjectLabelUnique/enabled", "0");
    restart();
    const Json twin = {{"label", "twin"}};
    ASSERT_EQ(
        createSubnets({newSubnet("S1", "/", twin), newSubnet("S2", "/", twin), newSubnet("S3", "/", {{"label", "B"}})}),
        "0");
    ASSERT_EQ(createNEs({newNE("A"), newNE("B")}), "0");
    ASSERT_EQ(createLinks({newLink("old", "A", "B")}), "0");
    takeEvents();

    // An NE may share the label of the link "old", but not that of A. The second empty label
    // counts as a repeat (10103), and so does the second n2, although the first was itself
    // refused. "twin" fits two subnets (10204), and "Root" finds no parent because case matters.
    EXPECT_EQ(importNEs(*this,
                        {ne("good"), ne("old"), ne("A"), ne(""), ne(""), ne("n1", "twin"), ne("n2", "Root"), ne("n2")}),
              "10001 A:10103 :10102 :10103 n1:10204 n2:10107 n2:10103");
    // The left end is checked first: l1 reports that B is ambiguous, being the label of both an NE
    // and S3, and says nothing of the missing right end. The codes differ by side, 10202 and 10127
    // for the left, 10203 and 10128 for the right; l5 joins A to itself.
    EXPECT_EQ(importLinks(*this, {link("good", "A", "root"), link("old", "A", "root"), link("good", "A", "root"),
                                  link("", "A", "root"), link("l1", "B", "gone"), link("l2", "gone", "twin"),
                                  link("l3", "A", "twin"), link("l4", "A", "gone"), link("l5", "A", "A")}),
              "10001 old:10103 good:10103 :10102 l1:10202 l2:10127 l3:10203 l4:10128 l5:10131");
    EXPECT_EQ(importLinks(*this, {link("l1", "B", "A")}), "10001 l1:10202");
    const std::string traces = m_root.read("log/trace.log");
    EXPECT_THAT(traces, HasSubstr("ImportMgrIntfImpl::NESeqImport>>import NE check failed, label is empty!"));
    EXPECT_THAT(traces, HasSubstr("ImportMgrIntfImpl::LinkSeqImport>>import Link check failed, label not exist!"));
    EXPECT_THAT(takeEvents(), IsEmpty());
    // Batches are summed up by their size, while a single record is audited with its label and the
    // reason.
    EXPECT_THAT(takeAudit(m_root),
                ElementsAre("1:Total: 8; ", "1:Total: 9; ",
                            "1:Object: l1; Reason: Several objects have the label of the left end."));
}

TEST_P(ImportTest, AnEmptyOrOversizedBatchIsNotAudited) {
    EXPECT_EQ(importNEs(*this, {}), "0");
    EXPECT_EQ(importLinks(*this, {}), "0");
    // One more than the limits of 200 NEs and 800 links; the last test of this file imports
    // exactly that many.
    EXPECT_EQ(importNEs(*this, std::vector(201, ne("a"))), "10001");
    EXPECT_EQ(importLinks(*this, std::vector(801, link("l", "a", "b"))), "10001");
    EXPECT_THAT(takeAudit(m_root), IsEmpty());
}

TEST_P(ImportTest, WhatTheCreationRefusesIsReportedAndAuditedByLabel) {
    // These records pass the import's check and are refused by the creation, so the good ones
    // stay: a and b exist, and a link labelled a then collides with the NE.
    EXPECT_EQ(importNEs(*this, {ne("a"), ne("root"), ne("b")}), "5000 root:10103");
    EXPECT_EQ(importLinks(*this, {link("a", "a", "b"), link("l", "a", "b")}), "5000 a:10103");
    EXPECT_EQ(importNEs(*this, {ne("l")}), "10003 l:10103");
    const DatabaseFaults faults("insert into tbl_link");
    EXPECT_EQ(importLinks(*this, {link("l1", "a", "b"), link("l2", "a", "b")}), "10301 l1:10117 l2:10117");
    // The third batch has one record and so gives a reason. The fourth lost both links to the
    // failed insert and therefore lists no successes.
    EXPECT_THAT(takeAudit(m_root),
                ElementsAre("2:Total: 3; Succeeded: 2; \nObject: a\nObject: b", "2:Total: 2; Succeeded: 1; \nObject: l",
                            StartsWith("1:Object: l; Reason: The label"), "1:Total: 2; "));
}

TEST_P(ImportTest, TheAuditCountsWhatStaysAfterAnExtensionsRefusal) {
    extensions().install("guard");
    extensions().install("KIVExtend_SM");
    // The generated numbers run on over a refusal: a and b get 20971521 and 20971522, then c gets
    // 20971523 although b was not kept.
    extensions().refuse("guard", "createNE", {"NE=20971522"});
    extensions().refuse("KIVExtend_SM", "createNE", {"NE=20971523"});
    extensions().reply("guard", "createLinkSeq", {.named = {{"foreign", 7}}});
    EXPECT_EQ(importNEs(*this, {ne("a"), ne("b")}), "10111 b:10111");
    EXPECT_EQ(importNEs(*this, {ne("c"), ne("d")}), "10014 c:10014");
    // The extension names an object that is not in the batch. The link l is still created, so the
    // audit records a partial result and lists it.
    EXPECT_EQ(importLinks(*this, {link("l", "a", "d")}), "5000 foreign:7");
    EXPECT_THAT(takeAudit(m_root), ElementsAre("1:Total: 2; Succeeded: 1; \nObject: a",
                                               "1:Total: 2; Succeeded: 1; \nObject: d", "2:Object: l"));
}

class FullImportTest : public InstallationTest {};
KIV_ON_BOTH_DATABASES(FullImportTest);

TEST_P(FullImportTest, AKivdAuditsItKeepsItOverACrashAndDeletesItsLinksWithTheirEnd) {
    // The modulo closes the NEs into a ring: link i joins ne(i) to ne(i + 1), and link199 leads
    // from ne199 back to ne0.
    const auto label = [](int n) { return "ne" + std::to_string(n % 200); };
    std::vector<Json> nes;
    std::vector<Json> links;
    for (int i = 0; i < 200; ++i) nes.push_back(ne(label(i)));
    for (int i = 0; i < 800; ++i) links.push_back(link("link" + std::to_string(i), label(i), label(i + 1)));

    Daemon first(m_root.path());
    // Subscribes before the imports, since the events are needed for the comparison after the
    // restart.
    Subscriber subscriber(first.socket());
    ASSERT_EQ(importNEs(first, nes), "0");
    ASSERT_EQ(importLinks(first, links), "0");
    const std::vector<Json> events = subscriber.take(3);
    ASSERT_THAT(kindsOf(events), ElementsAre("1/101", "1/1", "3/1"));
    EXPECT_THAT(takeAudit(m_root), ElementsAre(StartsWith("0:Total: 200; Succeeded: 200\nObject: ne0\n"),
                                               StartsWith("0:Total: 800; Succeeded: 800\nObject: link0\n")));
    // SIGKILL leaves the daemon no chance to save anything on the way out, so what the second one
    // finds was already in the database.
    first.stop(SIGKILL);

    Daemon second(m_root.path());
    EXPECT_EQ(second.call("LinkMgr/QueryLink", {{"count", 1000}})["links"], events[2]["data"]);
    EXPECT_EQ(importLinks(second, {links.back()}), "10001 link799:10103");
    EXPECT_EQ(second.deleteNEs({events[1]["data"][0]["dn"].get<std::string>()}), "0");
    // With 800 links over 200 NEs, each NE is the left end of 4 links and the right end of 4
    // others, so deleting one leaves 800 - 8 = 792.
    EXPECT_EQ(count("tbl_link"), 792);
}

}  // namespace
}  // namespace Oxelkiv::test
