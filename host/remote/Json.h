#pragma once

// The JSON form of the interface's values: records are objects with the interface's field names, sequences are
// arrays, octet sequences are hex.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/remote/JsonDocument.h"

namespace CORBA {
class Any;
}

namespace Oxelkiv {

/// A request that does not fit the interface. The text names the place and never quotes a value.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Where a value lies in a request: a field of its parent or, without a name, one of its elements.
struct JsonPlace {
    const JsonPlace* parent = nullptr;
    const char* name = nullptr;
    size_t index = 0;

    /// Such as "nes[2].label".
    std::string path() const;

    /// Throws `BadRequest`.
    [[noreturn]] void refuse(std::string_view problem) const;
};

/// A request that would cost more memory than its body may: its records, the service's work on them and its answer.
/// The text never quotes a value.
class TooCostly : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What a value of a body will cost before it is read, in bytes as the allocator hands them out: the interface's
/// records that reading builds, the service's records that mirror them field by field, and the JSON that writing them
/// back gives.
struct JsonWeight {
    size_t built = 0;
    size_t mirrored = 0;
    size_t written = 0;

    JsonWeight& operator+=(const JsonWeight& other);
};

/// What a sequence keeps when it keeps every element.
inline constexpr size_t kEveryElement = SIZE_MAX;

/// Replaces `value`; fields that are left out take the defaults of the service's own record. A sequence `value`
/// keeps its first `kept` elements, and those beyond are checked and dropped. Throws `BadRequest`.
template <class Value>
void readJson(JsonValue json, const JsonPlace& place, Value& value, size_t kept = kEveryElement);

/// What `readJson` will build of the value, weighed without building it. A value of a type that reading refuses
/// weighs nothing, and a sequence is weighed up to its first such element, where reading stops. Throws `BadRequest`
/// for a key that an object names twice.
template <class Value>
JsonWeight weighJson(JsonValue json, const JsonPlace& place, size_t kept = kEveryElement);

/// Appends the value to `out`.
template <class Value>
void writeJson(std::string& out, const Value& value);

/// Appends a quoted text, with U+FFFD in place of invalid UTF-8.
void writeJsonText(std::string& out, std::string_view text);

/// Appends an event's payload; null for a type that the interface does not have.
void writePayload(std::string& out, const CORBA::Any& payload);

}  // namespace Oxelkiv
