#pragma once

// What the sources of the cipher layer share. Not for use outside platform/cipher/.

#include <memory>
#include <string>
#include <string_view>

#include "platform/cipher/SecretText.h"

namespace Oxelkiv::openssl {

template <auto Free>
struct Deleter {
    void operator()(auto* object) const { Free(object); }
};

template <class Object, auto Free>
using Owned = std::unique_ptr<Object, Deleter<Free>>;

inline const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

/// Throws std::runtime_error with OpenSSL's reason unless `succeeded`.
void require(bool succeeded, const char* action);

void fillRandom(unsigned char* bytes, size_t size);

enum class Mode {
    Siv,  ///< AES-256-SIV, deterministic: ciphertext, tag
    Gcm,  ///< AES-128-GCM: random nonce, ciphertext, tag
};

constexpr size_t kSivKeySize = 64;

/// Encrypts and authenticates to hex. An empty text, or a key of the wrong size, gives "".
std::string seal(Mode mode, std::string_view key, std::string_view plain);

/// Undoes seal. False, with `plain` empty, when the text is damaged or the key is wrong.
bool unseal(Mode mode, std::string_view key, std::string_view hex, SecretText& plain);

}  // namespace Oxelkiv::openssl
