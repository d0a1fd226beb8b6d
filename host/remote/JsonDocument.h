#pragma once

// A request's JSON, checked once and then read in place: a value is its place in the text, which the document does
// not copy. Checking holds the ends of the long arrays and objects (16 bytes for 64 or more) and the parser's longest
// token at twice its size; reading holds the members of the objects being read (16 bytes for 5 or more) and one text
// at a time. So what a body costs to read stays a small multiple of the body, whatever its shape, and what it costs
// beyond that is the records that it becomes (see `weighJson`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Oxelkiv {

class JsonDocument;
struct JsonMember;
struct JsonPlace;

/// One value of a `JsonDocument`, which must outlive it.
class JsonValue {
public:
    enum class Kind : uint8_t { kNull, kBoolean, kInteger, kUnsigned, kFloat, kText, kObject, kArray };

    Kind kind() const { return m_kind; }
    bool isObject() const { return kind() == Kind::kObject; }
    bool isArray() const { return kind() == Kind::kArray; }
    bool isText() const { return kind() == Kind::kText; }
    bool isBoolean() const { return kind() == Kind::kBoolean; }
    /// Any number; an integer is `kInteger` when it is negative and `kUnsigned` when it is not. An integer too large
    /// for either is a `kFloat`.
    bool isNumber() const { return kind() >= Kind::kInteger && kind() <= Kind::kFloat; }
    bool isInteger() const { return kind() == Kind::kInteger || kind() == Kind::kUnsigned; }

    bool boolean() const;
    int64_t integer() const;
    uint64_t unsignedInteger() const;
    /// Any number, an integer converted.
    double number() const;
    /// The text decoded into the document, where it stays until the next call of `text` on any of the document's
    /// values. A NUL follows its last byte, which lets its `data()` stand as a C text when the text holds no NUL.
    std::string_view text() const;
    /// The bytes that the value takes in the text; for a text, its quotes and escapes included.
    size_t bytes() const { return token().size(); }

private:
    friend class JsonDocument;
    friend class JsonElements;
    friend class JsonObject;
    JsonValue(const JsonDocument& document, size_t at);

    std::string_view token() const;

    const JsonDocument* m_document;
    size_t m_at;  ///< the value's first byte in the text
    Kind m_kind;
};

/// A member of an object. The key lives as long as the `JsonObject` that gave it.
struct JsonMember {
    std::string_view key;
    JsonValue value;
};

/// The elements of an array, one after the other.
class JsonElements {
public:
    explicit JsonElements(JsonValue array);

    /// None after the last element.
    std::optional<JsonValue> next();
    /// How many elements follow, counted without reading them.
    size_t remaining() const;

private:
    const JsonDocument* m_document;
    size_t m_at;  ///< the next element's first byte, or the closing bracket
};

/// The members of an object, in the order of their keys, byte by byte. It holds 16 bytes for each member, and its key
/// for a key that has escapes.
class JsonObject {
public:
    /// Throws `BadRequest` at the place of a key that the object names twice, below `place` (none for a body).
    JsonObject(JsonValue object, const JsonPlace* place);

    size_t size() const { return m_members.size(); }
    JsonMember member(size_t at) const;
    std::optional<JsonValue> find(std::string_view key) const;

private:
    struct Member {
        const char* key;
        uint32_t keyLength;
        uint32_t value;
        std::string_view keyView() const { return {key, keyLength}; }
    };

    const JsonDocument* m_document;
    std::vector<Member> m_members;
    /// The keys that have escapes, decoded one after the other.
    std::string m_decodedKeys;
};

/// A JSON text of less than 4 GiB, checked whole. The text must outlive the document, and one thread at a time reads
/// it, since reading a text decodes it into the document.
class JsonDocument {
public:
    /// Throws `BadRequest` for a text that is not JSON, or that nests arrays and objects more than `deepest` levels
    /// deep, naming the byte at which it stops being acceptable.
    JsonDocument(std::string_view text, size_t deepest);

    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    JsonValue root() const { return {*this, skipSpace(0)}; }

private:
    friend class JsonValue;
    friend class JsonElements;
    friend class JsonObject;

    /// Refuses arrays and objects nested deeper than `deepest`, before the parser goes down into them, and keeps the
    /// ends of the long ones.
    void checkNesting(size_t deepest);
    size_t skipSpace(size_t at) const;
    /// Past the last byte of the value that starts at `at`.
    size_t endOf(size_t at) const;
    /// Past the closing quote of the text whose opening quote is at `at`.
    size_t endOfText(size_t at) const;
    /// Appends the text whose opening quote is at `at` to `into`, decoded.
    void decode(size_t at, std::string& into) const;

    std::string_view m_text;
    /// The first and past the last byte of an array or object.
    using Container = std::pair<size_t, size_t>;
    /// Each array and object of `kLongContainer` bytes or more, in order.
    std::vector<Container> m_longContainers;
    mutable std::string m_decoded;
};

}  // namespace Oxelkiv
