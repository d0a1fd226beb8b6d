/*
 * Opens secrets that clients encrypted for the service's RSA key, and seals secrets for clients
 * with AES-GCM under their own key.
 */
#include "platform/cipher/OxelRSACipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "platform/cipher/KeyStore.h"
#include "platform/cipher/OpenSsl.h"

namespace Oxelkiv {

int OxelRSACipher::decryptWithRSAPrivateKey(std::span<const unsigned char> encrypted, SecretText& plain) {
    plain.reset();
    // Holding the set keeps the RSA key alive through the decryption, even if a load replaces it
    // meanwhile.
    const auto keys = KeyStore::keys();
    const openssl::Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(keys->rsa.get(), nullptr));
    openssl::require(context && EVP_PKEY_decrypt_init(context.get()) == 1 &&
                         EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
                         EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) == 1,
                     "set up RSA");

    SecretText buffer;
    // OpenSSL wants room for a full modulus, 256 bytes for a 2048-bit key, and then sets the size
    // to the true length of the secret. Hence the separate buffer, which is wiped on return.
    auto size = static_cast<size_t>(EVP_PKEY_get_size(keys->rsa.get()));
    unsigned char* bytes = buffer.reset(size);
    if (encrypted.empty() || EVP_PKEY_decrypt(context.get(), bytes, &size, encrypted.data(), encrypted.size()) != 1) {
        ERR_clear_error();
        return -1;
    }
    std::copy_n(bytes, size, plain.reset(size));
    return 0;
}

std::string OxelRSACipher::encryptAES(std::string_view plain, std::string_view key) {
    return openssl::seal(openssl::Mode::Gcm, key, plain);
}

}  // namespace Oxelkiv
