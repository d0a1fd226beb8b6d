#pragma once

#include <fmt/printf.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace Oxelkiv {

/// The number that a text begins with, as `atoi` reads it (0 when there is none), but saturating instead of wrapping.
int32_t toInt32(std::string_view text);
int64_t toInt64(std::string_view text);

/// The value of a text that is an optional sign and digits and nothing else; saturates.
std::optional<int64_t> parseInteger(std::string_view text);

/// Case is ASCII case: the bytes of other characters stay as they are.
std::string lowerCase(std::string_view text);
bool equalsIgnoreCase(std::string_view left, std::string_view right);

/// The text without the given characters at either end.
std::string_view trimmed(std::string_view text, std::string_view characters = " \t\r\n");

/// Two lower-case digits per byte. `fromHex` takes either case and gives nothing for any other text.
std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view hex);

/// Overwrites a secret's whole buffer and leaves the text empty.
void wipe(std::string& secret);

/// Appends `text` to a `fmt::basic_memory_buffer` with one copy, which fmt's own `append` makes in steps.
inline void appendText(fmt::detail::buffer<char>& out, std::string_view text) {
    const size_t size = out.size();
    out.try_reserve(size + text.size());
    if (text.empty() || out.capacity() < size + text.size()) return out.append(text.data(), text.data() + text.size());
    std::memcpy(out.data() + size, text.data(), text.size());
    out.try_resize(size + text.size());
}

/// Appends the `formatText` of `format` and `arguments` to a `fmt::basic_memory_buffer`.
void appendFormatted(fmt::detail::buffer<char>& out, std::string_view format, fmt::printf_args arguments);

std::string formatArguments(std::string_view format, fmt::printf_args arguments);

/// `printf` formatting that is type-safe and takes `std::string`. A format that does not fit its arguments is
/// returned as it stands.
template <class... Args>
std::string formatText(std::string_view format, const Args&... args) {
    return formatArguments(format, fmt::make_printf_args(args...));
}

/// The texts or numbers of a container with a separator between them.
template <class Items>
std::string join(const Items& items, std::string_view separator) {
    return fmt::to_string(fmt::join(items, separator));
}

}  // namespace Oxelkiv
