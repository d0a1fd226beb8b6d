#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Oxelkiv {

/// One IPv4 or IPv6 address as a plain value: parsed from text, stepped, masked, compared and printed.
/// A text that names no address gives an invalid value, which nothing changes and which prints as "".
class CZudIP {
public:
    enum IPType { kInvalid = 0, kIPv4 = 1, kIPv6 = 2 };
    enum IPv6TunnelType { kNoTunnel = 0, k6to4 = 1, kIsatap = 3, kTeredo = 4, kIPv4Mapped = 5 };
    enum IPv6AddressClass { kNoClass = 0, kLinkLocal = 1, kSiteLocal = 2, kGlobal = 3 };

    /// The default is the valid address 0.0.0.0.
    explicit CZudIP(const std::string& text = "0") { Set(text); }

    /// Reads IPv4 as inet_addr does (255.255.255.255 is invalid), else IPv6, whose zone is dropped.
    /// inet_addr ignores what follows a blank, so a valid value says nothing about the rest of the text.
    void Set(const std::string& text);

    bool IsValid() const { return m_type != kInvalid; }
    IPType Type() const { return m_type; }

    /// Both are those of the text that was parsed; stepping and masking do not change them.
    IPv6TunnelType GetIPv6TunnelType() const { return m_tunnelType; }
    IPv6AddressClass GetIPv6AddrClass() const { return m_addressClass; }

    /// These look at the bytes alone: test Type() first. "Maped" is the spelling that callers rely on. The first two
    /// are kept for the library's users.
    bool IsIPv6LoopBackAddr() const;
    bool IsIPv6MulticastAddr() const;
    bool IsIPv6LinkLocalAddr() const;
    bool IsIPv6SiteLocalAddr() const;
    bool IPv6AddrIPv4Maped() const;

    /// Steps wrap around within the address family.
    CZudIP& operator++();
    CZudIP& operator--();
    CZudIP operator++(int);
    CZudIP operator--(int);

    /// A mask of another type leaves the value as it is.
    CZudIP operator&(const CZudIP& mask) const;

    /// `<` and `>` put IPv4 below IPv6. `!=`, `<=` and `>=` are false unless both values are valid and of one type,
    /// so they are not the negations of the other three.
    bool operator==(const CZudIP& other) const;
    bool operator!=(const CZudIP& other) const;
    bool operator<(const CZudIP& other) const;
    bool operator>(const CZudIP& other) const;
    bool operator<=(const CZudIP& other) const;
    bool operator>=(const CZudIP& other) const;

    /// Dotted decimal, or all eight groups of an IPv6 address.
    std::string ToString() const;
    /// The same with the first (not the longest) run of two or more zero groups written as "::".
    std::string ToPackString() const;

private:
    IPv6TunnelType ParseIPv6TunnelType() const;
    IPv6AddressClass ParseIPv6AddrClassType() const;
    bool IsIPv6ISATAPTunnel() const;
    bool IsIPv6to4Tunnel() const;
    bool IsIPv6TerodoTunnel() const;

    size_t byteCount() const;
    bool isComparableWith(const CZudIP& other) const { return IsValid() && m_type == other.m_type; }

    /// Network order; the bytes that the type does not use are 0.
    std::array<uint8_t, 16> m_bytes{};
    IPType m_type = kInvalid;
    IPv6TunnelType m_tunnelType = kNoTunnel;
    IPv6AddressClass m_addressClass = kNoClass;
};

}  // namespace Oxelkiv
