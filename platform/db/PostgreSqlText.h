#pragma once

#include <string>
#include <string_view>

// PostgreSQL refuses a text with a NUL or with bytes that are not UTF-8, yet devices send such
// names and engine IDs, and SQLite keeps them. Each such byte is therefore stored as the private-use
// character U+10FE00 plus the byte. Real characters of that range are spelt byte by byte in the same
// way, so that every text reads back exactly.

namespace Oxelkiv {

/// False for the usual text, which is stored as it is.
bool needsEscaping(std::string_view text);
std::string escapeText(std::string_view text);

bool holdsEscapes(std::string_view stored);
std::string unescapeText(std::string_view stored);

}  // namespace Oxelkiv
