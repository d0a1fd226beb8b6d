/*
 * Checks a client's filter and rewrites it as SQL in a single pass, without building a tree. Each
 * grammar rule is a method that consumes text from the front of `m_rest` and appends to
 * `m_condition`; a false or empty result runs up through all of them and ends the parse. What was
 * written until then is dropped with the parser, so a caller gets a whole condition or none.
 */
#include "kiv_impl/persistence/Filter.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/db/Schema.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
/// Longer ones first, since each is tried as a prefix.
constexpr std::array<std::string_view, 7> kComparators = {"<>", "!=", "<=", ">=", "=", "<", ">"};
constexpr size_t kMaxFractionDigits = 30;

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

// Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61), while '['
// (0x5B) becomes '{', which is past 'z'.
bool isWordCharacter(char character) {
    const char letter = static_cast<char>(character | 0x20);
    return isDigit(character) || character == '_' || (letter >= 'a' && letter <= 'z');
}

// Without a point, `substr(0, npos)` tests the whole text as an integer. "1." fails on its empty
// fraction and "1.2.3" on the second point, which is no digit.
bool isNumber(std::string_view text) {
    const size_t point = text.find('.');
    if (!parseInteger(text.substr(0, point))) return false;
    if (point == std::string_view::npos) return true;
    const std::string_view fraction = text.substr(point + 1);
    return !fraction.empty() && fraction.size() <= kMaxFractionDigits && std::ranges::all_of(fraction, isDigit);
}

/// A column, or else a literal.
struct Operand {
    const ColumnSchema* column = nullptr;
    std::string literal;
};

/// Recursive descent that writes the condition as it reads it. Nothing of the input is copied into
/// the statement: words and signs come from here, column names from the schema, literals are bound.
class FilterParser {
public:
    FilterParser(std::string_view filter, const TableSchema& table) : m_rest(filter), m_table(table) {}

    std::optional<Sql> parse() {
        m_condition.add("(");
        // Text left over after a complete condition, such as the last sign in "(a = 1))", refuses
        // the whole filter.
        if (!condition(0) || !rest().empty()) return std::nullopt;
        return m_condition.add(")");
    }

private:
    // "and" and "or" are written in the order they come, without grouping, so their precedence is
    // left to the database.
    bool condition(int depth) {
        do {
            if (!term(depth)) return false;
        } while (keyword("and") || keyword("or"));
        return true;
    }

    // Parentheses and "not" share one depth, which bounds the recursion: 15 nested parentheses
    // pass, a 16th is refused. The comparisons are counted over the whole filter, not per level.
    bool term(int depth) {
        if (depth > kMaxFilterDepth) return false;
        if (keyword("not")) return term(depth + 1);
        if (sign("(")) return condition(depth + 1) && sign(")");
        return ++m_comparisons <= kMaxFilterComparisons && comparison();
    }

    // Both operands are read before either is written, because the column that decides the type
    // may stand on the right, as in "5 < obj_id".
    bool comparison() {
        const std::optional<Operand> left = operand();
        const auto comparator = std::ranges::find_if(kComparators, [&](auto each) { return rest().starts_with(each); });
        if (!left || comparator == kComparators.end()) return false;
        take(comparator->size());
        const std::optional<Operand> right = operand();
        if (!right) return false;

        const ColumnSchema* column = left->column ? left->column : right->column;
        if (!column || !write(*left, column->isNumeric())) return false;
        m_condition.add(" ").add(*comparator).add(" ");
        return write(*right, column->isNumeric());
    }

    // Two columns compare only when both are numeric or both are not. Against a text column the
    // bare number 5 is bound as the text "5"; against a numeric one the quoted '5' counts as a
    // number.
    bool write(const Operand& operand, bool numeric) {
        if (operand.column) {
            m_condition.add(operand.column->name);
            return operand.column->isNumeric() == numeric;
        }
        if (!numeric) {
            m_condition.bind(operand.literal);
            return true;
        }
        if (!isNumber(operand.literal)) return false;
        // The casts keep PostgreSQL from refusing a number that the column could not hold.
        const int64_t whole = toInt64(operand.literal);
        const size_t point = operand.literal.find('.');
        if (point == std::string::npos) {
            m_condition.add("cast(").bind(whole).add(" as bigint)");
        } else {
            // The integer part of "-0.5" is 0 and has lost its sign, so the sign is put back to
            // give "-0.5". For "-3.25" the whole part -3 carries it already.
            const char* lostSign = whole == 0 && operand.literal.starts_with('-') ? "-" : "";
            const std::string number = lostSign + std::to_string(whole) + operand.literal.substr(point);
            m_condition.add("cast(").bind(number).add(" as double precision)");
        }
        return true;
    }

    std::optional<Operand> operand() {
        if (rest().starts_with('\'')) return quotedText();
        const std::string_view word = take(wordSize());
        if (isNumber(word)) return Operand{nullptr, std::string(word)};
        const ColumnSchema* column = m_table.findColumn(word);
        return column ? std::optional(Operand{column}) : std::nullopt;
    }

    // Each round takes one quoted piece, and a quote directly after it stands for a quote in the
    // text. 'it''s' is read as "it", then a quote, then "s". A missing closing quote gives
    // nothing.
    std::optional<Operand> quotedText() {
        Operand text;
        while (true) {
            const size_t end = m_rest.find('\'', 1);
            if (end == std::string_view::npos) return std::nullopt;
            text.literal += take(end + 1).substr(1, end - 1);
            if (!m_rest.starts_with('\'')) return text;
            text.literal += '\'';
        }
    }

    // Compares the whole next word, so a column whose name merely begins with "not" is no keyword.
    // On a mismatch only blanks have been consumed, and the word can still be read as an operand.
    bool keyword(std::string_view word) {
        const size_t size = wordSize();
        if (!equalsIgnoreCase(m_rest.substr(0, size), word)) return false;
        take(size);
        m_condition.add(" ").add(word).add(" ");
        return true;
    }

    bool sign(std::string_view text) {
        if (!rest().starts_with(text)) return false;
        take(text.size());
        m_condition.add(text);
        return true;
    }

    /// The length of the name or number that comes next.
    size_t wordSize() {
        // `rest()` has to run first, since it drops the blanks that the uses of `m_rest` after it
        // rely on.
        size_t size = rest().starts_with('-') || m_rest.starts_with('+') ? 1 : 0;
        while (size < m_rest.size() && (isWordCharacter(m_rest[size]) || m_rest[size] == '.')) ++size;
        return size;
    }

    /// What is left of the filter, from the next token on.
    std::string_view rest() {
        // With nothing but blanks left the search gives `npos`; the minimum turns that into the
        // remaining size, as removing more than the view holds is undefined.
        take(std::min(m_rest.find_first_not_of(kBlanks), m_rest.size()));
        return m_rest;
    }

    std::string_view take(size_t size) {
        const std::string_view taken = m_rest.substr(0, size);
        m_rest.remove_prefix(size);
        return taken;
    }

    // A view into the caller's text, which must outlive the parser.
    std::string_view m_rest;
    const TableSchema& m_table;
    Sql m_condition;
    int m_comparisons = 0;
};

}  // namespace

std::optional<Sql> parseFilter(std::string_view filter, std::string_view table) {
    if (trimmed(filter, kBlanks).empty()) return Sql();
    const TableSchema* schema = findTable(table);
    return schema ? FilterParser(filter, *schema).parse() : std::nullopt;
}

}  // namespace Oxelkiv
