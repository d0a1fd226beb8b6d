/*
 * Converts secrets to and from their two SIV forms, and opens the GCM transport form. The four SIV
 * methods differ only in the key, which they pass as a pointer to a member of KeyStore::Keys to
 * one shared pair of helpers.
 */
#include "platform/cipher/OxelAESCipher.h"

#include "platform/cipher/KeyStore.h"
#include "platform/cipher/OpenSsl.h"

namespace Oxelkiv {

namespace {

using openssl::Mode;
using KeyChoice = KeyBytes KeyStore::Keys::*;

std::string sealWith(KeyChoice key, std::string_view plain) {
    // The empty case is settled before the key store is asked, so it works even before the first
    // load, when keys() throws. The temporary set lives until the end of the statement, so a load
    // meanwhile cannot free the key in use.
    return plain.empty() ? std::string() : openssl::seal(Mode::Siv, (*KeyStore::keys().*key).text(), plain);
}

std::string unsealWith(KeyChoice key, std::string_view sealed) {
    SecretText plain;
    if (!sealed.empty()) {
        // The result needs no check, because a failed unseal leaves the text empty.
        openssl::unseal(Mode::Siv, (*KeyStore::keys().*key).text(), sealed, plain);
    }
    return plain.text();
}

}  // namespace

std::string OxelAESCipher::encrypt(std::string_view plain) {
    return sealWith(&KeyStore::Keys::internalKey, plain);
}

std::string OxelAESCipher::decrypt(std::string_view internalForm) {
    return unsealWith(&KeyStore::Keys::internalKey, internalForm);
}

std::string OxelAESCipher::toStoredForm(std::string_view text) {
    return sealWith(&KeyStore::Keys::storedKey, text);
}

std::string OxelAESCipher::fromStoredForm(std::string_view storedForm) {
    return unsealWith(&KeyStore::Keys::storedKey, storedForm);
}

int OxelAESCipher::convertString2Vct(std::string_view hex, std::vector<unsigned char>& bytes) {
    const auto converted = fromHex(hex);
    if (!converted) {
        return 0;
    }
    // The output is assigned only after the whole text has converted, so a failure leaves it
    // untouched.
    bytes.assign(converted->begin(), converted->end());
    return kConverted;
}

std::string OxelAESCipher::convertVct2String(const std::vector<unsigned char>& bytes) {
    return toHex(std::string(bytes.begin(), bytes.end()));
}

int OxelAESCipher_i::decryptWithKey_128(std::string_view key, std::string_view encrypted, SecretText& plain) {
    return openssl::unseal(Mode::Gcm, key, encrypted, plain) ? 0 : -1;
}

}  // namespace Oxelkiv
