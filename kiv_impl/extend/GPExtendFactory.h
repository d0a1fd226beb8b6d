#pragma once

#include <map>
#include <memory>

#include "kiv_impl/extend/BaseGPExtend.h"
#include "platform/os/RWMutex.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The registry of the NE-group class extensions. Each operation hands its groups to the extensions of their classes,
/// on the terms of BaseGPExtend; a class without an extension accepts everything and needs no work. The database steps
/// go by ascending class ID and end at the first failure. A group named by DN has the class that the cache knows.
class GPExtendFactory : public Singleton<GPExtendFactory> {
public:
    /// Null for a class without an extension.
    BaseGPExtend* getExtend(int32_t classID) const;
    int clear();

    bool checkValid(const NEGroup_C& group, int& code) const;
    int getUnmodifiableAttrs(const std::string& dn, std::set<std::string>& attrs) const;
    int createToDB(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const;
    int modifyToDB(const std::vector<ModNEGroup_C>& modifications, SAPooledConnection& conn) const;
    int deleteFromDB(const std::vector<NEGroup_C>& groups, KIV_POLICY_C policy, SAPooledConnection& conn) const;

private:
    friend Singleton;
    GPExtendFactory() = default;

    int init();
    template <class Record, class Step>
    int dispatch(const std::vector<Record>& records, Step step) const;

    mutable RWMutex m_mutex;  ///< Guards the map; it is not held while an extension works.
    std::map<int32_t, std::unique_ptr<BaseGPExtend>> m_extensions;
};

}  // namespace Oxelkiv
