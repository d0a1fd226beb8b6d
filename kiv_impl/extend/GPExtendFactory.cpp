#include "kiv_impl/extend/GPExtendFactory.h"

#include <mutex>
#include <shared_mutex>

#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/extend/MTRegionExtend.h"

namespace Oxelkiv {
namespace {

int32_t classOf(const std::string& dn) {
    return NEGroupCacheMgr::instance()->queryClassIDByDN(dn);
}

int32_t classOf(const NEGroup_C& group) {
    return group._cxx_class;
}

int32_t classOf(const ModNEGroup_C& modification) {
    return classOf(modification.dn);
}

}  // namespace

int GPExtendFactory::init() {
    const std::unique_lock lock(m_mutex);
    m_extensions.emplace(kMaintenanceRegionClass, std::make_unique<MTRegionExtend>());
    return rc::kOk;
}

int GPExtendFactory::clear() {
    const std::unique_lock lock(m_mutex);
    m_extensions.clear();
    return rc::kOk;
}

BaseGPExtend* GPExtendFactory::getExtend(int32_t classID) const {
    const std::shared_lock lock(m_mutex);
    const auto found = m_extensions.find(classID);
    return found == m_extensions.end() ? nullptr : found->second.get();
}

bool GPExtendFactory::checkValid(const NEGroup_C& group, int& code) const {
    BaseGPExtend* extend = getExtend(classOf(group));
    return !extend || extend->checkValid(group, code);
}

int GPExtendFactory::getUnmodifiableAttrs(const std::string& dn, std::set<std::string>& attrs) const {
    BaseGPExtend* extend = getExtend(classOf(dn));
    return extend ? extend->getUnmodifiableAttrs(dn, attrs) : rc::kOk;
}

template <class Record, class Step>
int GPExtendFactory::dispatch(const std::vector<Record>& records, Step step) const {
    std::map<int32_t, std::vector<Record>> byClass;
    for (const Record& record : records) byClass[classOf(record)].push_back(record);
    for (const auto& [classID, ofClass] : byClass) {
        BaseGPExtend* extend = getExtend(classID);
        if (const int result = extend ? step(*extend, ofClass) : rc::kOk; result != rc::kOk) return result;
    }
    return rc::kOk;
}

int GPExtendFactory::createToDB(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const {
    return dispatch(groups, [&](BaseGPExtend& extend, const auto& own) { return extend.createToDB(own, conn); });
}

int GPExtendFactory::modifyToDB(const std::vector<ModNEGroup_C>& modifications, SAPooledConnection& conn) const {
    return dispatch(modifications, [&](BaseGPExtend& extend, const auto& own) { return extend.modifyToDB(own, conn); });
}

int GPExtendFactory::deleteFromDB(const std::vector<NEGroup_C>& groups, KIV_POLICY_C policy,
                                  SAPooledConnection& conn) const {
    return dispatch(groups,
                    [&](BaseGPExtend& extend, const auto& own) { return extend.deleteFromDB(own, policy, conn); });
}

}  // namespace Oxelkiv
