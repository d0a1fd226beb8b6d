#include "platform/db/PostgreSqlText.h"

#include <array>

namespace Oxelkiv {
namespace {

constexpr char32_t kFirstEscape = 0x10FE00;
constexpr char32_t kLastEscape = kFirstEscape + 0xFF;
/// The first two of the four bytes of every escape.
constexpr std::string_view kEscapePrefix = "\xF4\x8F";

struct Character {
    char32_t code = 0;
    size_t size = 0;  ///< 0 when the bytes are no UTF-8.

    bool isEscape() const { return size != 0 && code >= kFirstEscape && code <= kLastEscape; }
    bool isStorable() const { return size != 0 && code != 0 && !isEscape(); }
};

Character firstCharacter(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) return {lead, 1};

    const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC0 || lead > 0xF4 || size > text.size()) return {};
    char32_t code = lead & (0x7F >> size);
    for (const char byte : text.substr(1, size - 1)) {
        if ((byte & 0xC0) != 0x80) return {};
        code = code << 6 | (byte & 0x3F);
    }
    constexpr std::array<char32_t, 5> kLowestOfSize = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < kLowestOfSize[size] || code > 0x10FFFF || surrogate ? Character{} : Character{code, size};
}

}  // namespace

bool needsEscaping(std::string_view text) {
    while (!text.empty()) {
        const Character character = firstCharacter(text);
        if (!character.isStorable()) return true;
        text.remove_prefix(character.size);
    }
    return false;
}

std::string escapeText(std::string_view text) {
    std::string stored;
    while (!text.empty()) {
        const Character character = firstCharacter(text);
        if (character.isStorable()) {
            stored += text.substr(0, character.size);
            text.remove_prefix(character.size);
        } else {
            const char32_t code = kFirstEscape + static_cast<unsigned char>(text.front());
            stored += kEscapePrefix;
            stored += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            stored += static_cast<char>(0x80 | (code & 0x3F));
            text.remove_prefix(1);
        }
    }
    return stored;
}

bool holdsEscapes(std::string_view stored) {
    return stored.find(kEscapePrefix) != std::string_view::npos;
}

std::string unescapeText(std::string_view stored) {
    std::string text;
    while (!stored.empty()) {
        const Character character = firstCharacter(stored);
        text += character.isEscape() ? static_cast<char>(character.code - kFirstEscape) : stored.front();
        stored.remove_prefix(character.isEscape() ? character.size : 1);
    }
    return text;
}

}  // namespace Oxelkiv
