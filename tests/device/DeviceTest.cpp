#include "tests/device/DeviceTest.h"

#include "platform/cipher/OxelAESCipher.h"

namespace Oxelkiv::test {
namespace {

SnmpPara_C convertSecrets(SnmpPara_C para, const auto& convert) {
    for (std::string* secret : {&para.szGetCommunity, &para.szSetCommunity, &para.szAuthPwd, &para.szPrivPwd}) {
        if (!secret->empty()) *secret = convert(*secret);
    }
    return para;
}

}  // namespace

SnmpPara_C sealed(const TempRoot& root, SnmpPara_C para) {
    return convertSecrets(std::move(para), [&](const std::string& plain) { return root.encryptForService(plain); });
}

SnmpPara_C unlocked(SnmpPara_C para) {
    return convertSecrets(std::move(para), [](const std::string& encrypted) {
        SecretText plain;
        EXPECT_EQ(OxelAESCipher_i::decryptWithKey_128(kClientKey, encrypted, plain), 0);
        return plain.text();
    });
}

SecretKey DeviceTest::clientKey() const {
    const std::string bytes = fromHex(m_root.encryptForService(kClientKey)).value();
    return toSequence<SecretKey>(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

}  // namespace Oxelkiv::test
