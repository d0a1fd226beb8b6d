#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/cipher/SecretText.h"

namespace Oxelkiv {

/// Secrets on their way between a client and the service. Safe to use from any thread.
class OxelRSACipher {
public:
    /// Decrypts what a client encrypted for public.pem with RSA-OAEP and SHA-256. Returns 0, or -1 with `plain` empty.
    static int decryptWithRSAPrivateKey(std::span<const unsigned char> encrypted, SecretText& plain);

    /// The client form of a secret: the AES transport form (see OxelAESCipher_i) under the client's key. An empty
    /// secret, or a key that is not OxelAESCipher_i::kKeySize long, gives "".
    static std::string encryptAES(std::string_view plain, std::string_view key);
};

}  // namespace Oxelkiv
