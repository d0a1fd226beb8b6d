#pragma once

// The definitions behind Json.h. One generated source file instantiates them for every type of the interface.

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "host/remote/Json.h"
#include "idl/Fields.hh"
#include "kiv_impl/core/Records.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

/// The text that a JSON value must be, without a NUL; a NUL follows its last byte.
std::string_view textOf(JsonValue json, const JsonPlace& place);

/// Generated: false when the payload is none of the interface's records and sequences.
bool writeRecordPayload(std::string& out, const CORBA::Any& payload);

template <class Value>
void setDefault(Value& value) {
    if constexpr (InterfaceRecord<Value>) {
        Fields<Value>::visit([](const char*, auto& field) { setDefault(field); }, value);
        if constexpr (std::same_as<Value, SnmpPara>) value.iVersion = SnmpPara_C().iVersion;
    } else if constexpr (InterfaceSequence<Value>) {
        value.length(0);
    } else if constexpr (std::is_arithmetic_v<Value>) {
        value = {};
    } else if (const char* text = value; !text || *text) {
        value = static_cast<const char*>("");
    }
}

/// A number converted straight from the type in which the text held it.
template <class Number>
Number convertedNumber(JsonValue json) {
    switch (json.kind()) {
        case JsonValue::Kind::kInteger: return static_cast<Number>(json.integer());
        case JsonValue::Kind::kUnsigned: return static_cast<Number>(json.unsignedInteger());
        default: return static_cast<Number>(json.number());
    }
}

template <class Number>
Number numberOf(JsonValue json, const JsonPlace& place) {
    if constexpr (std::same_as<Number, bool>) {
        if (!json.isBoolean()) place.refuse("expected true or false");
        return json.boolean();
    } else if constexpr (std::is_floating_point_v<Number>) {
        if (!json.isNumber()) place.refuse("expected a number");
        if (std::abs(json.number()) > std::numeric_limits<Number>::max()) place.refuse("number out of range");
    } else {
        if (!json.isInteger()) place.refuse("expected an integer");
        const bool fits = json.kind() == JsonValue::Kind::kUnsigned ? std::in_range<Number>(json.unsignedInteger())
                                                                    : std::in_range<Number>(json.integer());
        if (!fits) place.refuse("number out of range");
    }
    return convertedNumber<Number>(json);
}

template <class Record>
void readRecord(JsonValue json, const JsonPlace& place, Record& record) {
    if (!json.isObject()) place.refuse("expected an object");
    setDefault(record);
    const JsonObject members(json, &place);
    for (size_t at = 0; at < members.size(); ++at) {
        const auto [key, value] = members.member(at);
        bool known = false;
        Fields<Record>::visit(
            [&](const char* name, auto& field) {
                if (name != key) return;
                known = true;
                readJson(value, {&place, name}, field);
            },
            record);
        if (!known) JsonPlace{&place, std::string(key).c_str()}.refuse("unknown field");
    }
}

/// The heap block of `bytes`: the allocator's header and its steps of 16 bytes, and its least block.
constexpr size_t heapBlock(size_t bytes) {
    constexpr size_t kLeast = 32, kHeader = 8, kStep = 16;
    return bytes == 0 ? 0 : std::max(kLeast, (bytes + kHeader + kStep - 1) / kStep * kStep);
}

/// The bytes that the service's record takes for a value of this type beside what it holds on the heap: a text is a
/// `std::string`, a sequence a `std::vector`, a record its fields.
template <class Value>
size_t mirroredBytes() {
    if constexpr (InterfaceRecord<Value>) {
        static const size_t bytes = [] {
            size_t total = 0;
            const Value shape{};
            Fields<Value>::visit(
                [&](const char*, const auto& field) { total += mirroredBytes<std::remove_cvref_t<decltype(field)>>(); },
                shape);
            return total;
        }();
        return bytes;
    } else if constexpr (InterfaceSequence<Value>) {
        return sizeof(std::vector<char>);
    } else if constexpr (std::is_arithmetic_v<Value>) {
        return sizeof(Value);
    } else {
        return sizeof(std::string);
    }
}

/// The JSON of a record whose fields all take their defaults.
template <class Record>
size_t writtenBytesOfDefault() {
    static const size_t bytes = [] {
        Record record{};
        setDefault(record);
        std::string out;
        writeJson(out, record);
        return out.size();
    }();
    return bytes;
}

