/*
 * Encrypts and decrypts short secrets through OpenSSL's EVP interface. Both modes share one path:
 * seal lays out the nonce (GCM only), ciphertext and tag in one buffer and turns it into hex, and
 * unseal decodes the hex and cuts it at the same offsets. Each operation gets a context of its
 * own, so calls share nothing but the two fetched ciphers. Failures of OpenSSL itself throw
 * through require, whereas a text that does not decrypt is an ordinary false.
 */
#include "platform/cipher/OpenSsl.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "platform/cipher/OxelAESCipher.h"

namespace Oxelkiv::openssl {

namespace {

constexpr int kTagSize = OxelAESCipher::kTagSize;

using Context = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

const EVP_CIPHER* cipherOf(Mode mode) {
    // Fetched once: the look-up costs more than encrypting a secret.
    static const EVP_CIPHER* const siv = EVP_CIPHER_fetch(nullptr, "AES-256-SIV", nullptr);
    static const EVP_CIPHER* const gcm = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    // The static pointers stay as the first call left them, so after a failed fetch every later
    // call throws here too.
    require(siv != nullptr && gcm != nullptr, "load AES");
    return mode == Mode::Siv ? siv : gcm;
}

size_t nonceSize(Mode mode) {
    return mode == Mode::Gcm ? 12 : 0;
}

// EVP_CipherInit_ex2 takes no key length and would read past the end of a shorter key, so callers
// check this before start.
bool keyFits(Mode mode, std::string_view key) {
    return key.size() == static_cast<size_t>(EVP_CIPHER_get_key_length(cipherOf(mode)));
}

// The nonce pointer is dropped for Siv, because unseal passes the start of its buffer in either
// mode and there those bytes are already ciphertext.
Context start(Mode mode, std::string_view key, const unsigned char* nonce, bool encrypt) {
    Context context(EVP_CIPHER_CTX_new());
    require(context && EVP_CipherInit_ex2(context.get(), cipherOf(mode), bytesOf(key),
                                          nonceSize(mode) != 0 ? nonce : nullptr, encrypt ? 1 : 0, nullptr) == 1,
            "set up AES");
    return context;
}

// Decryption checks the tag within these two calls, so the output must not be used until both have
// succeeded.
bool transform(const Context& context, const unsigned char* input, size_t size, unsigned char* output) {
    int written = 0;
    return EVP_CipherUpdate(context.get(), output, &written, input, static_cast<int>(size)) == 1 &&
           EVP_CipherFinal_ex(context.get(), output + written, &written) == 1;
}

}  // namespace

void require(bool succeeded, const char* action) {
    if (!succeeded) {
        const char* reason = ERR_reason_error_string(ERR_get_error());
        // Errors left in the thread's queue would be reported as the reason of a later, unrelated
        // failure.
        ERR_clear_error();
        throw std::runtime_error(formatText("cannot %s: %s", action, reason != nullptr ? reason : "unknown error"));
    }
}

void fillRandom(unsigned char* bytes, size_t size) {
    require(RAND_bytes(bytes, static_cast<int>(size)) == 1, "draw random bytes");
}

std::string seal(Mode mode, std::string_view key, std::string_view plain) {
    if (plain.empty() || !keyFits(mode, key)) {
        return {};
    }
    // For a text of 5 bytes, Gcm takes 12 + 5 + 16 = 33 bytes, or 66 hex digits, and Siv 5 + 16 =
    // 21 bytes, or 42 digits.
    std::string sealed(nonceSize(mode) + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned char* body = nonce + nonceSize(mode);
    // Gcm must never repeat a nonce under the same key, so each call draws a new one. Siv has
    // none, which makes equal texts give equal results.
    if (body != nonce) {
        fillRandom(nonce, nonceSize(mode));
    }
    const Context context = start(mode, key, nonce, true);
    // The tag exists only once the whole text has been encrypted, so it is fetched last.
    require(transform(context, bytesOf(plain), plain.size(), body) &&
                EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, body + plain.size()) == 1,
            "encrypt");
    return toHex(sealed);
}

bool unseal(Mode mode, std::string_view key, std::string_view hex, SecretText& plain) {
    plain.reset();
    std::vector<unsigned char> sealed;
    // At least one byte of ciphertext must remain, so the shortest valid input is 17 bytes for Siv
    // and 29 for Gcm. The check also keeps the subtraction below from wrapping around.
    if (!keyFits(mode, key) || OxelAESCipher::convertString2Vct(hex, sealed) != OxelAESCipher::kConverted ||
        sealed.size() <= nonceSize(mode) + kTagSize) {
        return false;
    }
    const size_t size = sealed.size() - nonceSize(mode) - kTagSize;
    unsigned char* body = sealed.data() + nonceSize(mode);
    const Context context = start(mode, key, sealed.data(), false);
    // The expected tag has to be set before the data is processed.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, body + size) == 1 &&
        transform(context, body, size, plain.reset(size))) {
        return true;
    }
    // A wrong key or damaged text is an expected outcome, so its errors leave the queue, and the
    // unverified bytes already written to the result are wiped.
    ERR_clear_error();
    plain.reset();
    return false;
}

}  // namespace Oxelkiv::openssl
