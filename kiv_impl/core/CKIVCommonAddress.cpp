/*
 * Converts IPv4 and IPv6 addresses between text and binary form. The Zud conversions from text
 * rely on system calls, whereas parse_coloned_ipstring, and IsIPV6 through it, have a parser of
 * their own: the text is copied, reduced to its first word, stripped of its suffix and fed to
 * IPv6Scanner. The scanner gathers bytes from left to right and places the "::" at the end, once
 * it knows how many bytes are missing. It writes the caller's address only on success.
 */
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>

#include "kiv_impl/core/CKIVCommon.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

namespace {

constexpr size_t kMaxIPv4Text = 255;
constexpr size_t kMaxIPv6Text = 59;
// Bounds the first word with its suffix, since it is tested before cutSuffix runs; kMaxIPv6Text
// bounds the whole text, blanks included.
constexpr size_t kMaxIPv6Word = 43;
constexpr size_t kIPv6Bytes = sizeof(in6_addr);

/// Cuts off a "%scope" or "/prefix"; false when it does not start with one to three digits.
bool cutSuffix(std::string_view& word) {
    // A percent sign takes precedence over a slash: "fe80::1%12/64" is cut at the percent sign,
    // and two digits are counted before the slash stops the search.
    const size_t mark = word.find(word.find('%') != std::string_view::npos ? '%' : '/');
    if (mark == std::string_view::npos) {
        return true;
    }
    const std::string_view suffix = word.substr(mark + 1);
    const auto digits = std::ranges::find_if_not(suffix, CKIVCommon::my_isdigit) - suffix.begin();
    word = word.substr(0, mark);
    return digits >= 1 && digits <= 3;
}

/// Collects the bytes of one IPv6 text. More than 16 can never make an address, so it stops there.
class IPv6Scanner {
public:
    // The counters and bytes are not reset here, so a scanner serves one text only.
    bool scan(std::string_view text, in6_addr& address) {
        for (char previous = '\0'; !text.empty();) {
            const auto digits = static_cast<size_t>(
                std::ranges::find_if_not(text, [](unsigned char c) { return std::isxdigit(c) != 0; }) - text.begin());
            const char next = digits < text.size() ? text[digits] : '\0';
            if (!takeGroup(previous, text.substr(0, digits), next)) {
                return false;
            }
            // The separator is removed along with its group. The last group has none, and the
            // minimum keeps the removal within the text.
            text.remove_prefix(std::min(digits + 1, text.size()));
            previous = next;
        }
        return finish(address);
    }

private:
    /// One run of digits, possibly empty, between two separators; '\0' stands for either end of the text.
    bool takeGroup(char previous, std::string_view group, char next) {
        switch (next) {
            case ':':
                ++m_colons;
                // An empty run after a colon is the "::". The exchange stores the number of bytes
                // before it and yields the earlier entry, so a second "::" is refused, even if the
                // first stood at 0: the test is whether the optional was set, not its number.
                if (group.empty() && previous == ':' && std::exchange(m_gap, m_size)) {
                    return false;
                }
                // A colon after a dot is refused, which keeps a dotted IPv4 part at the end of the
                // text.
                return m_dots == 0 && (group.empty() || addWord(group));
            case '.': ++m_dots; return addOctet(group);
            case '\0': return previous == '.' ? addOctet(group) : addWord(group);
            default: return false;
        }
    }

    bool addWord(std::string_view group) {
        unsigned value = 0;
        for (char digit : group) {
            CKIVCommon::CharTOIntChar(digit);
            value = value << 4 | static_cast<unsigned>(digit);
        }
        // "db8" gives 0x0db8, hence the bytes 0x0d and 0xb8; addByte keeps only the low eight
        // bits.
        return group.size() <= 4 && addByte(value >> 8) && addByte(value);
    }

    /// "01" reads as 1, yet "00" is refused.
    bool addOctet(std::string_view group) {
        const int32_t value = toInt32(group);
        // The scan splits the text by hexadecimal digits, so a run such as "1a" can arrive here
        // and needs the decimal test.
        return group.size() <= 3 && std::ranges::all_of(group, CKIVCommon::my_isdigit) &&
               ((value >= 1 && value <= 255) || group == "0") && addByte(static_cast<unsigned>(value));
    }