/// Whether reading takes the value for one of this type; reading stops at the first that it does not take.
template <class Value>
bool fitsType(JsonValue json) {
    if constexpr (InterfaceRecord<Value>) {
        return json.isObject();
    } else if constexpr (InterfaceSequence<Value> && !std::same_as<Value, SecretKey>) {
        return json.isArray();
    } else if constexpr (std::same_as<Value, bool>) {
        return json.isBoolean();
    } else if constexpr (std::is_arithmetic_v<Value>) {
        return json.isNumber();
    } else {
        return json.isText();
    }
}

template <class Record>
JsonWeight weighRecord(JsonValue json, const JsonPlace& place) {
    JsonWeight weight{.written = writtenBytesOfDefault<Record>()};
    static const Record shape{};
    const JsonObject members(json, &place);
    for (size_t at = 0; at < members.size(); ++at) {
        const auto [key, value] = members.member(at);
        Fields<Record>::visit(
            [&](const char* name, const auto& field) {
                if (name == key) weight += weighJson<std::remove_cvref_t<decltype(field)>>(value, {&place, name});
            },
            shape);
    }
    return weight;
}

/// What an object of a batch costs when the answer lists it among those refused: its interface record, the
/// service's and its JSON.
inline constexpr size_t kRefusalBytes = 96;

/// Counts only the elements that are kept, up to the first that reading refuses; the others are read into one
/// record, one after the other.
template <class Sequence>
JsonWeight weighElements(JsonValue json, const JsonPlace& place, size_t kept) {
    using Stored = std::remove_pointer_t<decltype(std::declval<Sequence&>().get_buffer())>;
    using Element = std::remove_cvref_t<decltype(std::declval<Sequence&>()[0])>;
    JsonWeight weight{.written = 2};
    JsonElements elements(json);
    size_t count = 0;
    for (std::optional<JsonValue> element; count < kept && (element = elements.next()) && fitsType<Element>(*element);
         ++count)
        weight += weighJson<Element>(*element, {&place, nullptr, count});
    // The room doubles as the sequence grows, and the old room and the new meet while the records move.
    weight.built += count * sizeof(Stored) * 3 / 2;
    weight.mirrored += count * mirroredBytes<Element>();
    weight.written += count * (InterfaceRecord<Element> ? 1 + kRefusalBytes : 1);
    return weight;
}

template <class Value>
JsonWeight weighJson(JsonValue json, const JsonPlace& place, [[maybe_unused]] size_t kept) {
    if (!fitsType<Value>(json)) return {};
    if constexpr (InterfaceRecord<Value>) {
        return weighRecord<Value>(json, place);
    } else if constexpr (std::same_as<Value, SecretKey>) {
        const size_t bytes = json.bytes() / 2;
        return {.built = heapBlock(bytes), .mirrored = bytes, .written = json.bytes()};
    } else if constexpr (InterfaceSequence<Value>) {
        return weighElements<Value>(json, place, kept);
    } else if constexpr (std::is_arithmetic_v<Value>) {
        return {.written = json.bytes()};
    } else {
        // A text decodes to no more bytes than it has between its quotes; a short one the service keeps in place.
        constexpr size_t kShortText = 15;
        const size_t bytes = json.bytes() > 2 ? json.bytes() - 2 : 0;
        return {.built = heapBlock(bytes + 1),
                .mirrored = bytes > kShortText ? heapBlock(bytes + 1) : 0,
                .written = json.bytes()};
    }
}

/// Takes over what `from` holds, without copying its texts and sequences.
template <class Value>
void moveValue(Value& to, Value& from) {
    if constexpr (InterfaceRecord<Value>) {
        Fields<Value>::visit([](const char*, auto& into, auto& out) { moveValue(into, out); }, to, from);
    } else if constexpr (InterfaceSequence<Value>) {
        const CORBA::ULong maximum = from.maximum(), length = from.length();
        to.replace(maximum, length, from.get_buffer(true), true);
    } else if constexpr (std::is_arithmetic_v<Value>) {
        to = from;
    } else {
        to = from._retn();
    }
}

