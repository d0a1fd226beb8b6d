/*
 * Checks a JSON text once and then reads its values straight from the text, without building a
 * tree. The constructor refuses a NUL and too deep nesting, then runs the parser over the text for
 * its errors alone; the readers after it rely on that and do not test for malformed input again. A
 * value is an offset and a kind, and its end is found anew whenever it is needed, from a table of
 * long containers or by scanning. Arrays are walked with a cursor, while objects are indexed by
 * sorted key. Decoded texts share one buffer in the document, but decoded keys belong to their
 * object.
 */
#include "host/remote/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <ranges>

#include "host/remote/Json.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

using Kind = JsonValue::Kind;

namespace {

/// A number that no double holds, which the parser refuses after reading `end` bytes of the text.
struct NumberOutOfRange {
    size_t end;
};

/// Takes the parser's events and keeps nothing: the document reads the values again where they stand.
struct Checker {
    // Returning true tells the parser to go on, so the parse ends early only through an exception
    // from `parse_error`.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(int64_t) { return true; }
    bool number_unsigned(uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }  // JSON text has none
    bool key(std::string&) { return true; }
    bool start_object(size_t) { return true; }
    bool end_object() { return true; }
    bool start_array(size_t) { return true; }
    bool end_array() { return true; }

    template <class Exception>
    bool parse_error(size_t position, const std::string&, const Exception&) {
        // The checker does not hold the text, so it can only pass the position on; the constructor
        // catches this and turns it into a place. A number such as 1e999 comes this way, a syntax
        // error the other.
        if constexpr (std::same_as<Exception, nlohmann::json::out_of_range>) throw NumberOutOfRange{position};
        throw BadRequest(formatText("byte %d: malformed JSON", position));
    }
};

/// The closing quote of the text whose opening quote is at `at`, or `npos`.
size_t closingQuote(std::string_view text, size_t at) {
    for (;;) {
        at = text.find('"', at + 1);
        if (at == std::string_view::npos) return at;
        // A quote closes the text unless an odd number of backslashes stands before it: in "a\"b"
        // the one backslash escapes the second quote, in "a\\" the two are an escaped backslash
        // and the last quote closes. The count stops at the opening quote at the latest, so it
        // cannot run off the front of the text.
        size_t backslashes = 0;
        while (text[at - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return at;
    }
}

/// The place of the value that the first `end` bytes of a well-formed text end in, such as "nes[2].type"; "body" for
/// the text itself. A key is named as it is spelled, escapes and all.
std::string placeAt(std::string_view text, size_t end) {
    struct Level {
        bool isArray;
        size_t index = 0;
        std::string_view key;
    };
    // One level for each container still open at `end`, outermost first. For
    // {"nes":[{},{"type":1e999 the levels are key nes, index 1 and key type, which gives
    // "nes[1].type".
    std::vector<Level> levels;
    bool expectsKey = false;
    for (size_t at = 0; at < std::min(end, text.size()); ++at) {
        const char byte = text[at];
        if (byte == '"') {
            const size_t closing = std::min(closingQuote(text, at), text.size());
            // Only a text in key position renames the level; a text that is a value must leave the
            // key as it is.
            if (expectsKey) levels.back().key = text.substr(at + 1, closing - at - 1);
            expectsKey = false;
            at = closing;
        } else if (byte == '[' || byte == '{') {
            levels.push_back({.isArray = byte == '['});
            expectsKey = byte == '{';
        } else if ((byte == ']' || byte == '}') && !levels.empty()) {
            levels.pop_back();
        } else if (byte == ',' && !levels.empty()) {
            ++levels.back().index;
            // After a comma an object goes on with a key, but an array with an element, which may
            // itself be a text.
            expectsKey = !levels.back().isArray;
        }
    }
    std::string place;
    for (const Level& level : levels) {
        if (level.isArray) {
            place += formatText("[%d]", level.index);
        } else {
            place += (place.empty() ? "" : ".") + std::string(level.key);
        }
    }
    return place.empty() ? "body" : place;
}

/// Containers shorter than this are found again by reading them; the ends of longer ones are kept.
constexpr size_t kLongContainer = 64;

bool isSpace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// Expects digits that the parser has already checked, since `from_chars` would stop without a word
// at the first byte that is no hex digit.
unsigned hexValue(std::string_view digits) {
    unsigned value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return value;
}

// Splits the code point into groups of six bits, lowest last, under a first byte that tells the
// length. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& into, unsigned point) {
    if (point < 0x80) {
        into += static_cast<char>(point);
    } else if (point < 0x800) {
        into += static_cast<char>(0xC0 | (point >> 6));
        into += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        into += static_cast<char>(0xE0 | (point >> 12));
        into += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        into += static_cast<char>(0xF0 | (point >> 18));
        into += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        into += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        into += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

JsonDocument::JsonDocument(std::string_view text, size_t deepest) : m_text(text) {
    // The parser would take a NUL for the end of the text.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        // Positions in messages count from one, so a NUL that opens the text is byte 1.
        throw BadRequest(formatText("byte %d: malformed JSON", nul + 1));
    }
    checkNesting(deepest);
    Checker checker;
    try {
        // The result can be ignored because every handler either returns true or throws.
        nlohmann::json::sax_parse(text.begin(), text.end(), &checker);
    } catch (const NumberOutOfRange& number) {
        throw BadRequest(placeAt(text, number.end) + ": number out of range");
    }
}

void JsonDocument::checkNesting(size_t deepest) {
    // Each open container has an entry at the back of `m_longContainers`, above those of the long containers that it
    // holds; a short one holds only short ones, so that its entry is the last when it closes.
    size_t depth = 0;
    for (size_t at = 0; at < m_text.size(); ++at) {
        const char byte = m_text[at];
        if (byte == '"') {
            at = closingQuote(m_text, at);
            if (at == std::string_view::npos) break;  // for the parser to refuse
        } else if (byte == '[' || byte == '{') {
            // With `deepest` at 2, the third bracket open at once is refused.
            if (depth++ == deepest) throw BadRequest(formatText("byte %d: nested too deep", at + 1));
            // An end of 0 marks the container as still open; no real end is 0. Entries are added
            // in the order of their first bytes and removed only from the back, so the table stays
            // sorted for the binary search in `endOf`.
            m_longContainers.emplace_back(at, 0);
        } else if ((byte == ']' || byte == '}') && depth > 0) {
            // A bracket closed by one of the other kind passes here and is left for the parser to
            // refuse. As many entries are open as `depth` says, so the search below finds one.
            --depth;
            auto open = std::ranges::find(m_longContainers | std::views::reverse, 0, &Container::second);
            if (at - open->first >= kLongContainer) {
                open->second = at + 1;
            } else {
                m_longContainers.pop_back();
            }
        }
    }
}

size_t JsonDocument::skipSpace(size_t at) const {
    while (at < m_text.size() && isSpace(m_text[at])) ++at;
    return at;
}

size_t JsonDocument::endOf(size_t at) const {
    // The text was checked, so every bracket and quote is closed.
    const char first = m_text[at];
    if (first == '"') return endOfText(at);
    if (first != '[' && first != '{') {
        // The size is tested because a bare number or literal may be the whole text, with no
        // delimiter after it.
        while (at < m_text.size() && !isSpace(m_text[at]) && m_text[at] != ',' && m_text[at] != ']' &&
               m_text[at] != '}')
            ++at;
        return at;
    }
    // A container that is not in the table is short, so the scan below costs little.
    if (const auto found = std::ranges::lower_bound(m_longContainers, at, {}, &Container::first);
        found != m_longContainers.end() && found->first == at)
        return found->second;
    // The scan starts on the container's own opening bracket, which raises the depth to 1. For
    // [[1],2] the depth goes 1, 2, 1, 0 and the result is 7, one past the last bracket.
    for (size_t depth = 0;; ++at) {
        const char byte = m_text[at];
        if (byte == '"') {
            // One byte back, as the loop steps forward again; brackets inside a text are thus not
            // counted.
            at = endOfText(at) - 1;
        } else if (byte == '[' || byte == '{') {
            ++depth;
        } else if ((byte == ']' || byte == '}') && --depth == 0) {
            return at + 1;
        }
    }
}

size_t JsonDocument::endOfText(size_t at) const {
    return closingQuote(m_text, at) + 1;
}

void JsonDocument::decode(size_t at, std::string& into) const {
    const std::string_view raw = m_text.substr(at + 1, endOf(at) - at - 2);
    // Decoding does not lengthen a text, so this one reservation is enough and the appends below
    // do not reallocate.
    into.reserve(into.size() + raw.size());
    for (size_t each = 0; each < raw.size(); ++each) {
        if (raw[each] != '\\') {
            // Copies the whole run up to the next backslash at once, then stops on its last byte
            // for the loop to step past.
            const size_t plain = std::min(raw.find('\\', each), raw.size());
            into.append(raw.substr(each, plain - each));
            each = plain - 1;
            continue;
        }
        const char escaped = raw[++each];
        if (escaped != 'u') {
            // The two strings pair up by position. A quote, a backslash and a slash are not among
            // them and stand for themselves.
            constexpr std::string_view kFrom = "bfnrt", kTo = "\b\f\n\r\t";
            const size_t known = kFrom.find(escaped);
            into += known == std::string_view::npos ? escaped : kTo[known];
            continue;
        }
        unsigned point = hexValue(raw.substr(each + 1, 4));
        each += 4;
        if (point >= 0xD800 && point < 0xDC00) {  // the parser saw that a low surrogate follows
            point = 0x10000 + ((point - 0xD800) << 10) + (hexValue(raw.substr(each + 3, 4)) - 0xDC00);
            each += 6;
        }
        appendUtf8(into, point);
    }
}

// Finds the end again on each call, so keep the result rather than asking twice for a long text or
// number.
std::string_view JsonValue::token() const {
    return m_document->m_text.substr(m_at, m_document->endOf(m_at) - m_at);
}

JsonValue::JsonValue(const JsonDocument& document, size_t at) : m_document(&document), m_at(at) {
    switch (document.m_text[at]) {
        case 'n': m_kind = Kind::kNull; return;
        case 't':
        case 'f': m_kind = Kind::kBoolean; return;
        case '"': m_kind = Kind::kText; return;
        case '{': m_kind = Kind::kObject; return;
        case '[': m_kind = Kind::kArray; return;
        default: break;
    }
    // An integer that fits neither type is a float, as the parser reads it.
    const std::string_view number = token();
    const char* end = number.data() + number.size();
    // The spelling decides, not the value: 5 is `kUnsigned`, but 5.0 and 5e0 are `kFloat` and are
    // refused where an integer is expected.
    if (number.find_first_of(".eE") != std::string_view::npos) {
        m_kind = Kind::kFloat;
    } else if (number[0] == '-') {
        int64_t value = 0;
        m_kind = std::from_chars(number.data(), end, value).ec == std::errc() ? Kind::kInteger : Kind::kFloat;
    } else {
        uint64_t value = 0;
        // 18446744073709551616 is one more than the type holds, so it becomes a `kFloat`.
        m_kind = std::from_chars(number.data(), end, value).ec == std::errc() ? Kind::kUnsigned : Kind::kFloat;
    }
}

// The first byte is enough, as the parser has checked the rest of the literal.
bool JsonValue::boolean() const {
    return m_document->m_text[m_at] == 't';
}

// Meant for `kInteger`: the conversion's error is not reported, and a number beyond the type gives
// 0.
int64_t JsonValue::integer() const {
    const std::string_view number = token();
    int64_t value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

// Meant for `kUnsigned`; a minus sign is not accepted for an unsigned type, so a negative number
// gives 0.
uint64_t JsonValue::unsignedInteger() const {
    const std::string_view number = token();
    uint64_t value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

double JsonValue::number() const {
    switch (kind()) {
        case Kind::kInteger: return static_cast<double>(integer());
        case Kind::kUnsigned: return static_cast<double>(unsignedInteger());
        default: break;
    }
    // Overflow was refused when the document was checked. A number too small for a double leaves
    // the 0 in place.
    const std::string_view number = token();
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

std::string_view JsonValue::text() const {
    // Clearing keeps the buffer's room for the next text. Member keys do not lie in this buffer,
    // so `readRecord` can go on comparing a key after it has read texts below it.
    m_document->m_decoded.clear();
    m_document->decode(m_at, m_document->m_decoded);
    return m_document->m_decoded;
}

JsonElements::JsonElements(JsonValue array)
    : m_document(array.m_document), m_at(array.m_document->skipSpace(array.m_at + 1)) {}

std::optional<JsonValue> JsonElements::next() {
    const std::string_view text = m_document->m_text;
    // The cursor stays on the closing bracket, so further calls keep returning none.
    if (text[m_at] == ']') return std::nullopt;
    const JsonValue element(*m_document, m_at);
    m_at = m_document->skipSpace(m_document->endOf(m_at));
    if (text[m_at] == ',') m_at = m_document->skipSpace(m_at + 1);
    return element;
}

// Walks a copy, which leaves this cursor where it is. `readElements` uses the count to cap how far
// its sequence grows.
size_t JsonElements::remaining() const {
    JsonElements counter = *this;
    size_t count = 0;
    while (counter.next()) ++count;
    return count;
}

JsonObject::JsonObject(JsonValue object, const JsonPlace* place) : m_document(object.m_document) {
    const JsonDocument& document = *m_document;
    const std::string_view text = document.m_text;
    // Visits the members in text order, handing on the offsets of the key's opening quote, of the
    // byte after its closing quote and of the value. For {"a" : 1} these are 1, 4 and 7.
    const auto members = [&](auto&& each) {
        for (size_t at = document.skipSpace(object.m_at + 1); text[at] != '}';) {
            const size_t keyEnd = document.endOf(at);
            const size_t value = document.skipSpace(document.skipSpace(keyEnd) + 1);  // past the colon
            each(at, keyEnd, value);
            at = document.skipSpace(document.endOf(value));
            if (text[at] == ',') at = document.skipSpace(at + 1);
        }
    };
    // Counted first, so that neither the members nor the decoded keys ever take more room than they need: a key
    // decodes to no more bytes than it has.
    size_t count = 0;
    size_t escaped = 0;
    members([&](size_t key, size_t keyEnd, size_t) {
        ++count;
        if (text.substr(key, keyEnd - key).find('\\') != std::string_view::npos) escaped += keyEnd - key;
    });
    m_members.reserve(count);
    // Needed for more than speed: the members hold pointers into this string, which would dangle
    // if a later key made it reallocate.
    m_decodedKeys.reserve(escaped);
    members([&](size_t key, size_t keyEnd, size_t value) {
        std::string_view name = text.substr(key + 1, keyEnd - key - 2);
        if (name.find('\\') != std::string_view::npos) {
            const size_t first = m_decodedKeys.size();
            document.decode(key, m_decodedKeys);
            name = std::string_view(m_decodedKeys).substr(first);
        }
        // The offset and length fit 32 bits because the text is shorter than 4 GiB, and this keeps
        // a member at 16 bytes.
        m_members.push_back({name.data(), static_cast<uint32_t>(name.size()), static_cast<uint32_t>(value)});
    });
    std::ranges::sort(m_members, {}, &Member::keyView);
    if (const auto twice = std::ranges::adjacent_find(m_members, {}, &Member::keyView); twice != m_members.end())
        JsonPlace{place, std::string(twice->keyView()).c_str()}.refuse("named twice");
}

// `at` must be below `size()`. The value's kind is worked out here on each call, as the index
// holds only its offset.
JsonMember JsonObject::member(size_t at) const {
    return {m_members[at].keyView(), JsonValue(*m_document, m_members[at].value)};
}

// Takes the key in decoded form. A member that is null is still found, with kind `kNull`; none
// means that the object lacks the key.
std::optional<JsonValue> JsonObject::find(std::string_view key) const {
    const auto found = std::ranges::lower_bound(m_members, key, {}, &Member::keyView);
    if (found == m_members.end() || found->keyView() != key) return std::nullopt;
    return JsonValue(*m_document, found->value);
}

}  // namespace Oxelkiv
