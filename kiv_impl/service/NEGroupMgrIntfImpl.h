#pragma once

#include <cstdint>
#include <string>

#include "idl/Topology.hh"

namespace Oxelkiv {

/// The requests on NE groups, with the conventions of `NEMgrIntfImpl`. They take no token, and a change is announced
/// only by its final event. The operations lie in NEGroupRequests.cpp.
class NEGroupMgrIntfImpl {
public:
    /// `groups` comes back with parents, object IDs and default DNs.
    int CreateNEGroup(NEGroupSeq& groups, ResultDescSeq& results);
    int DeleteNEGroup(const DNSeq& dns, KIV_POLICY policy, ResultDescSeq& results);
    /// When an extension refuses a modification, all those of its group are undone, with any that depend on them. A
    /// change of label is announced with the further attribute "oldlabel". An empty list is answered before
    /// `g_intfMutex` is taken, as for links.
    int ModifyNEGroup(const ModNEGroupSeq& changes, ResultDescSeq& results);

    /// Besides the columns, `attrs` may name the lists "childGroup" and "childNE".
    int QueryNEGroup(const DNSeq& dns, int32_t classID, const AttrTagSeq& attrs, const std::string& filter,
                     uint32_t count, NEGroupSeq& groups, int64_t& handle);
    int QueryNEGroupNext(uint32_t count, int64_t& handle, NEGroupSeq& groups);
};

}  // namespace Oxelkiv
