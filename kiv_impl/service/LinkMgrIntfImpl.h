#pragma once

#include <cstdint>
#include <string>

#include "idl/Topology.hh"

namespace Oxelkiv {

/// The requests on links, with the conventions of `NEMgrIntfImpl`. They take no token and have no batch limit, and a
/// change sends only its final event. The modifications lie in ModifyRequests.cpp with those of NEs and subnets, the
/// other operations in LinkRequests.cpp.
class LinkMgrIntfImpl {
public:
    /// `links` comes back with object IDs, default DNs and directions.
    int CreateLinkSeq(LinkSeq& links, ResultDescSeq& results) const;
    int DeleteLinkSeq(const DNLabelPairSeq& links, ResultDescSeq& results) const;

    /// Its event and extension calls carry the attribute names as the caller spelled them. Both modifications answer an
    /// empty list before they take `g_intfMutex`: an extension that sends one gets 0.
    int ModifyLink(const DNLabelPair& link, const ModifyAttrSeq& attrs) const;
    int ModifyLinkSeq(const ModifyInfoSeq& changes, ResultDescSeq& results) const;

    int AddType(const TypeInfoSeq& types, TypeResultDescSeq& results) const;
    int GetTypeInfo(const TypeIDSeq& typeIDs, TypeInfoSeq& types) const;

    int QueryLink(const DNSeq& dns, const AttrTagSeq& attrs, const std::string& filter, uint32_t count, LinkSeq& links,
                  int64_t& handle) const;
    int QueryLinkNext(uint32_t count, int64_t& handle, LinkSeq& links) const;
    bool IsExist(const DNSeq& dns, DNSeq& missing) const;
    int CompareAllData(const DNSeq& dns, uint32_t type, DNSeq& clientOnly, DNSeq& serviceOnly) const;
};

}  // namespace Oxelkiv
