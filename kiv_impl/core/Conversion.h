#pragma once

// Conversions between the interface's records and sequences and the service's own. They all follow from the field
// lists that are generated from the IDL.

#include "idl/Fields.hh"
#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// Converts DN lists.
class DTCUtils {
public:
    /// Appends.
    static void DNSeq2DNVec(const DNSeq& from, DNVec& to);
    /// Replaces.
    static void DNVec2DNSeq(const DNVec& from, DNSeq& to);
};

/// Presets a new interface record for a client, which fills the rest.
class InitKIVType {
public:
    static void Init(NE& ne);
    static void Init(Link& link);
    static void Init(Subnet& subnet);
};

/// Maps the values that an enumeration does not have onto the ones that stand in for them.
template <class Record>
void normaliseEnumerations(Record& record) {
    if constexpr (requires { record.sync; }) record.sync = record.sync == 1 || record.sync == 2 ? record.sync : 0;
    if constexpr (requires { record.eCmdType; }) {
        record.eCmdType = record.eCmdType == 1 || record.eCmdType == 2 ? record.eCmdType : 0;
    }
    if constexpr (requires { record.dnType; }) record.dnType = record.dnType == 0 ? 0 : 1;
}

/// Assigns an interface value of any kind. A null text leaves its target as it is, and the DN lists of a record are
/// appended to.
template <class From, class To>
void fromInterface(const From& from, To& to) {
    if constexpr (InterfaceRecord<From>) {
        const auto assignField = []<class Field>(const char*, const Field& source, auto& target) {
            if constexpr (std::same_as<Field, DNSeq>) {
                DTCUtils::DNSeq2DNVec(source, target);
            } else {
                fromInterface(source, target);
            }
        };
        Fields<From>::visit(assignField, from, to);
        normaliseEnumerations(to);
    } else if constexpr (InterfaceSequence<From>) {
        to.resize(from.length());
        CORBA::ULong index = 0;
        for (auto& element : to) fromInterface(from[index++], element);
    } else if constexpr (std::same_as<To, std::string>) {
        if (const char* text = from) to = text;
    } else {
        to = from;
    }
}

/// Replaces an interface value of any kind. `to` may be the proxy that a sequence of texts gives for an element.
template <class From, class To>
void toInterface(const From& from, To&& to) {
    using Target = std::remove_cvref_t<To>;
    if constexpr (InterfaceRecord<Target>) {
        Fields<Target>::visit([](const char*, const auto& source, auto& target) { toInterface(source, target); }, from,
                              to);
        normaliseEnumerations(to);
    } else if constexpr (InterfaceSequence<Target>) {
        to.length(static_cast<CORBA::ULong>(from.size()));
        CORBA::ULong index = 0;
        for (const auto& element : from) toInterface(element, to[index++]);
    } else if constexpr (std::same_as<From, std::string>) {
        const char* held = to;
        if (!held || from != held) to = from.c_str();  // most texts are empty on both sides, and need no allocation
    } else {
        to = from;
    }
}

/// Leaves one element per element of the sequence.
template <InterfaceSequence Sequence, class Element>
void convertSeqToVector(const Sequence& from, std::vector<Element>& to) {
    fromInterface(from, to);
}

template <class Element, InterfaceSequence Sequence>
void convertVectorToSeq(const std::vector<Element>& from, Sequence& to) {
    toInterface(from, to);
}

template <class Record>
Record toRecord(const typename Record::Mirrored& from) {
    Record to;
    fromInterface(from, to);
    return to;
}

template <class Record>
typename Record::Mirrored toIDL(const Record& from) {
    typename Record::Mirrored to{};
    toInterface(from, to);
    return to;
}

template <class Element, InterfaceSequence Sequence>
std::vector<Element> toVector(const Sequence& from) {
    std::vector<Element> to;
    fromInterface(from, to);
    return to;
}

/// From a vector, a list or a set.
template <InterfaceSequence Sequence, class Container>
Sequence toSequence(const Container& from) {
    Sequence to;
    toInterface(from, to);
    return to;
}

}  // namespace Oxelkiv
