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

// ---- Formatting

/// Appends `value` as fmt's printf prints an integer that it stored as `Stored`, for a conversion 'd' or 'i'
/// (`isSigned`) or 'u', with the length 'l' or "ll" or none: without a length a stored type of an int's size or less is
/// cast to int or unsigned, and anything else to long long or to the unsigned form of the stored type.
template <class Stored>
void appendInteger(fmt::detail::buffer<char>& out, Stored value, bool isSigned, bool withLength) {
    char digits[std::numeric_limits<uint64_t>::digits10 + 2];
    const auto put = [&](auto converted) {
        const char* end = std::to_chars(std::begin(digits), std::end(digits), converted).ptr;
        appendText(out, {digits, end});
    };
    if (sizeof(Stored) <= sizeof(int) && !withLength) {
        isSigned ? put(static_cast<int>(value)) : put(static_cast<unsigned>(value));
    } else {
        isSigned ? put(static_cast<long long>(value)) : put(static_cast<std::make_unsigned_t<Stored>>(value));
    }
}

/// Appends one conversion of the few that the formats of the service's traces use: 's' of a text, 'd', 'i' or 'u' of
/// an integer. False for any other, and for a missing argument, a null text, a bool or a character.
bool appendPlainConversion(fmt::detail::buffer<char>& out, char type, bool withLength,
                           fmt::basic_format_arg<fmt::printf_context> argument) {
    return fmt::visit_format_arg(
        [&]<class Value>(Value value) {
            if constexpr (std::is_same_v<Value, const char*>) {
                if (type != 's' || value == nullptr) return false;
                appendText(out, value);
                return true;
            } else if constexpr (std::is_same_v<Value, fmt::string_view>) {
                if (type != 's') return false;
                appendText(out, {value.data(), value.size()});
                return true;
            } else if constexpr (std::is_same_v<Value, int> || std::is_same_v<Value, unsigned> ||
                                 std::is_same_v<Value, long long> || std::is_same_v<Value, unsigned long long>) {
                if (type != 'd' && type != 'i' && type != 'u') return false;
                appendInteger(out, value, type != 'u', withLength);
                return true;
            } else {
                return false;
            }
        },
        argument);
}

/// Appends `format` with its arguments when each of its conversions is one that `appendPlainConversion` makes, with the
/// length 'l', "ll" or none and neither flags, width nor precision, which is what fmt's printf would append; false,
/// with `out` as it was, for any other format. Saves fmt's reading of the flags, width and precision of each
/// conversion, which a trace line would otherwise pay for.
bool appendPlainlyFormatted(fmt::detail::buffer<char>& out, std::string_view format, fmt::printf_args arguments) {
    const size_t start = out.size();
    int next = 0;
    for (size_t at = 0;;) {
        const size_t percent = std::min(format.find('%', at), format.size());
        appendText(out, format.substr(at, percent - at));
        if (percent == format.size()) return true;
        at = percent + 1;
        if (format.substr(at).starts_with('%')) {
            out.push_back('%');
            ++at;
            continue;
        }
        const bool withLength = format.substr(at).starts_with('l');
        at += format.substr(at).starts_with("ll") ? 2 : withLength ? 1 : 0;
        if (at == format.size() || !appendPlainConversion(out, format[at], withLength, arguments.get(next++))) {
            out.try_resize(start);  // shrinking always succeeds
            return false;
        }
        ++at;
    }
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

void appendFormatted(fmt::detail::buffer<char>& out, std::string_view format, fmt::printf_args arguments) {
    if (appendPlainlyFormatted(out, format, arguments)) return;
    const size_t start = out.size();
    try {
        // fmt's own `vsprintf` does the same into a buffer of its own, which it then copies.
        fmt::detail::vprintf(out, fmt::string_view(format), arguments);
    } catch (const fmt::format_error&) {
        out.try_resize(start);  // shrinking always succeeds
        appendText(out, format);
    }
}

std::string formatArguments(std::string_view format, fmt::printf_args arguments) {
    fmt::memory_buffer text;
    appendFormatted(text, format, arguments);
    return fmt::to_string(text);
}

}  // namespace Oxelkiv
