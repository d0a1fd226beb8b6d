#include <algorithm>
#include <array>
#include <cstring>

#include "idl/Security.hh"
#include "idl/Topology.hh"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/api/KIVUtility.h"
#include "platform/cipher/OxelAESCipher.h"
#include "platform/cipher/OxelRSACipher.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

namespace {

constexpr std::array<std::string_view, 4> kSecretAttrs = {"szAuthPwd", "szPrivPwd", "szGetCommunity", "szSetCommunity"};

/// The four secrets of an SnmpPara or an SnmpPara_C.
auto secretsOf(auto& para) {
    return std::array{&para.szAuthPwd, &para.szPrivPwd, &para.szGetCommunity, &para.szSetCommunity};
}

void convertSecrets(SnmpPara& para, std::string (*convert)(std::string_view)) {
    for (CORBA::String_member* secret : secretsOf(para)) {
        if (secret->in() != nullptr) {
            *secret = convert(secret->in()).c_str();
        }
    }
}

int encryptForClient(auto& records, const SecretKey& key) {
    if (key.length() == 0) {
        KIV_ERROR("KIVUtils::EncryptSNMPInfo>> Dynamic key's length is 0!");
        return rc::kFailed;
    }
    SecretText dynamicKey;
    const int result = OxelRSACipher::decryptWithRSAPrivateKey({key.get_buffer(), key.length()}, dynamicKey);
    if (result != 0) {
        KIV_ERROR("KIVUtils::EncryptSNMPInfo>> decrypt dynamic Key is failed(%d)!", result);
        return rc::kFailed;
    }
    if (dynamicKey.text().size() != OxelAESCipher_i::kKeySize) {
        KIV_ERROR("KIVUtils::EncryptSNMPInfo>> Dynamic key's length is not %d!", OxelAESCipher_i::kKeySize);
        return rc::kFailed;
    }
    for (auto& record : records) {
        KIVUtils::encryptOneSNMPInfo(record.snmpPara, dynamicKey.text());
    }
    return rc::kOk;
}

}  // namespace

bool KIVUtils::isSecretAttr(std::string_view name) {
    return std::ranges::any_of(kSecretAttrs,
                               [name](std::string_view secret) { return equalsIgnoreCase(name, secret); });
}

void KIVUtils::ResetCorbaString(CORBA::String_member& text) {
    // All empty strings share one read-only buffer, of which this touches no byte.
    if (char* characters = text.inout()) {
        explicit_bzero(characters, std::strlen(characters));
    }
}

void KIVUtils::SetSafeSNMPPara(SnmpPara& para) {
    for (CORBA::String_member* secret : secretsOf(para)) {
        ResetCorbaString(*secret);
    }
}

void KIVUtils::SetSafeSNMPPara(ModifyAttrSeq& attrs) {
    for (CORBA::ULong i = 0; i < attrs.length(); ++i) {
        if (attrs[i].name.in() != nullptr && isSecretAttr(attrs[i].name.in())) {
            ResetCorbaString(attrs[i].value);
        }
    }
}

void KIVUtils::CvtStaticToDyncPwd(SnmpPara& para) {
    convertSecrets(para, KIVUtility::CvtStaticToDyncPwd);
}

void KIVUtils::CvtDyncToStaticPwd(SnmpPara& para) {
    convertSecrets(para, KIVUtility::CvtDyncToStaticPwd);
}

int KIVUtils::KIVDecrypt(std::string& value) {
    if (value.empty()) {
        return rc::kOk;
    }
    std::vector<unsigned char> encrypted;
    if (const int result = ConvertHexStringtoChar(value, encrypted); result != rc::kOk) {
        return result;
    }
    SecretText plain;
    if (const int result = OxelRSACipher::decryptWithRSAPrivateKey(encrypted, plain); result != 0) {
        KIV_ERROR("KIVUtils::KIVDecrypt>> decrypt [ xxxx ] is failed(%d)!", result);
        return rc::kFailed;
    }
    value = OxelAESCipher::encrypt(plain.text());
    return rc::kOk;
}

int KIVUtils::KIVDecryptAES(std::string& value, std::string_view key) {
    if (value.empty()) {
        return rc::kOk;
    }
    SecretText plain;
    if (const int result = OxelAESCipher_i::decryptWithKey_128(key, value, plain); result != 0) {
        KIV_ERROR("KIVUtils::KIVDecryptAES>> decrypt [ xxxx ] is failed(%d)!", result);
        return rc::kFailed;
    }
    value = OxelAESCipher::encrypt(plain.text());
    return rc::kOk;
}

int KIVUtils::DecryptSNMPInfo(SnmpPara_C& para) {
    for (std::string* secret : secretsOf(para)) {
        if (const int result = KIVDecrypt(*secret); result != rc::kOk) {
            return result;
        }
    }
    return rc::kOk;
}

bool KIVUtils::isInternalForm(std::string_view secret) {
    return secret.empty() || !SecretText(OxelAESCipher::decrypt(secret)).text().empty();
}

bool KIVUtils::hasInternalSecrets(const SnmpPara_C& para) {
    return std::ranges::all_of(secretsOf(para), [](const std::string* secret) { return isInternalForm(*secret); });
}

int KIVUtils::EncryptSNMPInfo(std::vector<DevSnmpParaDS_C>& records, const SecretKey& key) {
    return encryptForClient(records, key);
}

int KIVUtils::EncryptSNMPInfo(std::vector<DefaultSnmpPara_C>& records, const SecretKey& key) {
    return encryptForClient(records, key);
}

void KIVUtils::encryptOneSNMPInfo(SnmpPara_C& para, std::string_view dynamicKey) {
    for (std::string* secret : secretsOf(para)) {
        encryptAES(*secret, dynamicKey);
    }
}

void KIVUtils::encryptAES(std::string& value, std::string_view dynamicKey) {
    const SecretText plain(OxelAESCipher::decrypt(value));
    value = OxelRSACipher::encryptAES(plain.text(), dynamicKey);
}

int KIVUtils::ConvertHexStringtoChar(std::string_view hex, std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> converted;
    if (const int result = OxelAESCipher::convertString2Vct(hex, converted); result != OxelAESCipher::kConverted) {
        KIV_ERROR("KIVUtils::KIVDecrypt>> convertString2Vct is failed(%d)!", result);
        return rc::kFailed;
    }
    bytes.insert(bytes.end(), converted.begin(), converted.end());
    return rc::kOk;
}

void KIVUtils::ConvertChartoHexString(const char* bytes, int length, std::string& hex) {
    hex = OxelAESCipher::convertVct2String({bytes, bytes + std::max(length, 0)});
}

}  // namespace Oxelkiv