    bool addByte(unsigned value) {
        if (m_size == m_bytes.size()) {
            return false;
        }
        m_bytes[m_size++] = static_cast<uint8_t>(value);
        return true;
    }

    // Without a "::" all 16 bytes must be present, and the rotation then changes nothing. For
    // "2001:db8::1" six bytes are held and the gap is 4, so the last two move to positions 14 and
    // 15.
    bool finish(in6_addr& address) {
        if (m_colons < 2 || m_colons > 7 || (m_dots != 0 && m_dots != 3) || (!m_gap && m_size != kIPv6Bytes)) {
            return false;
        }
        // The unused bytes are zero: rotate them to the "::".
        std::rotate(m_bytes.begin() + m_gap.value_or(m_size), m_bytes.begin() + m_size, m_bytes.end());
        std::ranges::copy(m_bytes, address.s6_addr);
        return true;
    }

    std::array<uint8_t, kIPv6Bytes> m_bytes{};
    size_t m_size = 0;
    std::optional<size_t> m_gap;  ///< the number of bytes before the "::"
    int m_colons = 0;
    int m_dots = 0;
};

}  // namespace

int CKIVCommon::ZudCvtIPV4Dot2Ul(const std::string& text, uint32_t& address) {
    const in_addr_t converted = inet_addr(std::string(trimmed(text)).substr(0, kMaxIPv4Text).c_str());
    address = converted != INADDR_NONE ? converted : 0;
    return converted != INADDR_NONE ? 1 : 0;
}

int CKIVCommon::ZudCvtIPV6Colon2Addr(const std::string& text, in6_addr& address) {
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0) {
        return 0;
    }
    // The result list owns the address, which is therefore copied out before the list is freed.
    address = reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr;
    freeaddrinfo(found);
    return 1;
}

int CKIVCommon::ZudCvtIPV4Ul2Dot(uint32_t address, std::string& text) {
    std::array<char, INET_ADDRSTRLEN> buffer{};
    const bool converted = inet_ntop(AF_INET, &address, buffer.data(), buffer.size()) != nullptr;
    text = buffer.data();
    return converted ? 1 : 0;
}

int CKIVCommon::ZudCvtIPV6Addr2Colon(const in6_addr& address, std::string& text) {
    for (size_t i = 0; i < kIPv6Bytes; i += 2) {
        // The high byte comes first and leading zeros are dropped: 0x0d and 0xb8 print as "db8".
        text += formatText("%s%x", i == 0 ? "" : ":", address.s6_addr[i] << 8 | address.s6_addr[i + 1]);
    }
    return 1;
}

bool CKIVCommon::IsIPV6(const std::string& text) {
    in6_addr address{};
    return parse_coloned_ipstring(text.c_str(), address);
}

bool CKIVCommon::parse_coloned_ipstring(const char* text, in6_addr& address) {
    if (text == nullptr || std::strlen(text) > kMaxIPv6Text) {
        return false;
    }
    // The zeroed extra character terminates even the longest text, and trimming in place leaves
    // the caller's text alone.
    std::array<char, kMaxIPv6Text + 1> copy{};
    std::string_view(text).copy(copy.data(), kMaxIPv6Text);
    trim_white_space(copy.data());
    std::string_view word = copy.data();
    return word.size() <= kMaxIPv6Word && cutSuffix(word) && IPv6Scanner().scan(word, address);
}

void CKIVCommon::CharTOIntChar(char& character) {
    // The position in the list is the digit's value, so 'B' becomes 11.
    const size_t value = std::string_view("0123456789abcdef")
                             .find(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
    character = static_cast<char>(value != std::string_view::npos ? value : 0);
}

void CKIVCommon::trim_white_space(char* text) {
    const char* word = text + std::strspn(text, " ");
    const size_t length = std::strcspn(word, " ");
    // With leading blanks the two ranges can overlap, hence memmove. The terminator comes last
    // because writing it first could destroy a character still to be moved.
    std::memmove(text, word, length);
    text[length] = '\0';
}

}  // namespace Oxelkiv
