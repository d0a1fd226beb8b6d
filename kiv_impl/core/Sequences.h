#pragma once

#include <algorithm>
#include <span>

// What the interface's sequences of records lack of a standard container.

namespace Oxelkiv {

/// A view for range-for and the algorithms; good until the sequence changes its length.
template <class Sequence>
auto elementsOf(const Sequence& sequence) {
    return std::span(sequence.get_buffer(), sequence.length());
}

/// The room that a sequence is given when its first element comes.
inline constexpr unsigned kFirstRoom = 16;

/// `element` must not be one of the sequence's own. The room doubles when it is full, so that a batch is built in
/// time linear in its length: a sequence of strings would otherwise move all that it holds for every element.
template <class Sequence, class Element>
void append(Sequence& sequence, const Element& element) {
    const auto position = sequence.length();
    if (position == sequence.maximum()) sequence.length(std::max<decltype(position)>(2 * position, kFirstRoom));
    sequence.length(position + 1);
    sequence[position] = element;
}

}  // namespace Oxelkiv
