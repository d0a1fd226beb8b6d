#pragma once

#include <cstdint>

#include "idl/Device.hh"
#include "idl/Security.hh"

namespace Oxelkiv {

/// The interface facade of discovery; `AutoDiscMgrImpl` describes the operations. The plain forms take the secrets of
/// their profiles in the internal form. The RSA forms take them encrypted for the service's public key, and start or
/// store nothing when one cannot be decrypted. No operation checks the caller's rights. Stateless; callers hold no
/// lock of the service.
class AutoDiscIntfImpl {
public:
    int StartAutoDisc(int32_t userID, const AutoDiscovParam& request) const;
    int StartAutoDiscRSA(int32_t userID, const AutoDiscovParam& request) const;
    int StopAutoDisc(int32_t userID) const;
    int SetAutoDiscCfg(int32_t userID, const AutoDiscCfgPara& configuration) const;

    /// The run belongs to the owner of the stored settings, whoever starts it.
    int StartPeriodAutoDisc(int32_t userID) const;
    int StopPeriodAutoDisc(int32_t userID) const;
    int SetPeriodAutoDiscCfg(const SecurityToken& token, int32_t userID, const AutoDiscovInfo& settings) const;
    int SetPeriodAutoDiscCfgRSA(const SecurityToken& token, int32_t userID, const AutoDiscovInfo& settings) const;

    int ReceiveAutoCreateResult(const AutoCreateResult& report) const;

    /// The stored period settings, with their secrets under the caller's `key`; an empty record on failure.
    int GetPeriodAppparam(AutoDiscovInfo& settings, const SecretKey& key) const;
};

}  // namespace Oxelkiv
