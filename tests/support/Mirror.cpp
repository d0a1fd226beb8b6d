#include "tests/support/Mirror.h"

#include <stdexcept>

namespace Oxelkiv::test {
namespace {

constexpr int kJournalTooShort = 10001;

struct Kind {
    const char* name;
    const char* query;
    const char* next;
    const char* records;
};

const Kind kNEs{"NE", "NEMgr/QueryNE", "NEMgr/QueryNENext", "nes"};
const Kind kSubnets{"subnet", "SNMgr/QuerySubnet", "SNMgr/QuerySubnetNext", "subnets"};
const Kind kLinks{"link", "LinkMgr/QueryLink", "LinkMgr/QueryLinkNext", "links"};

/// Every record of the kind, or those of `dns`, by DN.
std::map<std::string, std::string> queryAll(Client& client, const Kind& kind, const Json& dns = Json::array()) {
    std::map<std::string, std::string> records;
    Json page = client.call(kind.query, {{"dns", dns}, {"count", 500}});
    for (;;) {
        if (page.at("result") != 0) throw std::runtime_error(std::string(kind.query) + " failed: " + page.dump());
        for (const Json& record : page.at(kind.records)) records[record.at("dn")] = record.dump();
        if (page.at("handle") == 0) return records;
        page = client.call(kind.next, {{"handle", page.at("handle")}, {"count", 500}});
    }
}

void addLines(Texts& lines, const char* kind, const std::map<std::string, std::string>& records) {
    for (const auto& [dn, record] : records) lines.push_back(std::string(kind) + " " + dn + " " + record);
}

}  // namespace

Mirror::Mirror(Client& client) : m_client(client) {
    reload();
}

void Mirror::reload() {
    m_timer = m_client.syncTimer();
    m_nes = queryAll(m_client, kNEs);
    m_subnets = queryAll(m_client, kSubnets);
    m_links = queryAll(m_client, kLinks);
}

void Mirror::follow() {
    const Json answer = m_client.call("NEMgr/SyncData", {{"timer", m_timer}});
    if (answer.at("result") == kJournalTooShort) {
        ++m_reloads;
        return reload();
    }
    if (answer.at("result") != 0) throw std::runtime_error("SyncData failed: " + answer.dump());
    const Json& changes = answer.at("changes");
    for (const auto& [copies, kind, prefix] :
         {std::tuple{&m_nes, &kNEs, "NEs"}, {&m_subnets, &kSubnets, "Subnets"}, {&m_links, &kLinks, "Links"}}) {
        for (const Json& dn : changes.at(std::string("deleted") + prefix)) copies->erase(dn);
        Json again = changes.at(std::string("created") + prefix);
        again.insert(again.end(), changes.at(std::string("changed") + prefix).begin(),
                     changes.at(std::string("changed") + prefix).end());
        if (again.empty()) continue;
        const std::map<std::string, std::string> found = queryAll(m_client, *kind, again);
        for (const Json& dn : again) {
            const auto record = found.find(dn);
            record == found.end() ? void(copies->erase(dn)) : void((*copies)[dn] = record->second);
        }
    }
    m_timer = answer.at("timer");
}

Texts Mirror::lines() const {
    Texts lines;
    addLines(lines, kNEs.name, m_nes);
    addLines(lines, kSubnets.name, m_subnets);
    addLines(lines, kLinks.name, m_links);
    return lines;
}

Texts Mirror::current(Client& client) {
    Texts lines;
    addLines(lines, kNEs.name, queryAll(client, kNEs));
    addLines(lines, kSubnets.name, queryAll(client, kSubnets));
    addLines(lines, kLinks.name, queryAll(client, kLinks));
    return lines;
}

}  // namespace Oxelkiv::test
