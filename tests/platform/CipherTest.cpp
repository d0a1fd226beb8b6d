#include <gmock/gmock.h>

#include "platform/cipher/KeyStore.h"
#include "platform/cipher/OxelAESCipher.h"
#include "platform/cipher/OxelRSACipher.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(Cipher, TheInternalAndStoredFormsAreDeterministicAndDistinct) {
    const TempRoot root;
    for (const std::string& secret : {std::string("p"), std::string("a\0b", 3), std::string(255, 'x')}) {
        const std::string internal = OxelAESCipher::encrypt(secret);
        const std::string stored = OxelAESCipher::toStoredForm(secret);
        EXPECT_EQ(internal, OxelAESCipher::encrypt(secret));
        EXPECT_NE(internal, stored);
        EXPECT_EQ(stored.size(), OxelAESCipher::encryptedLength(secret.size()));
        EXPECT_EQ(OxelAESCipher::decrypt(internal), secret);
        EXPECT_EQ(OxelAESCipher::fromStoredForm(stored), secret);
    }
    EXPECT_EQ(OxelAESCipher::encrypt(""), "");
}

TEST(Cipher, ADamagedTextDecryptsToNothing) {
    const TempRoot root;
    const std::string good = OxelAESCipher::encrypt("public");
    std::string flipped = good;
    flipped[0] = good[0] == '0' ? '1' : '0';
    for (const std::string& text : {flipped, good.substr(1), good.substr(2), good.substr(12), std::string("public"),
                                    OxelAESCipher::toStoredForm("public")}) {
        EXPECT_EQ(OxelAESCipher::decrypt(text), "") << text;
    }
}

TEST(Cipher, DecryptsTheLongestSecretFromTheOpensslProgram) {
    const TempRoot root;
    const std::string secret(255, 's');
    std::vector<unsigned char> bytes;
    ASSERT_EQ(OxelAESCipher::convertString2Vct(root.encryptForService(secret), bytes), 1);

    SecretText plain;
    EXPECT_EQ(OxelRSACipher::decryptWithRSAPrivateKey(bytes, plain), 0);
    EXPECT_EQ(plain.text(), secret);

    bytes[9] ^= 1;
    EXPECT_NE(OxelRSACipher::decryptWithRSAPrivateKey(bytes, plain), 0);
    EXPECT_EQ(plain.text(), "");

    // A private key in the older form of RSA's own, as earlier versions of the openssl program wrote it, serves too.
    ASSERT_EQ(std::system("cd \"$OXEL_ROOT\"/etc/keys && openssl rsa -traditional -in private.pem -out traditional.pem"
                          " 2>/dev/null && mv traditional.pem private.pem"),
              0);
    ASSERT_THAT(root.read("etc/keys/private.pem"), StartsWith("-----BEGIN RSA PRIVATE KEY-----"));
    KeyStore::load();
    ASSERT_EQ(OxelAESCipher::convertString2Vct(root.encryptForService(secret), bytes), 1);
    EXPECT_EQ(OxelRSACipher::decryptWithRSAPrivateKey(bytes, plain), 0);
    EXPECT_EQ(plain.text(), secret);
}

TEST(Cipher, TheAesTransportFormIsStandardGcmWithAFreshNonce) {
    const std::string zeros(16, '\0');
    SecretText plain;
    // Nonce, ciphertext and tag of the second test vector that is published with the mode.
    const std::string vector =
        std::string(24, '0') + "0388dace60b6a392f328c2b971b2fe78" + "ab6e47d42cec13bdf53a67b21257bddf";
    EXPECT_EQ(OxelAESCipher_i::decryptWithKey_128(zeros, vector, plain), 0);
    EXPECT_EQ(plain.text(), zeros);
    EXPECT_NE(OxelAESCipher_i::decryptWithKey_128("0123456789abcdef", vector, plain), 0);
    EXPECT_NE(OxelAESCipher_i::decryptWithKey_128("short", vector, plain), 0);

    EXPECT_NE(OxelRSACipher::encryptAES("secret", zeros), OxelRSACipher::encryptAES("secret", zeros));
}

TEST(KeyStore, MakesPrivateKeysOnceAndNamesADamagedOne) {
    const TempRoot root;
    const std::string underOldKeys = OxelAESCipher::encrypt("secret");
    const fs::path keys = root.path() / "fresh/keys";
    fs::create_directory(keys.parent_path());
    KeyStore::create(keys);
    const std::string storedKey = root.read("fresh/keys/stored.key");
    KeyStore::create(keys);
    EXPECT_EQ(root.read("fresh/keys/stored.key"), storedKey);
    for (const fs::directory_entry& file : fs::directory_iterator(keys)) {
        EXPECT_EQ(file.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
    KeyStore::load(keys);
    EXPECT_EQ(OxelAESCipher::decrypt(underOldKeys), "");

    for (const char* name : {"stored.key", "private.pem"}) {
        root.write(keys / name, "cut short");
        EXPECT_THAT([&] { KeyStore::load(keys); }, ThrowsMessage<std::runtime_error>(HasSubstr(name)));
    }
}

}  // namespace
}  // namespace Oxelkiv::test
