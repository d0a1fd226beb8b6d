/*
 * Builds the JSON records that tests send to the service and condenses its answers into short
 * texts that a test can compare with a literal. The builders lay a caller's fields over a default
 * record, so a test names just what matters to it. The `Client` methods wrap such records in an
 * operation's arguments, pass them to the virtual `call` and reduce most answers with `outcomeOf`;
 * the lookups return the stored record itself. No state is kept here, and whatever `call` throws
 * passes through to the test.
 */
#include "tests/support/Client.h"

namespace Oxelkiv::test {
namespace {

// A field in both takes the value from `more`, so {"type": 301} with {"type": 5} gives type 5. A
// nested object is replaced whole, not merged.
Json with(Json record, const Json& more) {
    record.update(more);
    return record;
}

// The check comes first because `front` must not be called on an empty list; the null it gives is
// what the lookups below return for an unknown DN.
Json firstOf(const Json& records) {
    return records.empty() ? Json() : records.front();
}

}  // namespace

Json newNE(const std::string& dn, const std::string& subnet, const Json& more) {
    return with({{"dn", dn}, {"label", dn}, {"type", 301}, {"owner", "test"}, {"parent_sn", subnet}}, more);
}

// The subnet is left empty because the parent is an NE. `more` is laid over last, so it can still
// replace either parent field.
Json newChildNE(const std::string& dn, const std::string& parentNE, const Json& more) {
    return newNE(dn, "", with({{"parent_ne", parentNE}}, more));
}

Json newContainer(const std::string& dn, const std::string& subnet) {
    return newNE(dn, subnet, {{"category", 1}});
}

Json newSubnet(const std::string& dn, const std::string& parent, const Json& more) {
    return with({{"dn", dn}, {"label", dn}, {"type", 1}, {"owner", "test"}, {"parent_sn", parent}}, more);
}

Json newLink(const std::string& dn, const std::string& left, const std::string& right, const Json& more) {
    return with({{"dn", dn}, {"label", dn}, {"type", 10}, {"left_ne", left}, {"right_ne", right}}, more);
}

// Starting from an explicit array makes an empty list go out as [] instead of null.
Json pairsOf(const Texts& dns) {
    Json pairs = Json::array();
    for (const std::string& dn : dns) pairs.push_back({{"dn", dn}});
    return pairs;
}

Json attrsOf(const std::vector<std::pair<std::string, std::string>>& values) {
    Json attrs = Json::array();
    for (const auto& [name, value] : values) attrs.push_back({{"name", name}, {"value", value}});
    return attrs;
}

// Every record must have all the named fields, since `at` throws on a missing one, and `names`
// must not be empty. Strings go in without quotes, other values as their JSON text.
Texts fieldsOf(const Json& records, const Texts& names) {
    Texts lines;
    for (const Json& record : records) {
        std::string line;
        for (const std::string& name : names) {
            const Json& value = record.at(name);
            line += ":" + (value.is_string() ? value.get<std::string>() : value.dump());
        }
        // Each field was added with a colon before it, so the first colon is cut: ":a:301" becomes
        // "a:301".
        lines.push_back(line.substr(1));
    }
    return lines;
}

// An answer without "results" gives the bare result. A refusal is labelled by whichever of the
// listed keys it holds: {"id": "NE=2", "code": 10105} after result 5000 gives "5000 NE=2:10105".
// One with none of these keys adds nothing, and one with two adds two parts.
std::string outcomeOf(const Json& answer) {
    std::string outcome = answer.at("result").dump();
    for (const Json& refusal : answer.value("results", Json::array())) {
        for (const char* key : {"text", "type_id", "id", "first_dn", "szProfileName"}) {
            if (refusal.contains(key)) outcome += " " + fieldsOf(Json::array({refusal}), {key, "code"}).front();
        }
    }
    return outcome;
}

Texts kindsOf(const std::vector<Json>& events) {
    Texts kinds;
    for (const Json& event : events) kinds.push_back(event.at("class").dump() + "/" + event.at("action").dump());
    return kinds;
}

std::string Client::createNEs(const std::vector<Json>& nes) {
    return outcomeOf(call("NEMgr/CreateNESeq", {{"nes", nes}}));
}

std::string Client::createSubnets(const std::vector<Json>& subnets) {
    return outcomeOf(call("SNMgr/CreateSubnetSeq", {{"subnets", subnets}}));
}

std::string Client::deleteNEs(const Texts& dns, int policy) {
    return outcomeOf(call("NEMgr/DeleteNESeq", {{"token", kServiceToken}, {"nes", pairsOf(dns)}, {"policy", policy}}));
}

std::string Client::deleteSubnets(const Texts& dns, int policy) {
    return outcomeOf(
        call("SNMgr/DeleteSubnetSeq", {{"token", kServiceToken}, {"subnets", pairsOf(dns)}, {"policy", policy}}));
}

std::string Client::modifyNE(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& values) {
    return outcomeOf(call("NEMgr/ModifyNEAttr", {{"ne", {{"dn", dn}}}, {"attrs", attrsOf(values)}}));
}

std::string Client::modifySubnet(const std::string& dn,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
    return outcomeOf(call("SNMgr/ModifySubnet", {{"subnet", {{"dn", dn}}}, {"attrs", attrsOf(values)}}));
}

std::string Client::moveNEs(const Texts& dns, const std::string& parent) {
    return outcomeOf(call("NEMgr/MoveNE", {{"token", kServiceToken}, {"newParentDN", parent}, {"dns", dns}}));
}

std::string Client::moveSubnets(const Texts& dns, const std::string& parent) {
    return outcomeOf(call("SNMgr/MoveSubnet", {{"token", kServiceToken}, {"newParentDN", parent}, {"dns", dns}}));
}

std::string Client::createLinks(const std::vector<Json>& links) {
    return outcomeOf(call("LinkMgr/CreateLinkSeq", {{"links", links}}));
}

std::string Client::deleteLinks(const Texts& dns) {
    return outcomeOf(call("LinkMgr/DeleteLinkSeq", {{"links", pairsOf(dns)}}));
}

std::string Client::modifyLink(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& values) {
    return outcomeOf(call("LinkMgr/ModifyLink", {{"link", {{"dn", dn}}}, {"attrs", attrsOf(values)}}));
}

// An answer that lacks the list throws here, so it is not mistaken for a missing record, which
// shows as an empty list.
Json Client::storedNE(const std::string& dn) {
    return firstOf(call("NEMgr/QueryNE", {{"dns", {dn}}, {"count", 1}}).at("nes"));
}

Json Client::storedSubnet(const std::string& dn) {
    return firstOf(call("SNMgr/QuerySubnet", {{"dns", {dn}}, {"count", 1}}).at("subnets"));
}

Json Client::storedLink(const std::string& dn) {
    return firstOf(call("LinkMgr/QueryLink", {{"dns", {dn}}, {"count", 1}}).at("links"));
}

int32_t Client::syncTimer() {
    return call("NEMgr/SyncTimer").at("timer");
}

Texts Client::pagesOfHandlesNotHandedOut() {
    struct Store {
        const char* open;
        const char* next;
        Json arguments;
        const char* list;
    };
    // The group query is the one that gets an argument of its own, the class; the others are sent
    // with just a count.
    const Store stores[] = {{"NEMgr/QueryNE", "NEMgr/QueryNENext", Json::object(), "nes"},
                            {"SNMgr/QuerySubnet", "SNMgr/QuerySubnetNext", Json::object(), "subnets"},
                            {"LinkMgr/QueryLink", "LinkMgr/QueryLinkNext", Json::object(), "links"},
                            {"NEGroupMgr/QueryNEGroup", "NEGroupMgr/QueryNEGroupNext", {{"classID", 1}}, "groups"}};
    // Adding or subtracting 2^32 leaves the low 32 bits of a handle as they were, so a service
    // that cut handles to 32 bits would take these for the real one.
    constexpr int64_t kBit32 = int64_t{1} << 32;
    const auto pageOf = [&](const Store& store, int64_t handle) {
        const Json page = call(store.next, {{"handle", handle}, {"count", 100}});
        return std::pair(outcomeOf(page), page[store.list].size());
    };
    Texts lines;
    for (const Store& store : stores) {
        Json arguments = store.arguments;
        arguments["count"] = 100;
        // The expected number of rows comes from a separate query with the same count of 100 as
        // the later page, so the two sizes can be compared.
        const size_t matches = call(store.open, arguments)[store.list].size();
        arguments["count"] = 0;
        const int64_t handle = call(store.open, arguments)["handle"];
        std::string line = std::string(store.open) + ":";
        // For handle 7 these are 4294967303, -4294967289, 1099511627784 and 8.
        for (const int64_t other : {handle + kBit32, handle - kBit32, handle + (kBit32 << 8) + 1, handle + 1}) {
            const auto [result, rows] = pageOf(store, other);
            line += (other == handle + kBit32 ? " " : ", ") + result + " " + std::to_string(rows);
        }
        // The real handle is asked last, so a full page also shows that the foreign handles used
        // up none of its rows.
        const auto [result, rows] = pageOf(store, handle);
        // A handle of 0 never counts as "all": with 3 matches and 3 rows it gives "3 of 3", which
        // differs from the expected text.
        line +=
            "; " + result +
            (rows == matches && handle != 0 ? " all" : " " + std::to_string(rows) + " of " + std::to_string(matches));
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace Oxelkiv::test
