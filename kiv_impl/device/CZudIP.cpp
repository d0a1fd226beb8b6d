#include "kiv_impl/device/CZudIP.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <tuple>

#include "kiv_impl/core/CKIVCommon.h"

namespace Oxelkiv {
namespace {

bool holdsAt(const std::array<uint8_t, 16>& bytes, ptrdiff_t offset, std::initializer_list<uint8_t> expected) {
    return std::equal(expected.begin(), expected.end(), bytes.begin() + offset);
}

}  // namespace

void CZudIP::Set(const std::string& text) {
    m_bytes = {};
    m_type = kInvalid;
    m_tunnelType = kNoTunnel;
    m_addressClass = kNoClass;

    if (uint32_t ipv4 = 0; CKIVCommon::ZudCvtIPV4Dot2Ul(text, ipv4) != 0) {
        std::memcpy(m_bytes.data(), &ipv4, sizeof ipv4);
        m_type = kIPv4;
    } else if (in6_addr ipv6{}; CKIVCommon::ZudCvtIPV6Colon2Addr(text, ipv6) != 0) {
        std::memcpy(m_bytes.data(), &ipv6, sizeof ipv6);
        m_type = kIPv6;
        m_tunnelType = ParseIPv6TunnelType();
        m_addressClass = ParseIPv6AddrClassType();
    }
}

bool CZudIP::IsIPv6LoopBackAddr() const {
    return holdsAt(m_bytes, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
}

bool CZudIP::IsIPv6MulticastAddr() const {
    return m_bytes[0] == 0xFF;
}

bool CZudIP::IsIPv6LinkLocalAddr() const {
    return m_bytes[0] == 0xFE && (m_bytes[1] & 0xC0) == 0x80;
}

bool CZudIP::IsIPv6SiteLocalAddr() const {
    return m_bytes[0] == 0xFE && (m_bytes[1] & 0xC0) == 0xC0;
}

bool CZudIP::IPv6AddrIPv4Maped() const {
    return holdsAt(m_bytes, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
}

bool CZudIP::IsIPv6ISATAPTunnel() const {
    return holdsAt(m_bytes, 8, {0, 0, 0x5E}) && m_bytes[11] >= 0xFE;
}

bool CZudIP::IsIPv6to4Tunnel() const {
    return holdsAt(m_bytes, 0, {0x20, 0x02});
}

/// 2001::/32, as RFC 4380 assigns it.
bool CZudIP::IsIPv6TerodoTunnel() const {
    return holdsAt(m_bytes, 0, {0x20, 0x01, 0, 0});
}

CZudIP::IPv6TunnelType CZudIP::ParseIPv6TunnelType() const {
    if (IsIPv6ISATAPTunnel()) {
        return kIsatap;
    }
    if (IsIPv6to4Tunnel()) {
        return k6to4;
    }
    if (IsIPv6TerodoTunnel()) {
        return kTeredo;
    }
    return IPv6AddrIPv4Maped() ? kIPv4Mapped : kNoTunnel;
}

CZudIP::IPv6AddressClass CZudIP::ParseIPv6AddrClassType() const {
    if (IsIPv6LinkLocalAddr()) {
        return kLinkLocal;
    }
    return IsIPv6SiteLocalAddr() ? kSiteLocal : kGlobal;
}

size_t CZudIP::byteCount() const {
    if (m_type == kIPv6) {
        return sizeof(in6_addr);
    }
    return m_type == kIPv4 ? sizeof(in_addr) : 0;
}

CZudIP& CZudIP::operator++() {
    bool carry = true;
    for (size_t i = byteCount(); carry && i > 0; --i) {
        carry = ++m_bytes[i - 1] == 0;
    }
    return *this;
}

CZudIP& CZudIP::operator--() {
    bool borrow = true;
    for (size_t i = byteCount(); borrow && i > 0; --i) {
        borrow = m_bytes[i - 1]-- == 0;
    }
    return *this;
}

CZudIP CZudIP::operator++(int) {
    const CZudIP before = *this;
    ++*this;
    return before;
}

CZudIP CZudIP::operator--(int) {
    const CZudIP before = *this;
    --*this;
    return before;
}

CZudIP CZudIP::operator&(const CZudIP& mask) const {
    CZudIP masked = *this;
    if (isComparableWith(mask)) {
        for (size_t i = 0; i < byteCount(); ++i) {
            masked.m_bytes[i] &= mask.m_bytes[i];
        }
    }
    return masked;
}

bool CZudIP::operator==(const CZudIP& other) const {
    return m_type == other.m_type && m_bytes == other.m_bytes;
}

bool CZudIP::operator!=(const CZudIP& other) const {
    return isComparableWith(other) && m_bytes != other.m_bytes;
}

bool CZudIP::operator<(const CZudIP& other) const {
    return IsValid() && other > *this;
}

bool CZudIP::operator>(const CZudIP& other) const {
    return std::tie(m_type, m_bytes) > std::tie(other.m_type, other.m_bytes);
}

bool CZudIP::operator<=(const CZudIP& other) const {
    return isComparableWith(other) && m_bytes <= other.m_bytes;
}

bool CZudIP::operator>=(const CZudIP& other) const {
    return isComparableWith(other) && m_bytes >= other.m_bytes;
}

std::string CZudIP::ToString() const {
    std::string text;
    if (m_type == kIPv4) {
        uint32_t ipv4 = 0;
        std::memcpy(&ipv4, m_bytes.data(), sizeof ipv4);
        CKIVCommon::ZudCvtIPV4Ul2Dot(ipv4, text);
    } else if (m_type == kIPv6) {
        in6_addr ipv6{};
        std::memcpy(&ipv6, m_bytes.data(), sizeof ipv6);
        CKIVCommon::ZudCvtIPV6Addr2Colon(ipv6, text);
    }
    return text;
}

std::string CZudIP::ToPackString() const {
    // With a colon at each end, every group stands between two.
    const std::string text = ':' + ToString() + ':';
    const size_t runStart = text.find(":0:0:");
    if (runStart == std::string::npos) {
        return ToString();
    }
    size_t runEnd = runStart;
    while (text.compare(runEnd, 3, ":0:") == 0) {
        runEnd += 2;
    }
    const std::string before = text.substr(0, runStart);
    const std::string after = text.substr(runEnd + 1);
    return (before.empty() ? "" : before.substr(1)) + "::" + (after.empty() ? "" : after.substr(0, after.size() - 1));
}

}  // namespace Oxelkiv
