#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/util/Singleton.h"

namespace Oxelkiv {

struct SecurityToken;

/// Pairs of a value and the key of the column that is to hold it ("tbl_ne_label").
using FieldValues = std::vector<std::pair<std::string, std::string>>;

/// The part of the service API library that knows the installation: who may touch what, how long a field may be, and
/// what kind of type a subnet or an NE has. The instance is never null. Safe to use from any thread.
class KIVAPI : public Singleton<KIVAPI> {
public:
    void SetKIVServiceExited(bool exited) { m_serviceExited = exited; }

    /// True when every value fits its column, counted in bytes. A key that names no column passes.
    static bool CheckFieldLength(const FieldValues& fields);

    /// Reads a token's text form, `{"user": "ann", "service": false}`. Any other text gives the empty token, which is
    /// no service token and manages nothing.
    static void ConvertTokenType(std::string_view text, SecurityToken& token);

    static bool isServiceToken(const SecurityToken& token);

    /// Adds to `refused` the DNs outside the manage domain that the settings give the token's user. Returns 0: the
    /// check could be made.
    static int CheckManageDomain(const SecurityToken& token, const std::vector<std::string>& dns,
                                 std::set<std::string>& refused);

    /// The subnet types whose subnets are subject to the manage-domain check.
    void addSecuSNType(int32_t type);
    bool isSecuSNType(int32_t type) const;

    /// Reads the hidden subnet types from the settings again. Returns 0, or -1 when an entry is no number; the other
    /// entries count all the same.
    int initHiddenSubnetType();
    bool IsHaveHiddenSN() const;
    bool IsHideSubnet(int32_t type) const;

    /// Brings the NE type map up to date, on a pooled connection of its own; false when the database cannot be read.
    bool IsInitSuccess() { return initMapNetype(); }

    /// Finds in that map the NE type whose features "DevTypeID" and "DevVersionID" have these values. Returns 0, or -1
    /// with `neType` untouched.
    int CombineDevType(uint16_t devType, int32_t devVersion, int32_t& neType) const;

private:
    friend Singleton;
    KIVAPI() { initHiddenSubnetType(); }

    bool initMapNetype();

    std::atomic<bool> m_serviceExited = true;

    mutable std::shared_mutex m_mutex;
    std::set<int32_t> m_secureSubnetTypes;
    std::set<int32_t> m_hiddenSubnetTypes;
    std::map<std::pair<int32_t, int32_t>, int32_t> m_neTypes;  ///< by device type and version
};

}  // namespace Oxelkiv
