#include "kiv_impl/rules/SingleGroupRule.h"

#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/QueryBatch.h"
#include "kiv_impl/rules/RuleFrame.h"

namespace Oxelkiv {

void SingleGroupRule::watch(int32_t classID, const std::vector<std::string>& nes) {
    requireDataWrite();
    if (NEGroupCacheMgr::instance()->isAllowNEMultiGP(classID)) return;
    m_members.try_emplace(classID);
    m_watched.insert(nes.begin(), nes.end());
}

int SingleGroupRule::queryClass2SingleNE() {
    requireDataWrite();
    if (m_members.empty()) return rc::kOk;
    const int result = withConnection("NEGroupMaster::createToDB", [&](SAPooledConnection& conn) {
        QueryBatch batch("NEGroupMaster::createToDB", conn);
        queryClass2SingleNE(batch);
        return batch.read();
    });
    return result == rc::kOk ? result : refusal(result, "NEGroupMaster::checkValid>>db error!");
}

void SingleGroupRule::queryClass2SingleNE(QueryBatch& batch) {
    requireDataWrite();
    if (m_members.empty()) return;
    std::list<int32_t> classIDs;
    for (const auto& [classID, members] : m_members) classIDs.push_back(classID);
    CDBManagerNEGroup::Instance()->queryClass2SingleNE(classIDs, m_watched, batch, m_members);
}

bool SingleGroupRule::forbids(int32_t classID, const std::string& neDN) const {
    requireDataRead();
    const auto watched = m_members.find(classID);
    return watched != m_members.end() && watched->second.contains(neDN);
}

void SingleGroupRule::join(int32_t classID, const std::string& neDN) {
    requireDataWrite();
    if (const auto watched = m_members.find(classID); watched != m_members.end()) watched->second.insert(neDN);
}

void SingleGroupRule::leave(int32_t classID, const std::string& neDN) {
    requireDataWrite();
    if (const auto watched = m_members.find(classID); watched != m_members.end()) watched->second.erase(neDN);
}

}  // namespace Oxelkiv
