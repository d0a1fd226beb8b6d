/*
 * Turns arbitrary bytes into valid UTF-8 without NUL, and back. The writing side walks the text
 * character by character and spells out whatever cannot be stored; the reading side folds each
 * escape into its one byte. Both use the same range test, so changing the range would make stored
 * texts read back wrongly.
 */
#include "platform/db/PostgreSqlText.h"

#include "platform/util/Utf8.h"

namespace Oxelkiv {
namespace {

constexpr char32_t kFirstEscape = 0x10FE00;
constexpr char32_t kLastEscape = kFirstEscape + 0xFF;
/// The first two of the four bytes of every escape.
constexpr std::string_view kEscapePrefix = "\xF4\x8F";

bool isEscape(Utf8Character character) {
    return character.size != 0 && character.code >= kFirstEscape && character.code <= kLastEscape;
}

bool isStorable(Utf8Character character) {
    return character.size != 0 && character.code != 0 && !isEscape(character);
}

}  // namespace

bool needsEscaping(std::string_view text) {
    while (!text.empty()) {
        const Utf8Character character = firstCharacter(text);
        if (!isStorable(character)) return true;
        text.remove_prefix(character.size);
    }
    return false;
}

std::string escapeText(std::string_view text) {
    std::string stored;
    while (!text.empty()) {
        const Utf8Character character = firstCharacter(text);
        if (isStorable(character)) {
            stored += text.substr(0, character.size);
            text.remove_prefix(character.size);
        } else {
            const char32_t code = kFirstEscape + static_cast<unsigned char>(text.front());
            stored += kEscapePrefix;
            // Only the last two bytes vary: 0xFF becomes U+10FEFF, stored as F4 8F BB BF.
            stored += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            stored += static_cast<char>(0x80 | (code & 0x3F));
            // One byte only, even before a real character of the escape range: its other three
            // bytes are then invalid alone and get escaped in turn.
            text.remove_prefix(1);
        }
    }
    return stored;
}

// Also true for other characters from U+10F000 up, which unescapeText copies unchanged.
bool holdsEscapes(std::string_view stored) {
    return stored.find(kEscapePrefix) != std::string_view::npos;
}

std::string unescapeText(std::string_view stored) {
    std::string text;
    while (!stored.empty()) {
        const Utf8Character character = firstCharacter(stored);
        text += isEscape(character) ? static_cast<char>(character.code - kFirstEscape) : stored.front();
        stored.remove_prefix(isEscape(character) ? character.size : 1);
    }
    return text;
}

}  // namespace Oxelkiv
