#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kiv_impl/core/Records.h"
#include "platform/db/SAConnection.h"

namespace Oxelkiv {

/// The own rules and database work of one NE-group class. The group rules call it under g_dataMutex held for writing;
/// the database steps run inside their transaction, which a result other than rc::kOk fails.
class BaseGPExtend {
public:
    /// Whether the group may be created; if not, `code` says why.
    virtual bool checkValid(const NEGroup_C& group, int& code) = 0;
    virtual int createToDB(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) = 0;
    /// Adds the attributes that the group must keep.
    virtual int getUnmodifiableAttrs(const std::string& dn, std::set<std::string>& attrs) = 0;
    virtual int modifyToDB(const std::vector<ModNEGroup_C>& modifications, SAPooledConnection& conn) = 0;
    /// Each group comes with its member NEs.
    virtual int deleteFromDB(const std::vector<NEGroup_C>& groups, KIV_POLICY_C policy, SAPooledConnection& conn) = 0;

    virtual ~BaseGPExtend() = default;
};

}  // namespace Oxelkiv
