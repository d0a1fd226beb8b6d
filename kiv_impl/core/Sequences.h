#pragma once

#include <span>

// What the interface's sequences of records lack of a standard container.

namespace Oxelkiv {

/// A view for range-for and the algorithms; good until the sequence changes its length.
template <class Sequence>
auto elementsOf(const Sequence& sequence) {
    return std::span(sequence.get_buffer(), sequence.length());
}

/// `element` must not be one of the sequence's own.
template <class Sequence, class Element>
void append(Sequence& sequence, const Element& element) {
    const auto position = sequence.length();
    sequence.length(position + 1);
    sequence[position] = element;
}

}  // namespace Oxelkiv
