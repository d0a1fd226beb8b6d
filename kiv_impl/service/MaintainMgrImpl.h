#pragma once

#include "kiv_impl/rules/RuleFrame.h"
#include "kiv_impl/service/IteratorTable.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The business facade of maintenance information: the maintainers, and the one record of each device, which lists its
/// maintainers' IDs. Neither is cached, and there is no rule object: a change checks, stores and announces by itself,
/// while its caller holds `g_intfMutex` for writing. Every operation takes `g_dataMutex` itself.
///
/// A batch appends its refused items to `refused`, which starts empty, and stores the rest in one transaction. It gives
/// `rc::kPartial` when some were refused and `rc::kFailed` when all were.
class MaintainMgrImpl : public Singleton<MaintainMgrImpl> {
public:
    // ---- Maintainers, which are not journalled

    /// Gives the record the ID after the highest in use, which may have been that of a deleted maintainer.
    int createMTInfo(MaintainInfo_C& maintainer) const;
    int modifyMTInfo(const MaintainInfo_C& maintainer) const;
    /// Also takes the IDs off the lists of the devices, which is journalled and announced as a change of those.
    int deleteMTInfo(const std::vector<int32_t>& ids, std::vector<IDResultDesc_C>& refused) const;

    // ---- Device records

    /// Their creation time is the present, whatever the records say.
    int addDevMTInfo(std::vector<DevMaintainInfo_C> records, Refusals& refused) const;
    int deleteDevMTInfo(DNVec dns, Refusals& refused) const;
    /// The attribute names have their listed spelling. A change without attributes fails the whole batch.
    int modifyDevMTInfo(std::vector<ModifyInfo_C> changes, Refusals& refused) const;

    /// Opens a paged query over the NEs of `dns` (none for none), and gives its first page. An NE without a record
    /// makes its page shorter.
    int QueryDevMTInfo(const DNVec& dns, uint32_t count, std::vector<DevMaintainInfo_C>& page, IteratorHandle& handle);
    int QueryDevMTInfoNext(uint32_t count, std::vector<DevMaintainInfo_C>& page, IteratorHandle& handle);

private:
    friend Singleton;
    MaintainMgrImpl() = default;

    int getDevMTInfoNext(uint32_t count, IteratorHandle& handle, std::vector<DevMaintainInfo_C>& page);

    IteratorTable m_iterators{"MaintainMgrImpl", IteratorTable::PageSizeTrace::kOn};
};

}  // namespace Oxelkiv
