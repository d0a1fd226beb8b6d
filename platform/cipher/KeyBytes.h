#pragma once

#include <cstddef>
#include <string_view>

namespace Oxelkiv {

/// The bytes of a key, on pages of their own that a core dump leaves out, overwritten before the pages go back. Holds
/// nothing else, so that no copy of a key is left in the heap. Not thread-safe; a key that is read by several threads
/// is filled before it is shared.
class KeyBytes {
public:
    /// Room for `size` bytes, all zero. Throws `std::system_error` when the pages cannot be had.
    explicit KeyBytes(size_t size);
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;
    ~KeyBytes();

    unsigned char* data() { return m_bytes; }
    size_t size() const { return m_size; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_bytes), m_size}; }

private:
    size_t m_size;
    size_t m_mapped;
    unsigned char* m_bytes;
};

}  // namespace Oxelkiv
