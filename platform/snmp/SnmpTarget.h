#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Oxelkiv {

/// The protocol versions, numbered as on the wire.
enum class SnmpVersion : int32_t { kV1 = 0, kV2c = 1, kV3 = 3 };

/// Where an agent listens, and how long it is waited for.
struct SnmpPeer {
    /// A numeric address, for IPv6 possibly with "%zone". No name is ever looked up.
    std::string address;
    uint16_t port = 0;
    /// Per try; less than a second counts as one.
    std::chrono::seconds timeout{1};
    /// Tries after the first; a negative number counts as none.
    int32_t retries = 0;
};

/// An SNMPv3 user with the keys made from its passwords. The keys are wiped with the object.
class SnmpUser {
public:
    /// The protocol number that means "no authentication" and "no privacy".
    static constexpr int32_t kNoProtocol = 1;

    /// A protocol and its key; both are empty when the user does without.
    struct Credential {
        std::vector<uint32_t> protocol;
        std::string key;
    };

    /// Authentication: 1 none, 2 MD5, 3 SHA-1, 4 to 7 SHA-224, -256, -384 and -512. Privacy: 1 none, 2 DES,
    /// 4 AES-128, 20 AES-192, 21 AES-256, and 22 to 24 AES-128, -192 and -256 with the 3DES key extension; there is
    /// no privacy without authentication.
    /// Gives nothing for any other number, or when a password in use has fewer than eight characters.
    static std::optional<SnmpUser> create(std::string name, int32_t authProtocol, std::string_view authPassword,
                                          int32_t privProtocol, std::string_view privPassword);

    /// The nameless user without keys that engine discovery speaks as.
    SnmpUser() = default;
    SnmpUser(SnmpUser&&) = default;
    SnmpUser& operator=(SnmpUser&&) = default;
    ~SnmpUser();

    const std::string& name() const { return m_name; }
    const Credential& authentication() const { return m_authentication; }
    const Credential& privacy() const { return m_privacy; }

private:
    std::string m_name;
    Credential m_authentication;
    Credential m_privacy;
};

/// An agent and what it takes to be let in. The communities point into the caller's texts, so that no further
/// copy of them has to be wiped.
struct SnmpTarget {
    SnmpPeer peer;
    SnmpVersion version = SnmpVersion::kV2c;
    std::string_view readCommunity;
    std::string_view writeCommunity;
    /// SNMPv3 only: the bytes of the agent's engine ID, and the user.
    std::string engineID;
    SnmpUser user;
};

}  // namespace Oxelkiv
