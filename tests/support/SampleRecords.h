/*
 * Fills a record by recursion, passing one counter by reference through its mirrored fields and
 * list elements, so that each leaf takes the next number.
 */
#pragma once

#include "kiv_impl/core/Conversion.h"

namespace Oxelkiv::test {

template <class Value>
void fillDistinctly(Value& value, int& counter) {
    if constexpr (requires { typename Value::Mirrored; }) {
        Fields<typename Value::Mirrored>::visit([&](const char*, auto& field) { fillDistinctly(field, counter); },
                                                value);
        normaliseEnumerations(value);
    } else if constexpr (std::same_as<Value, std::string>) {
        value = "text \"" + std::to_string(++counter) + "\" \\ é\n";
    } else if constexpr (std::is_arithmetic_v<Value>) {
        value = static_cast<Value>(++counter);
    } else {
        value.resize(2);
        for (auto& element : value) fillDistinctly(element, counter);
    }
}

/// A record in which no two fields are alike and every list has two elements.
template <class Record>
Record sample() {
    Record record;
    int counter = 0;
    fillDistinctly(record, counter);
    return record;
}

}  // namespace Oxelkiv::test
