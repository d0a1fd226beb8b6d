#pragma once

#include <string>

#include "platform/util/Text.h"

namespace Oxelkiv {

/// A plain secret or key, overwritten when it is replaced or goes out of scope.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : m_text(text) { wipe(text); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe(m_text); }

    const std::string& text() const { return m_text; }

    /// Wipes the contents and makes room for `size` bytes, which the caller writes through the result.
    unsigned char* reset(size_t size = 0) {
        wipe(m_text);
        m_text.assign(size, '\0');
        return reinterpret_cast<unsigned char*>(m_text.data());
    }

private:
    std::string m_text;
};

}  // namespace Oxelkiv
