// Runs the examples of the documentation against a real kivd.

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"
#include "tests/support/Topology.h"

namespace Oxelkiv::test {
namespace {

/// The "console" blocks of a page. A command begins with "$ " and goes on in indented lines; the rest is its output.
struct Transcript {
    std::string commands;
    std::string output;

    explicit Transcript(const std::string& page) {
        std::ifstream text(KIV_SOURCE_DIR "/" + page);
        bool inBlock = false;
        for (std::string line; std::getline(text, line);) {
            if (line.starts_with("```")) {
                inBlock = line == "```console";
            } else if (inBlock && (line.starts_with("$ ") || line.starts_with("  "))) {
                commands += line.substr(2) + '\n';
            } else if (inBlock) {
                output += line + '\n';
            }
        }
    }
};

std::string pageText(const std::string& page) {
    std::ifstream text(KIV_SOURCE_DIR "/" + page);
    return {std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>()};
}

/// The names in backquotes.
Texts quotedNames(const std::string& text) {
    static const std::regex kQuoted("`(\\w+)`");
    Texts names;
    for (std::sregex_iterator found(text.begin(), text.end(), kQuoted), end; found != end; ++found) {
        names.push_back((*found)[1]);
    }
    return names;
}

/// The cells of each row of the table whose head is `head`.
std::vector<Texts> tableRows(const std::string& page, const std::string& head) {
    std::istringstream text(pageText(page));
    std::vector<Texts> rows;
    bool inTable = false;
    for (std::string line; std::getline(text, line);) {
        if (line == head) {
            inTable = true;
        } else if (inTable && !line.starts_with("|")) {
            break;
        } else if (inTable && !line.starts_with("|---")) {
            Texts& cells = rows.emplace_back();
            std::istringstream row(line.substr(1));
            for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
        }
    }
    return rows;
}

class DocumentsTest : public InstallationTest {
protected:
    std::string outputOf(const std::string& commands) const {
        m_root.write("example.sh", "set -eo pipefail\ncd \"$OXEL_ROOT\"\n" + commands);
        EXPECT_EQ(std::system("bash \"$OXEL_ROOT/example.sh\" >\"$OXEL_ROOT/example.out\" 2>&1"), 0);
        return m_root.read("example.out");
    }

    void expectTranscriptHolds(const std::string& page) const {
        const Daemon daemon(m_root.path());
        const Transcript transcript(page);
        ASSERT_NE(transcript.output, "");
        EXPECT_EQ(outputOf(transcript.commands), transcript.output);
    }