/// Makes room for `room` elements. Records move to the new room; texts and numbers the sequence moves itself.
template <class Sequence>
void makeRoom(Sequence& sequence, CORBA::ULong room) {
    using Element = std::remove_reference_t<decltype(sequence[0])>;
    const CORBA::ULong length = sequence.length();
    if constexpr (InterfaceRecord<Element>) {
        Element* buffer = Sequence::allocbuf(room);
        for (CORBA::ULong i = 0; i < length; ++i) moveValue(buffer[i], sequence[i]);
        sequence.replace(room, length, buffer, true);
    } else {
        sequence.length(room);
        sequence.length(length);
    }
}

/// The first sequence's room for this many elements; it then doubles.
inline constexpr CORBA::ULong kFirstRoom = 16;

/// Reads the elements one after the other, each checked before the sequence grows for the next.
template <class Sequence>
void readElements(JsonValue json, const JsonPlace& place, Sequence& sequence, size_t kept) {
    if (!json.isArray()) place.refuse("expected an array");
    sequence.length(0);
    JsonElements elements(json);
    const size_t total = std::min(elements.remaining(), kept);
    using Element = std::remove_cvref_t<decltype(sequence[0])>;
    std::optional<std::conditional_t<std::same_as<Element, _CORBA_String_element>, CORBA::String_member, Element>>
        dropped;
    CORBA::ULong count = 0;
    for (std::optional<JsonValue> element; (element = elements.next()); ++count) {
        if (count >= total) {
            readJson(*element, {&place, nullptr, count}, dropped ? *dropped : dropped.emplace());
            continue;
        }
        if (count == sequence.maximum()) {
            makeRoom(sequence, static_cast<CORBA::ULong>(std::min<size_t>(total, std::max(kFirstRoom, 2 * count))));
        }
        sequence.length(count + 1);
        auto&& into = sequence[count];
        readJson(*element, {&place, nullptr, count}, into);
    }
}

template <class Value>
void readJson(JsonValue json, const JsonPlace& place, Value& value, [[maybe_unused]] size_t kept) {
    if constexpr (InterfaceRecord<Value>) {
        readRecord(json, place, value);
    } else if constexpr (std::same_as<Value, SecretKey>) {
        const auto bytes = fromHex(textOf(json, place));
        if (!bytes) place.refuse("expected hex digits");
        value.length(static_cast<CORBA::ULong>(bytes->size()));
        std::copy(bytes->begin(), bytes->end(), value.get_buffer());
    } else if constexpr (InterfaceSequence<Value>) {
        readElements(json, place, value, kept);
    } else if constexpr (std::is_arithmetic_v<Value>) {
        value = numberOf<Value>(json, place);
    } else if constexpr (std::same_as<Value, std::string>) {
        value = textOf(json, place);
    } else if (const std::string_view text = textOf(json, place); !text.empty()) {
        value = text.data();
    } else if (const char* held = value; !held || *held) {
        value = static_cast<const char*>("");  // an empty one that is there already stays, taking no room
    }
}

template <class Value>
void writeJson(std::string& out, const Value& value) {
    if constexpr (InterfaceRecord<Value>) {
        char separator = '{';
        Fields<Value>::visit(
            [&](std::string_view name, const auto& field) {
                out.append(1, std::exchange(separator, ',')).append(1, '"').append(name).append("\":");
                writeJson(out, field);
            },
            value);
        out += '}';
    } else if constexpr (std::same_as<Value, SecretKey>) {
        writeJsonText(out, toHex({reinterpret_cast<const char*>(value.get_buffer()), value.length()}));
    } else if constexpr (InterfaceSequence<Value>) {
        out += '[';
        for (CORBA::ULong i = 0; i < value.length(); ++i) {
            if (i > 0) out += ',';
            writeJson(out, value[i]);
        }
        out += ']';
    } else if constexpr (std::same_as<Value, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_arithmetic_v<Value>) {
        char digits[32];
        out.append(digits, std::to_chars(digits, std::end(digits), std::isfinite(value) ? value : 0).ptr);
    } else if constexpr (std::same_as<Value, std::string>) {
        writeJsonText(out, value);
    } else {
        const char* text = value;
        writeJsonText(out, text ? text : "");
    }
}

/// Sequences of like elements count as equivalent types, so the payload is told by its name.
template <class Value>
bool writeIfHeld(std::string& out, const CORBA::Any& payload, CORBA::TypeCode_ptr type) {
    const CORBA::TypeCode_var held = payload.type();
    const Value* value = nullptr;
    if (!held->equal(type) || !(payload >>= value)) return false;
    writeJson(out, *value);
    return true;
}

}  // namespace Oxelkiv
