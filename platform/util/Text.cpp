#include "platform/util/Text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace Oxelkiv {
namespace {

char lowerCaseOf(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Takes a sign and digits off the front of the text.
std::optional<int64_t> takeInteger(std::string_view& text) {
    if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        value = text.starts_with('-') ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    text.remove_prefix(end - text.data());
    return value;
}

}  // namespace

int64_t toInt64(std::string_view text) {
    text = trimmed(text, " \t\r\n\v\f");
    return takeInteger(text).value_or(0);
}

int32_t toInt32(std::string_view text) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(toInt64(text), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::optional<int64_t> parseInteger(std::string_view text) {
    const auto value = takeInteger(text);
    return text.empty() ? value : std::nullopt;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), lowerCaseOf);
    return lower;
}

bool equalsIgnoreCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, {}, lowerCaseOf, lowerCaseOf);
}

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string toHex(std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char* digits = hex.data() + 2 * i;
        unsigned char byte = 0;
        if (std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2) return std::nullopt;
        bytes[i] = static_cast<char>(byte);
    }
    return bytes;
}

void wipe(std::string& secret) {
    secret.resize(secret.capacity());
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

std::string formatArguments(std::string_view format, fmt::printf_args arguments) {
    fmt::memory_buffer text;
    appendFormatted(text, format, arguments);
    return fmt::to_string(text);
}

}  // namespace Oxelkiv