    /// From now on every write to these tables fails, as a database that refuses it does.
    void failWritesTo(const Texts& tables) {
        const bool onSqlite = GetParam() == SAClient_t::kSqlite;
        if (!onSqlite) {
            database().execute(
                "create function kiv_test_fail() returns trigger language plpgsql as $$ begin raise "
                "exception 'a fault of the test'; end $$");
        }
        for (const std::string& table : tables) {
            if (onSqlite) {
                for (const char* write : {"insert", "update", "delete"}) {
                    database().execute(
                        formatText("create trigger kiv_test_fail_%s_%s before %s on %s begin select "
                                   "raise(abort, 'a fault of the test'); end",
                                   table, write, write, table));
                }
            } else {
                database().execute(
                    formatText("create trigger kiv_test_fail_%s before insert or update or delete on "
                               "%s for each statement execute function kiv_test_fail()",
                               table, table));
            }
        }
    }
};
KIV_ON_BOTH_DATABASES(DocumentsTest);

TEST_P(DocumentsTest, TheReadmesExampleGivesItsOutput) {
    expectTranscriptHolds("README.md");
}

TEST_P(DocumentsTest, TheTourOfTheInterfaceGivesItsOutput) {
    expectTranscriptHolds("docs/interface.md");
}

TEST_P(DocumentsTest, TheReadmesOpensslLineMakesASecretThatTheServiceReads) {
    std::string secret = outputOf("eval \"$(grep -A1 'openssl pkeyutl' '" KIV_SOURCE_DIR "/README.md')\"");
    ASSERT_EQ(KIVUtils::KIVDecrypt(secret), 0);
    std::string plain;
    CKIVCommon::KIVDecryptPasswd(secret, plain);
    EXPECT_EQ(plain, "my password");
}

/// A request of the operation that passes every check, on the objects that `storeTheObjectsOfTheRequests` made.
struct Request {
    std::string operation;
    Json arguments;
};

void storeTheObjectsOfTheRequests(Client& client) {
    ASSERT_EQ(client.createSubnets({newSubnet("A"), newSubnet("B"), newSubnet("C", "A")}), "0");
    ASSERT_EQ(client.createNEs({newContainer("rack", "A"), newNE("ne", "A"), newNE("ne2", "A")}), "0");
    ASSERT_EQ(client.createLinks({newLink("link", "ne", "rack")}), "0");
    const auto done = [&](const std::string& operation, const Json& arguments) {
        ASSERT_EQ(outcomeOf(client.call(operation, arguments)), "0") << operation;
    };
    done("NEGroupMgr/CreateNEGroup", {{"groups", {region("g", {"ne"})}}});
    done("NEMgr/AddNERelation", {{"relations", {{{"first_dn", "rack"}, {"second_dn", "ne2"}, {"type", "t"}}}}});
    done("MaintainMgr/CreateMTInfo", {{"maintainer", {{"name", "bob"}}}});
    // Creating an NE stored its location record, which AddDevMTInfo could not add.
    done("MaintainMgr/DeleteDevMTInfo", {{"user", "test"}, {"dns", {"rack"}}});
}

std::map<std::string, std::vector<Request>> requestsOfEachOperation(int32_t maintainer) {
    const Json token = kServiceToken;
    const Json memo = attrsOf({{"memo", "m"}});
    const Json type = {{"type_id", 5001},
                       {"type_name", "T"},
                       {"parent_typeid", 5001},
                       {"features", {{{"featurename", "f"}, {"featurevalue", "v"}}}}};
    const auto one = [](const std::string& operation, Json arguments) {
        return std::vector<Request>{{operation, std::move(arguments)}};
    };
    return {
        {"CreateNESeq", one("NEMgr/CreateNESeq", {{"nes", {newNE("ne3", "A")}}})},
        {"CreateSubnetSeq", one("SNMgr/CreateSubnetSeq", {{"subnets", {newSubnet("D")}}})},
        {"CreateLinkSeq", one("LinkMgr/CreateLinkSeq", {{"links", {newLink("link2", "rack", "ne2")}}})},
        {"CreateNEGroup", one("NEGroupMgr/CreateNEGroup", {{"groups", {region("h")}}})},
        {"NESeqImport", one("ImportMgr/NESeqImport", {{"nes", {{{"label", "imported"}, {"parentlabel", "A"}}}}})},
        {"LinkSeqImport", one("ImportMgr/LinkSeqImport",
                              {{"links", {{{"label", "imported"}, {"leftlabel", "ne"}, {"rightlabel", "ne2"}}}}})},
        {"DeleteNESeq", one("NEMgr/DeleteNESeq", {{"token", token}, {"nes", pairsOf({"ne2"})}})},
        {"DeleteSubnetSeq", one("SNMgr/DeleteSubnetSeq", {{"token", token}, {"subnets", pairsOf({"C"})}})},
        {"DeleteLinkSeq", one("LinkMgr/DeleteLinkSeq", {{"links", pairsOf({"link"})}})},
        {"DeleteNEGroup", one("NEGroupMgr/DeleteNEGroup", {{"dns", {"g"}}})},
        {"ModifyNEAttrSeq",
         one("NEMgr/ModifyNEAttrSeq", {{"token", token}, {"changes", {{{"dn", "ne"}, {"attrs", memo}}}}})},
        {"ModifySubnetSeq",
         one("SNMgr/ModifySubnetSeq", {{"token", token}, {"changes", {{{"dn", "A"}, {"attrs", memo}}}}})},
        {"ModifyLinkSeq", one("LinkMgr/ModifyLinkSeq", {{"changes", {{{"dn", "link"}, {"attrs", memo}}}}})},
        {"MoveNE", one("NEMgr/MoveNE", {{"token", token}, {"newParentDN", "B"}, {"dns", {"ne"}}})},
        {"MoveSubnet", one("SNMgr/MoveSubnet", {{"token", token}, {"newParentDN", "B"}, {"dns", {"C"}}})},
        {"ModifyPrimaryStatus", one("NEMgr/ModifyPrimaryStatus", {{"changes", {{{"dn", "ne"}, {"pri_status", 2}}}}})},
        {"ModifySecondStatus", one("NEMgr/ModifySecondStatus", {{"changes", {{{"dn", "ne"}, {"sec_status", "x"}}}}})},
        {"ModifyNEFeature",
         one("NEMgr/ModifyNEFeature",
             {{"token", token},
              {"changes",
               {{{"dn", "ne"}, {"features", {{{"feature", "f"}, {"adapter", "a"}, {"protocolver", "1"}}}}}}}})},
        {"ModifyNEGroup", one("NEGroupMgr/ModifyNEGroup", {{"changes", {groupChange("g", {{"memo", "m"}})}}})},
        {"AddDevMTInfo", one("MaintainMgr/AddDevMTInfo",
                             {{"user", "test"}, {"records", {{{"dn", "rack"}, {"mtInfo", {{"city", "x"}}}}}}})},
        {"ModifyDevMTInfo",
         one("MaintainMgr/ModifyDevMTInfo", {{"changes", {{{"dn", "ne"}, {"attrs", attrsOf({{"city", "x"}})}}}}})},
        {"DeleteDevMTInfo", one("MaintainMgr/DeleteDevMTInfo", {{"user", "test"}, {"dns", {"ne"}}})},
        {"DeleteMTInfo", one("MaintainMgr/DeleteMTInfo", {{"ids", {maintainer}}})},
        {"ModifyNEAttr", one("NEMgr/ModifyNEAttr", {{"token", token}, {"ne", {{"dn", "ne"}}}, {"attrs", memo}})},
        {"ModifySubnet", one("SNMgr/ModifySubnet", {{"token", token}, {"subnet", {{"dn", "A"}}}, {"attrs", memo}})},
        {"ModifyLink", one("LinkMgr/ModifyLink", {{"link", {{"dn", "link"}}}, {"attrs", memo}})},
        {"CreateMTInfo", one("MaintainMgr/CreateMTInfo", {{"maintainer", {{"name", "dora"}}}})},
        {"ModifyMTInfo", one("MaintainMgr/ModifyMTInfo", {{"maintainer", {{"id", maintainer}, {"name", "bobby"}}}})},
        {"AddNERelation",
         one("NEMgr/AddNERelation", {{"relations", {{{"first_dn", "ne"}, {"second_dn", "ne2"}, {"type", "t"}}}}})},
        {"AddType",
         {{"NEMgr/AddType", {{"types", {type}}}},
          {"SNMgr/AddType", {{"types", {type}}}},
          {"LinkMgr/AddType", {{"types", {type}}}}}},
        {"DeleteNERelation", one("NEMgr/DeleteNERelation", {{"firstDN", "rack"}, {"secondDN", "ne2"}})},
    };
}

/// The codes of the answer's list, sorted.
std::multiset<int> listedCodes(const Json& answer) {
    std::multiset<int> codes;
    for (const Json& entry : answer.value("results", Json::array())) codes.insert(entry.at("code").get<int>());
    return codes;
}

TEST_P(DocumentsTest, EachOperationAnswersAFailingDatabaseAsTheInterfacePageSays) {
    Daemon daemon(m_root.path());
    storeTheObjectsOfTheRequests(daemon);
    ASSERT_FALSE(HasFatalFailure());
    const auto maintainer = std::stoi(rows("select id from tbl_maintenanceinfo").at(0));
    auto requests = requestsOfEachOperation(maintainer);
    failWritesTo({"tbl_sync", "tbl_maintenanceinfo", "tbl_netype", "tbl_sntype", "tbl_linktype"});

    const auto table =
        tableRows("docs/interface.md", "| Operations | Result | Lists each object that it did not store |");
    ASSERT_FALSE(table.empty());
    for (const Texts& row : table) {
        ASSERT_EQ(row.size(), 3U);
        std::smatch code;
        const bool listed = std::regex_search(row[2], code, std::regex("with (\\d+)"));
        for (const std::string& name : quotedNames(row[0])) {
            const auto found = requests.extract(name);
            ASSERT_FALSE(found.empty()) << "no request of " << name;
            for (const auto& [operation, arguments] : found.mapped()) {
                const Json answer = daemon.call(operation, arguments);
                EXPECT_EQ(answer.at("result"), std::stoi(row[1])) << operation;
                EXPECT_EQ(listedCodes(answer), listed ? std::multiset{std::stoi(code[1])} : std::multiset<int>())
                    << operation;
            }
        }
    }
    for (const auto& [name, request] : requests) ADD_FAILURE() << name << " is not on the page";
}

TEST_P(DocumentsTest, EveryCreationAnswers10003WhenItCannotReserveIDs) {
    Daemon daemon(m_root.path());
    // More than a start keeps in reserve, and each valid.
    constexpr int kMore = 2000;
    constexpr int kEnds = 45;
    Json nes = Json::array();
    for (int i = 0; i < 2 * kEnds; ++i) nes.push_back(newNE("end" + std::to_string(i)));
    ASSERT_EQ(outcomeOf(daemon.call("NEMgr/CreateNESeq", {{"nes", nes}})), "0");
    std::map<std::string, Json> creations = {{"NEMgr/CreateNESeq", {{"nes", Json::array()}}},
                                             {"SNMgr/CreateSubnetSeq", {{"subnets", Json::array()}}},
                                             {"LinkMgr/CreateLinkSeq", {{"links", Json::array()}}},
                                             {"NEGroupMgr/CreateNEGroup", {{"groups", Json::array()}}}};
    for (int i = 0; i < kMore; ++i) {
        const std::string n = std::to_string(i);
        creations["NEMgr/CreateNESeq"]["nes"].push_back(newNE("ne" + n));
        creations["SNMgr/CreateSubnetSeq"]["subnets"].push_back(newSubnet("sn" + n));
        creations["LinkMgr/CreateLinkSeq"]["links"].push_back(
            newLink("link" + n, "end" + std::to_string(i % kEnds), "end" + std::to_string(kEnds + i / kEnds)));
        creations["NEGroupMgr/CreateNEGroup"]["groups"].push_back(region("g" + n));
    }
    failWritesTo({"tbl_idresource"});
    for (const auto& [operation, arguments] : creations) {
        EXPECT_EQ(outcomeOf(daemon.call(operation, arguments)), "10003") << operation;
    }
}

TEST_P(DocumentsTest, ATypeAddedWithIsChildNEGivesChildNEsFromTheNextStartOn) {
    const Json board = newChildNE("board", "OS=1", {{"type", 5001}});
    {
        Daemon daemon(m_root.path());
        const Json type = {{"type_id", 5001},
                           {"type_name", "Board"},
                           {"parent_typeid", 5001},
                           {"features", {{{"featurename", "isChildNE"}, {"featurevalue", "true"}}}}};
        ASSERT_EQ(outcomeOf(daemon.call("NEMgr/AddType", {{"types", {type}}})), "0");
        EXPECT_EQ(daemon.createNEs({board}), "10003 board:10143");
    }
    Daemon daemon(m_root.path());
    EXPECT_EQ(daemon.createNEs({board}), "0");
}

TEST_P(DocumentsTest, AQueriedNECarriesNoSnmpParametersButQueryDevSnmpGivesThem) {
    Daemon daemon(m_root.path());
    const Json v2c = {{"iVersion", 1}, {"iPort", 161}, {"iTimeout", 2}};
    ASSERT_EQ(daemon.createNEs({newNE("device", "/", {{"snmpPara", v2c}})}), "0");
    const Json empty = Json::parse(R"({"iVersion": 4, "szGetCommunity": "", "szSetCommunity": "", "iPort": 0,
        "iStatusPollInterval": 0, "iConfPollInterval": 0, "iTimeout": 0, "iRetries": 0, "iUseGetBulk": 0,
        "iMinRepeat": 0, "iMaxRepeat": 0, "szDevstrUserName": "", "szContextName": "", "szContextID": "",
        "iAuthProto": 0, "szAuthPwd": "", "iPrivProto": 0, "szPrivPwd": "", "szLocation": "", "szEngineID": ""})");
    EXPECT_EQ(daemon.call("NEMgr/QueryNE", {{"dns", {"device"}}, {"count", 1}}).at("nes").at(0).at("snmpPara"), empty);
    EXPECT_EQ(daemon.call("NEMgr/GetFeature", {{"dns", {"device"}}}).at("nes").at(0).at("snmpPara"), empty);
    EXPECT_EQ(daemon.call("NEMgr/QueryNE", {{"attrs", {"snmpPara"}}, {"count", 1}})["result"], 10013);
    const Json stored = daemon.call("SnmpMgr/QueryDevSnmp", {{"dns", {"device"}}}).at("devices").at(0).at("snmpPara");
    for (const auto& [field, value] : v2c.items()) EXPECT_EQ(stored.at(field), value) << field;
}

TEST_P(DocumentsTest, TheGuardOfTheExtensionGuideKeepsACoreRouterWhateverLabelTheDeletionGives) {
    const std::filesystem::path directory = m_root.path() / "platform/conf/kiv/kiv_extend";
    std::filesystem::create_directories(directory);
    std::filesystem::copy(KIV_SOURCE_DIR "/docs/example/core_guard.xml", directory);
    std::filesystem::copy(KIV_PLUGIN_DIR "/core_guard.so", directory);
    Daemon daemon(m_root.path());
    ASSERT_EQ(daemon.createSubnets({newSubnet("hall")}), "0");
    ASSERT_EQ(daemon.createNEs({newNE("core", "/", {{"label", "core-1"}, {"ipaddr", "10.0.0.1"}}),
                                newNE("edge", "/", {{"label", "edge-1"}}),
                                newNE("hall-core", "hall", {{"label", "core-2"}, {"ipaddr", "10.0.0.2"}})}),
              "0");
    const auto remove = [&](const std::string& dn, const std::string& label) {
        const Json named = {{{"dn", dn}, {"label", label}}};
        return outcomeOf(daemon.call("NEMgr/DeleteNESeq", {{"token", kServiceToken}, {"nes", named}, {"policy", 0}}));
    };
    EXPECT_EQ(remove("core", ""), "10118 core:10118");
    EXPECT_EQ(remove("core", "edge-1"), "10118 core:10118");
    EXPECT_EQ(remove("core", "core-1"), "10118 core:10118");
    EXPECT_EQ(remove("edge", "core-1"), "0");
    EXPECT_EQ(daemon.deleteSubnets({"hall"}, 1), "10118 hall-core:10118");
    EXPECT_NE(daemon.storedNE("core"), nullptr);
    EXPECT_NE(daemon.storedNE("hall-core"), nullptr);
    EXPECT_EQ(daemon.storedNE("edge"), nullptr);
}

TEST_P(DocumentsTest, LinkSetsFiltersComparisonsAndV3TextsAreAsThePagesSay) {
    Daemon daemon(m_root.path());
    ASSERT_EQ(daemon.createNEs({newNE("a"), newNE("b")}), "0");
    // A link set must exist before the request that creates its members.
    EXPECT_EQ(daemon.createLinks(
                  {newLink("set", "a", "b", {{"is_set", true}}), newLink("member", "a", "b", {{"parent_lk", "set"}})}),
              "5000 member:10129");
    EXPECT_EQ(daemon.createLinks({newLink("member", "a", "b", {{"parent_lk", "set"}})}), "0");

    const auto repeated = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i) all += text;
        return all;
    };
    const std::pair<std::string, int> filters[] = {
        {repeated("(", 15) + "type = 301" + repeated(")", 15), 0},
        {repeated("(", 16) + "type = 301" + repeated(")", 16), 10003},
        {repeated("not ", 15) + "type = 1", 0},
        {repeated("not ", 16) + "type = 1", 10003},
        {repeated("type = 1 or ", 899) + "type = 301", 0},
        {repeated("type = 1 or ", 900) + "type = 301", 10003},
    };
    for (const auto& [filter, result] : filters) {
        EXPECT_EQ(daemon.call("NEMgr/QueryNE", {{"filter", filter}, {"count", 1}})["result"], result)
            << filter.substr(0, 40);
    }

    // The type of CompareAllData is that of the objects.
    const Json compared = daemon.call("NEMgr/CompareAllData", {{"dns", {"a", "gone"}}, {"type", 301}});
    EXPECT_EQ(compared["clientOnly"], Json::array({"gone"}));
    EXPECT_EQ(compared["serviceOnly"], Json::array({"b"}));
    EXPECT_EQ(daemon.call("NEMgr/CompareAllData", {{"dns", {"a"}}, {"type", 1}})["clientOnly"], Json::array({"a"}));

    // Context and engine IDs are kept as they came, hexadecimal or not.
    const Json v3 = {
        {"iVersion", 3}, {"iPort", 161}, {"szContextName", "not hex"}, {"szContextID", "xyz"}, {"szEngineID", "zz"}};
    ASSERT_EQ(daemon.createNEs({newNE("v3", "/", {{"snmpPara", v3}})}), "0");
    const Json stored = daemon.call("SnmpMgr/QueryDevSnmp", {{"dns", {"v3"}}}).at("devices").at(0).at("snmpPara");
    EXPECT_EQ(stored["szContextName"], "not hex");
    EXPECT_EQ(stored["szContextID"], "xyz");
    EXPECT_EQ(stored["szEngineID"], "zz");

    // QueryDevMTInfo without DNs answers nothing, though every NE has a location record.
    const Json located = daemon.call("MaintainMgr/QueryDevMTInfo", {{"user", "test"}, {"count", 5000}});
    EXPECT_EQ(located["result"], 0);
    EXPECT_THAT(located["records"], testing::IsEmpty());
    EXPECT_EQ(located["handle"], 0);
}

