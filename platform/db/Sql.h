#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Oxelkiv {

using Blob = std::vector<unsigned char>;

/// The value of one statement parameter: an integer (a flag is 1 or 0), a text or a blob.
/// A text may hold any bytes; it reads back unchanged from both databases.
class SqlValue {
public:
    SqlValue(std::integral auto number) : m_value(static_cast<int64_t>(number)) {}
    SqlValue(std::string text) : m_value(std::move(text)) {}
    SqlValue(std::string_view text) : m_value(std::string(text)) {}
    SqlValue(const char* text) : m_value(std::string(text)) {}
    SqlValue(Blob bytes) : m_value(std::move(bytes)) {}

    /// Each gives null when the value is of another kind.
    const int64_t* integer() const { return std::get_if<int64_t>(&m_value); }
    const std::string* text() const { return std::get_if<std::string>(&m_value); }
    const Blob* blob() const { return std::get_if<Blob>(&m_value); }

private:
    std::variant<int64_t, std::string, Blob> m_value;
};

/// The values of the parameters ":1", ":2", ... of one execution.
using SqlValues = std::vector<SqlValue>;

/// A statement, or a piece of one, under construction: its text and the values of its parameters.
/// Whatever comes from outside the service goes in through `bind`, never through `add`.
///
///     Sql("update tbl_ne set gdn = ").bind(group).add(" where dn in ").bindList(dns)
class Sql {
public:
    Sql() = default;
    explicit Sql(std::string text) : m_text(std::move(text)) {}

    Sql& add(std::string_view text);
    /// Appends another piece, whose parameters are renumbered to follow those already here.
    Sql& add(const Sql& piece);
    /// Appends a parameter that holds `value`.
    Sql& bind(SqlValue value);

    /// Appends "(:1,:2,...)" with one parameter per value. No values give a list that matches no row.
    template <typename Range>
    Sql& bindList(const Range& values) {
        const char* separator = "(";
        for (const auto& value : values) {
            add(std::exchange(separator, ",")).bind(value);
        }
        return add(std::empty(values) ? "(null)" : ")");
    }

    bool empty() const { return m_text.empty(); }
    const std::string& text() const { return m_text; }
    const SqlValues& values() const { return m_values; }

private:
    std::string m_text;
    SqlValues m_values;
};

/// `sql` with every parameter ":n" outside quoted literals written as `marker` and n + `offset`.
std::string rewriteParameters(std::string_view sql, char marker, size_t offset = 0);

}  // namespace Oxelkiv
