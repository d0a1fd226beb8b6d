#pragma once

#include <unistd.h>

#include <utility>

namespace Oxelkiv {

/// Owns an open file descriptor; a negative one stands for none.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    FileDescriptor& operator=(FileDescriptor other) noexcept {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~FileDescriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }

    int get() const { return m_descriptor; }
    /// Hands the descriptor to the caller, who closes it from now on.
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

}  // namespace Oxelkiv
