#include "kiv_impl/rules/SingleGroupRule.h"

#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/rules/RuleFrame.h"

namespace Oxelkiv {

void SingleGroupRule::watch(int32_t classID) {
    requireDataWrite();
    if (!NEGroupCacheMgr::instance()->isAllowNEMultiGP(classID)) m_members.try_emplace(classID);
}

int SingleGroupRule::queryClass2SingleNE() {
    requireDataWrite();
    if (m_members.empty()) return rc::kOk;
    std::list<int32_t> classIDs;
    for (const auto& [classID, members] : m_members) classIDs.push_back(classID);
    const int result = withConnection("NEGroupMaster::createToDB", [&](SAPooledConnection& conn) {
        return CDBManagerNEGroup::Instance()->queryClass2SingleNE(classIDs, conn, m_members);
    });
    return result == rc::kOk ? result : refusal(result, "NEGroupMaster::checkValid>>db error!");
}

bool SingleGroupRule::forbids(int32_t classID, const std::string& neDN) const {
    requireDataRead();
    const auto watched = m_members.find(classID);
    return watched != m_members.end() && watched->second.contains(crcOf(neDN));
}

void SingleGroupRule::join(int32_t classID, const std::string& neDN) {
    requireDataWrite();
    if (const auto watched = m_members.find(classID); watched != m_members.end()) watched->second.insert(crcOf(neDN));
}

void SingleGroupRule::leave(int32_t classID, const std::string& neDN) {
    requireDataWrite();
    if (const auto watched = m_members.find(classID); watched != m_members.end()) watched->second.erase(crcOf(neDN));
}

}  // namespace Oxelkiv
