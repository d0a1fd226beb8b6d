#pragma once

// The definitions behind Json.h. One generated source file instantiates them for every type of the interface.

#include <charconv>
#include <cmath>
#include <limits>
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
    for (size_t at = 0; at < json.size(); ++at) {
        const auto [key, value] = json.member(at);
        const JsonPlace here{&place, key.data()};
        bool known = false;
        Fields<Record>::visit(
            [&](std::string_view name, auto& field) {
                if (name != key) return;
                known = true;
                readJson(value, here, field);
            },
            record);
        if (!known) here.refuse("unknown field");
    }
}

template <class Value>
void readJson(JsonValue json, const JsonPlace& place, Value& value) {
    if constexpr (InterfaceRecord<Value>) {
        readRecord(json, place, value);
    } else if constexpr (std::same_as<Value, SecretKey>) {
        const auto bytes = fromHex(textOf(json, place));
        if (!bytes) place.refuse("expected hex digits");
        value.length(static_cast<CORBA::ULong>(bytes->size()));
        std::copy(bytes->begin(), bytes->end(), value.get_buffer());
    } else if constexpr (InterfaceSequence<Value>) {
        if (!json.isArray()) place.refuse("expected an array");
        value.length(static_cast<CORBA::ULong>(json.size()));
        for (CORBA::ULong i = 0; i < value.length(); ++i) {
            auto&& element = value[i];
            readJson(json[i], {&place, nullptr, i}, element);
        }
    } else if constexpr (std::is_arithmetic_v<Value>) {
        value = numberOf<Value>(json, place);
    } else {
        value = textOf(json, place).data();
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
