#pragma once

#include <cstddef>
#include <string_view>

namespace Oxelkiv {

struct Utf8Character {
    char32_t code = 0;
    size_t size = 0;  ///< In bytes; 0 for what is no UTF-8, overlong forms and surrogates included.
};

/// The character that a text, which is not empty, begins with.
Utf8Character firstCharacter(std::string_view text);

}  // namespace Oxelkiv
