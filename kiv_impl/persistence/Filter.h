#pragma once

#include <optional>
#include <string_view>

#include "platform/db/Sql.h"

namespace Oxelkiv {

/// Limits that keep a filter within what both databases can parse. Parentheses and "not" nest.
inline constexpr int kMaxFilterDepth = 15;
inline constexpr int kMaxFilterComparisons = 900;

/// Turns a client's filter into a parenthesised condition on `table` whose literals are all bound
/// parameters. A blank filter gives an empty condition; a text outside this grammar gives nothing.
///
///     condition  = term { ("and" | "or") term }
///     term       = "not" term | "(" condition ")" | operand comparator operand
///     comparator = "=" | "<>" | "!=" | "<" | "<=" | ">" | ">="
///     operand    = column | 'text, with '' for a quote' | [sign] digits ["." digits]
///
/// Words are read in any case. A comparison names at least one column, and a literal takes that
/// column's type: against a numeric column a text must spell a number.
std::optional<Sql> parseFilter(std::string_view filter, std::string_view table);

}  // namespace Oxelkiv
