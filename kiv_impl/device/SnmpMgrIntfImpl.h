#pragma once

#include <cstdint>
#include <string>

#include "idl/Device.hh"
#include "idl/Security.hh"
#include "kiv_impl/service/AccessChecks.h"
#include "platform/os/RWMutex.h"

namespace Oxelkiv {

/// The interface facade of device access: SNMP parameters of devices, default profiles, ping and tracert. It turns
/// the secrets of a request into the internal form, and those of an answer into the client's; `SnmpMgrImpl` does the
/// rest. Out lists and out records start empty. Stateless; callers hold no lock. An access check holds `g_intfMutex`
/// for reading, a modification of device parameters holds it for writing, and a change of profiles `g_dftSnmpMutex`.
class SnmpMgrIntfImpl : public AccessChecks {
public:
    SnmpMgrIntfImpl() : AccessChecks("SnmpMgrIntfImpl") {}

    /// Takes secrets in the internal form and checks no access. `userID` is not used.
    int ModifyDevSnmpPara(int32_t userID, const std::string& tokenText, const ModifyInfoSeq& changes,
                          ResultDescSeq& results) const;
    /// These take secrets encrypted for the service's public key, or under the caller's `key`, and apply the batch
    /// limit and the access check. One secret that cannot be decrypted refuses the whole batch.
    int ModifyDevSnmpParaRSA(int32_t userID, const std::string& tokenText, const ModifyInfoSeq& changes,
                             ResultDescSeq& results, int32_t checkFlag) const;
    int ModifyDevSnmpParaAES(int32_t userID, const std::string& tokenText, const ModifyInfoSeq& changes,
                             const SecretKey& key, ResultDescSeq& results, int32_t checkFlag) const;

    /// Gives secrets in the internal form.
    int QueryDevSnmp(const DNSeq& dns, DevSnmpParaSeq& devices) const;
    /// Gives secrets under the caller's `key`. `count` is the page size; with `countOnly` it receives the number of
    /// matching devices, and no key is needed.
    int QueryDevSnmpInfo(const DNSeq& dns, const TypeIDSeq& excludedTypes, const TypeIDSeq& versions, uint32_t& count,
                         DevSnmpParaSeqforDS& devices, int64_t& iterator, const SecretKey& key, bool countOnly) const;
    int QueryDevSnmpInfoNext(uint32_t count, DevSnmpParaSeqforDS& devices, int64_t& iterator,
                             const SecretKey& key) const;

    /// Both use the parameters given, with secrets encrypted for the public key, and not the stored ones. The test
    /// goes to the address of the NE.
    int TestDevSnmpPara(const SecurityToken& token, const DevSnmpPara& device, int32_t checkFlag) const;
    int GetDevInfo(const SDevInfoPara& device, SDevInfo& info) const;

    /// The listing gives secrets under the caller's `key`; the changes take them encrypted for the public key.
    /// A deletion or modification names at most `kMaxChangeBatch` profiles, whoever calls.
    int QueryDftSnmpInfo(int32_t userID, DefaultSnmpParaSeq& profiles, const SecretKey& key) const;
    int AddDefaultSnmpPara(int32_t userID, const DefaultSnmpParaSeq& profiles, ResultDefaultSnmpSeq& results) const;
    int DeleteDefaultSnmpPara(int32_t userID, const DefaultSnmpParaKeySeq& keys, ResultDefaultSnmpSeq& results) const;
    int ModifyDefaultSnmpPara(int32_t userID, const ModifyDefaultSnmpSeq& changes, ResultDefaultSnmpSeq& results) const;

    int StartCmd(const SCmdInfo& command, SCmdResult& output) const;
    int StopCmd(const SCmdInfo& command) const;
    /// Keeps a session alive.
    int HandleSession(const SCmdInfo& command) const;

private:
    /// The batch limit and the access check of a modification.
    int checkModification(const char* operation, const std::string& tokenText, const ModifyInfoSeq& changes,
                          ResultDescSeq& results, int32_t checkFlag) const;

    template <class Items, class Change>
    static int serveProfileChange(const char* operation, const char* verb, size_t limit, const Items& items,
                                  ResultDefaultSnmpSeq& results, Change change);

    /// Held for writing by a change of profiles from its start to its return.
    static inline RWMutex g_dftSnmpMutex;
};

}  // namespace Oxelkiv
