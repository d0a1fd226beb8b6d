#include "platform/db/Sql.h"

#include <charconv>

namespace Oxelkiv {

Sql& Sql::add(std::string_view text) {
    m_text += text;
    return *this;
}

Sql& Sql::add(const Sql& piece) {
    m_text += m_values.empty() ? piece.m_text : rewriteParameters(piece.m_text, ':', m_values.size());
    m_values.insert(m_values.end(), piece.m_values.begin(), piece.m_values.end());
    return *this;
}

Sql& Sql::bind(SqlValue value) {
    m_values.push_back(std::move(value));
    return add(":").add(std::to_string(m_values.size()));
}

std::string rewriteParameters(std::string_view sql, char marker, size_t offset) {
    std::string rewritten;
    rewritten.reserve(sql.size());
    bool quoted = false;
    const char* const end = sql.data() + sql.size();
    for (const char* next = sql.data(); next != end;) {
        const char character = *next++;
        quoted ^= character == '\'';
        if (character == ':' && !quoted) {
            size_t number = 0;
            if (const auto parsed = std::from_chars(next, end, number); parsed.ec == std::errc()) {
                rewritten.append(1, marker).append(std::to_string(number + offset));
                next = parsed.ptr;
                continue;
            }
        }
        rewritten += character;
    }
    return rewritten;
}

}  // namespace Oxelkiv