TEST_P(DocumentsTest, TheSnmpNumbersOf16BitsThatTheGuideNamesAreRefusedOutsideTheirRangeAndTheOthersAreKeptWhole) {
    const std::string guide = pageText("docs/devices.md");
    const size_t end = guide.find(" are stored in 16 bits");
    ASSERT_NE(end, std::string::npos);
    const Texts named = quotedNames(guide.substr(0, end).substr(guide.rfind(". ", end)));
    const Texts numbers = {"iPort",       "iStatusPollInterval", "iConfPollInterval", "iTimeout",   "iRetries",
                           "iUseGetBulk", "iMinRepeat",          "iMaxRepeat",        "iAuthProto", "iPrivProto"};
    const auto isNamed = [&](const std::string& number) { return std::ranges::count(named, number) > 0; };
    // Each number at the end of its range, or beyond it, which a 16-bit number would read back cut.
    const auto edge = [&](const std::string& number, int beyond) {
        return isNamed(number) ? (beyond < 0 ? -32768 + beyond : 32767 + beyond) : 40000 + beyond;
    };
    const auto paraWith = [&](int beyond, const std::string& only = "") {
        Json para = {{"iVersion", 1}};
        for (const std::string& number : numbers) para[number] = edge(number, number == only ? beyond : 0);
        return para;
    };
    const auto numbersOf = [&](const Json& para) {
        Json values;
        for (const std::string& number : numbers) values[number] = para.at(number);
        return values;
    };
    const auto refusalOf = [](const Json& answer) {
        return answer.at("results").empty() ? "" : answer.at("results").at(0).at("code").dump();
    };

    Daemon daemon(m_root.path());
    const Json key = m_root.encryptForService("0123456789abcdef");
    const auto device = [&](const std::string& dn) {
        return numbersOf(daemon.call("SnmpMgr/QueryDevSnmp", {{"dns", {dn}}}).at("devices").at(0).at("snmpPara"));
    };
    const auto profile = [&] {
        const Json profiles = daemon.call("SnmpMgr/QueryDftSnmpInfo", {{"userID", 7}, {"key", key}});
        for (const Json& each : profiles.at("profiles")) {
            if (each.at("szProfileName") == "p") return numbersOf(each.at("snmpPara"));
        }
        return Json();
    };
    ASSERT_EQ(daemon.createNEs({newNE("device", "/", {{"snmpPara", paraWith(0)}})}), "0");
    const Json profiles = {{{"szProfileName", "p"}, {"iUserID", 7}, {"snmpPara", paraWith(0)}}};
    ASSERT_EQ(outcomeOf(daemon.call("SnmpMgr/AddDefaultSnmpPara", {{"userID", 7}, {"profiles", profiles}})), "0");
    EXPECT_EQ(device("device"), numbersOf(paraWith(0)));
    EXPECT_EQ(profile(), numbersOf(paraWith(0)));

    for (const std::string& number : numbers) {
        for (const int beyond : {1, -1}) {
            const std::string expected = isNamed(number) ? "10012" : "";
            const std::string value = std::to_string(edge(number, beyond));
            const std::string dn = formatText("%s%d", number, beyond);
            const Json created =
                daemon.call("NEMgr/CreateNESeq", {{"nes", {newNE(dn, "/", {{"snmpPara", paraWith(beyond, number)}})}}});
            EXPECT_EQ(refusalOf(created), expected) << number << " " << value;
            if (expected.empty()) {
                EXPECT_EQ(device(dn)[number], edge(number, beyond)) << number;
            }
            const Json attrs = {{{"name", number}, {"value", value}}};
            const Json changed =
                daemon.call("SnmpMgr/ModifyDevSnmpParaRSA", {{"changes", {{{"dn", "device"}, {"attrs", attrs}}}}});
            EXPECT_EQ(refusalOf(changed), expected) << number << " " << value;
            Json added = profiles;
            added[0]["szProfileName"] = dn;
            added[0]["snmpPara"] = paraWith(beyond, number);
            EXPECT_EQ(refusalOf(daemon.call("SnmpMgr/AddDefaultSnmpPara", {{"userID", 7}, {"profiles", added}})),
                      expected)
                << number << " " << value;
            const Json profileChanges = {{{"szProfileName", "p"}, {"iVersion", 1}, {"attrs", attrs}}};
            EXPECT_EQ(
                refusalOf(daemon.call("SnmpMgr/ModifyDefaultSnmpPara", {{"userID", 7}, {"changes", profileChanges}})),
                expected)
                << number << " " << value;
            if (expected.empty()) {
                EXPECT_EQ(device("device")[number], edge(number, beyond)) << number;
                EXPECT_EQ(profile()[number], edge(number, beyond)) << number;
            }
        }
    }
    // What was refused left the stored numbers as they were.
    for (const std::string& number : named) {
        EXPECT_EQ(device("device")[number], edge(number, 0)) << number;
        EXPECT_EQ(profile()[number], edge(number, 0)) << number;
    }
}

}  // namespace
}  // namespace Oxelkiv::test
