#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cipher/SecretText.h"

namespace Oxelkiv {

/// The two deterministic forms of a secret (AES-SIV as hex, each under its own key of the KeyStore): the internal form,
/// in which the service holds it, and the stored form, in which the database does.
///
/// Empty stays empty, and a damaged text decrypts to "". Safe to use from any thread.
class OxelAESCipher {
public:
    static constexpr size_t kTagSize = 16;

    /// convertString2Vct reports success as 1.
    static constexpr int kConverted = 1;

    /// The length of either form of a non-empty text.
    static constexpr size_t encryptedLength(size_t length) { return 2 * (length + kTagSize); }

    static std::string encrypt(std::string_view plain);
    static std::string decrypt(std::string_view internalForm);

    static std::string toStoredForm(std::string_view text);
    static std::string fromStoredForm(std::string_view storedForm);

    /// Hex text to bytes: kConverted, or 0 with the bytes untouched.
    static int convertString2Vct(std::string_view hex, std::vector<unsigned char>& bytes);
    static std::string convertVct2String(const std::vector<unsigned char>& bytes);
};

/// The AES transport form: AES-128-GCM under a client's key, as hex of the 12-byte nonce, the ciphertext and the tag.
/// OxelRSACipher::encryptAES makes the same form.
class OxelAESCipher_i {
public:
    static constexpr size_t kKeySize = 16;

    /// Returns 0, or -1 with `plain` empty.
    static int decryptWithKey_128(std::string_view key, std::string_view encrypted, SecretText& plain);
};

}  // namespace Oxelkiv
