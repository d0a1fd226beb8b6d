#pragma once

#include <optional>
#include <span>
#include <vector>

#include "kiv_impl/core/Records.h"

/// The stored form of the period settings: little-endian CDR without a byte-order octet. A record is its fields in
/// the order of the IDL; a number has 32 bits and starts at a multiple of 4, after zero bytes; a text is its length
/// including a final NUL, then its bytes and the NUL; a list is its count, then its elements.

namespace Oxelkiv {

std::vector<unsigned char> encodeAutoDiscovInfo(const AutoDiscovInfo_C& settings);

/// Nothing unless the bytes are exactly one whole record. Never reads past their end.
std::optional<AutoDiscovInfo_C> decodeAutoDiscovInfo(std::span<const unsigned char> bytes);

}  // namespace Oxelkiv
