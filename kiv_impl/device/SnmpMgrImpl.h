#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv_impl/core/Records.h"
#include "kiv_impl/service/IteratorTable.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The business facade of device access. Secrets come and go in the internal form, and attribute names in their
/// canonical spelling. Each operation takes the locks that it needs.
///
/// A batch is checked item by item and what passes is written in one transaction and announced. The result is 0,
/// `rc::kPartial`, `rc::kFailed` when everything was refused, or `rc::kDatabase`; `refused` is appended to.
/// Nothing here writes the journal, moves the change timer or involves the extensions in a change.
class SnmpMgrImpl : public Singleton<SnmpMgrImpl> {
public:
    // ---- The parameters of devices (SnmpMgrImpl.cpp), under `g_dataMutex`

    /// `user` is the caller's name, for the audit record.
    static int modifyDevSnmpPara(const std::string& user, const std::vector<ModifyInfo_C>& changes,
                                 std::vector<ResultDesc_C>& refused);

    /// A DN without a row gives none.
    static int queryDevSnmp(const DNVec& dns, std::vector<DevSnmpPara_C>& rows);

    /// Opens a paged query over the devices that meet every filter that is not empty. With `countOnly`, `handle`
    /// receives their number instead. It stays untouched when DNs are given and none is an NE.
    int queryDevSnmpInfo(const DNVec& dns, const std::vector<int32_t>& excludedTypes,
                         const std::vector<int32_t>& versions, uint32_t pageSize, std::vector<DevSnmpParaDS_C>& page,
                         IteratorHandle& handle, bool countOnly);
    int getSnmpInfoNextLocked(uint32_t pageSize, std::vector<DevSnmpParaDS_C>& page, IteratorHandle& handle);

    /// 0 or `rc::kNotInCache`.
    static int getDevIP(const std::string& dn, std::string& address);

    // ---- Talking to a device (SnmpMgrImplDevice.cpp), under no lock of this layer

    /// Reads the device's name and writes the very same bytes back, which proves both kinds of access. Returns 0, the
    /// code of the failed read, or `rc::kInvalid` when the write fails.
    static int testDevSnmpPara(const DevSnmpPara_C& device, const std::string& address);

    /// The device's name as the extensions leave it.
    static int GetDevInfo(const SDevInfoPara_C& device, SDevInfo_C& info);

    /// An immediate ping fills the lines of `result`. A continuous ping or a tracert returns as soon as its worker
    /// runs; all that follows, a refusal included, reaches the client as events. `rc::kInvalid` for a bad address.
    static int StartCmd(const SCmdInfo_C& command, SCmdResult_C& result);
    /// Both give 0, also for a session that does not exist.
    static int StopCmd(const SCmdInfo_C& command);
    static int HandleSession(const SCmdInfo_C& command);

    // ---- Default profiles (SnmpMgrImplProfiles.cpp), under a lock of their own. Users see and change their own and
    // those of user 0; an administrator, or everybody with the setting "DispAllSnmpModule", all of them.

    static int queryDftSnmpInfo(int32_t userID, bool isAdministrator, std::vector<DefaultSnmpPara_C>& profiles);
    /// Only profiles that the user owns can be added, so none for user 0.
    static int addDefaultSnmpPara(int32_t userID, const std::vector<DefaultSnmpPara_C>& profiles,
                                  std::vector<ResultDefaultSnmp_C>& refused);
    static int deleteDefaultSnmpPara(int32_t userID, bool isAdministrator,
                                     const std::vector<DefaultSnmpParaKey_C>& keys,
                                     std::vector<ResultDefaultSnmp_C>& refused);
    /// Each change sees the names and versions that the accepted changes before it gave.
    static int modifyDefaultSnmpPara(int32_t userID, bool isAdministrator,
                                     const std::vector<ModifyDefaultSnmp_C>& changes,
                                     std::vector<ResultDefaultSnmp_C>& refused);

private:
    /// The caller holds `g_dataMutex`.
    int getSnmpInfoNext(uint32_t pageSize, IteratorHandle& handle, std::vector<DevSnmpParaDS_C>& page);

    IteratorTable m_iterators{"SnmpMgrImpl", IteratorTable::PageSizeTrace::kOn};
};

}  // namespace Oxelkiv
