#pragma once

// A request's JSON, read once into flat arrays: a value is an index, and the members of an object or the elements of
// an array are a run of another array. Reading a request this way allocates a few arrays, where a tree of values
// allocates every text, array and object of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Oxelkiv {

class JsonDocument;
struct JsonMember;

/// One value of a `JsonDocument`, which must outlive it.
class JsonValue {
public:
    enum class Kind : uint8_t { kNull, kBoolean, kInteger, kUnsigned, kFloat, kText, kObject, kArray };

    Kind kind() const;
    bool isObject() const { return kind() == Kind::kObject; }
    bool isArray() const { return kind() == Kind::kArray; }
    bool isText() const { return kind() == Kind::kText; }
    bool isBoolean() const { return kind() == Kind::kBoolean; }
    /// Any number; an integer is `kInteger` when it is negative and `kUnsigned` when it is not.
    bool isNumber() const { return kind() >= Kind::kInteger && kind() <= Kind::kFloat; }
    bool isInteger() const { return kind() == Kind::kInteger || kind() == Kind::kUnsigned; }

    bool boolean() const;
    int64_t integer() const;
    uint64_t unsignedInteger() const;
    /// Any number, an integer converted.
    double number() const;
    /// A NUL follows the text's last byte, which lets its `data()` stand as a C text when the text holds no NUL.
    std::string_view text() const;

    /// The elements of an array or the members of an object.
    size_t size() const;
    JsonValue operator[](size_t element) const;
    /// Members come in the order of their keys, byte by byte; of members with equal keys only the last one counts.
    JsonMember member(size_t at) const;

private:
    friend class JsonDocument;
    JsonValue(const JsonDocument& document, size_t node) : m_document(&document), m_node(node) {}

    const JsonDocument* m_document;
    size_t m_node;
};

/// A member of an object.
struct JsonMember {
    std::string_view key;
    JsonValue value;
};

/// A JSON text read whole.
class JsonDocument {
public:
    /// Throws `BadRequest` for a text that is not JSON, naming the byte at which it stops being JSON.
    explicit JsonDocument(std::string_view text);

    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    JsonValue root() const { return {*this, 0}; }

private:
    friend class JsonValue;
    class Builder;

    struct Node {
        JsonValue::Kind kind = JsonValue::Kind::kNull;
        /// A text's place in `m_texts`, or a container's first entry in `m_children`.
        size_t first = 0;
        /// A text's length, or a container's number of entries.
        size_t count = 0;
        union {
            bool boolean;
            int64_t integer;
            uint64_t unsignedInteger;
            double number = 0;
        };
    };

    /// An element of an array, or a member of an object with its key in `m_texts`.
    struct Child {
        size_t keyFirst = 0;
        size_t keyLength = 0;
        size_t node = 0;
    };

    std::string_view textAt(size_t first, size_t length) const { return {m_texts.data() + first, length}; }

    std::vector<Node> m_nodes;
    std::vector<Child> m_children;
    /// Every text and key, each followed by a NUL.
    std::string m_texts;
};

}  // namespace Oxelkiv
