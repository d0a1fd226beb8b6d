#pragma once

#include <cstdint>
#include <string>

#include "idl/Topology.hh"

namespace Oxelkiv {

/// The requests on maintainers and on the maintenance records of devices, with the conventions of `NEMgrIntfImpl`. They
/// take no token, and no extension hears of them. Callers pass `reserved` and `user`, but nothing reads them. The
/// operations lie in MaintainRequests.cpp.
class MaintainMgrIntfImpl {
public:
    /// `maintainer` comes back with its ID.
    int CreateMTInfo(int32_t reserved, MaintainInfo& maintainer);
    int ModifyMTInfo(int32_t reserved, const MaintainInfo& maintainer);
    int DeleteMTInfo(int32_t reserved, const IDSeq& ids, IDResultDescSeq& results);

    int AddDevMTInfo(int32_t reserved, const std::string& user, const DevMaintainInfoSeq& records,
                     ResultDescSeq& results);
    int DeleteDevMTInfo(int32_t reserved, const std::string& user, const DNSeq& dns, ResultDescSeq& results);
    int ModifyDevMTInfo(int32_t reserved, const ModifyInfoSeq& changes, ResultDescSeq& results);

    /// A page can be short, or empty, while more are to come.
    int QueryDevMTInfo(int32_t reserved, const std::string& user, const DNSeq& dns, uint32_t count,
                       DevMaintainInfoSeq& records, int64_t& handle);
    int QueryDevMTInfoNext(int32_t reserved, const std::string& user, uint32_t count, DevMaintainInfoSeq& records,
                           int64_t& handle);
};

}  // namespace Oxelkiv
