#include "platform/snmp/SnmpTarget.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/snmp/NetSnmp.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

struct AuthProtocol {
    int32_t number;
    int libraryType;
    const EVP_MD* (*digest)();
};

struct PrivProtocol {
    int32_t number;
    int libraryType;
};

constexpr std::array<AuthProtocol, 6> kAuthProtocols{{
    {2, NETSNMP_USMAUTH_HMACMD5, EVP_md5},
    {3, NETSNMP_USMAUTH_HMACSHA1, EVP_sha1},
    {4, NETSNMP_USMAUTH_HMAC128SHA224, EVP_sha224},
    {5, NETSNMP_USMAUTH_HMAC192SHA256, EVP_sha256},
    {6, NETSNMP_USMAUTH_HMAC256SHA384, EVP_sha384},
    {7, NETSNMP_USMAUTH_HMAC384SHA512, EVP_sha512},
}};

/// 22 to 24 extend a key that is shorter than the cipher's as 3DES does; a 128-bit key needs no extension.
constexpr std::array<PrivProtocol, 7> kPrivProtocols{{
    {2, USM_CREATE_USER_PRIV_DES},
    {4, USM_CREATE_USER_PRIV_AES},
    {20, USM_CREATE_USER_PRIV_AES192},
    {21, USM_CREATE_USER_PRIV_AES256},
    {22, USM_CREATE_USER_PRIV_AES},
    {23, USM_CREATE_USER_PRIV_AES192_CISCO},
    {24, USM_CREATE_USER_PRIV_AES256_CISCO},
}};

template <typename Table>
const typename Table::value_type* findProtocol(const Table& table, int32_t number) {
    const auto found = std::ranges::find(table, number, &Table::value_type::number);
    return found == table.end() ? nullptr : &*found;
}

std::vector<uint32_t> protocolOid(oid* (*lookUp)(int, size_t*), int libraryType) {
    size_t length = 0;
    const oid* ids = lookUp(libraryType, &length);
    return {ids, ids + length};
}

/// The password-to-key algorithm of RFC 3414, A.2: the digest of a megabyte of the repeated password. Every request
/// pays for it twice, and the library's own feeds the digest byte by byte. Empty when the password is too short.
std::string passwordToKey(std::string_view password, const EVP_MD* digest) {
    if (password.size() < USM_LENGTH_P_MIN) {
        return {};
    }
    constexpr size_t kRepeats = 256;
    std::string block;
    block.reserve(password.size() * kRepeats);
    for (size_t i = 0; i < kRepeats; ++i) {
        block += password;
    }

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), digest, nullptr) == 1;
    for (size_t done = 0; ok && done < USM_LENGTH_EXPANDED_PASSPHRASE; done += block.size()) {
        const size_t length = std::min<size_t>(block.size(), USM_LENGTH_EXPANDED_PASSPHRASE - done);
        ok = EVP_DigestUpdate(context.get(), block.data(), length) == 1;
    }
    wipe(block);

    std::string key(static_cast<size_t>(EVP_MD_get_size(digest)), '\0');
    if (!ok || EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(key.data()), nullptr) != 1) {
        key.clear();
    }
    return key;
}

}  // namespace

std::optional<SnmpUser> SnmpUser::create(std::string name, int32_t authProtocol, std::string_view authPassword,
                                         int32_t privProtocol, std::string_view privPassword) {
    const AuthProtocol* auth = findProtocol(kAuthProtocols, authProtocol);
    const PrivProtocol* priv = findProtocol(kPrivProtocols, privProtocol);
    if ((auth == nullptr && authProtocol != kNoProtocol) || (priv == nullptr && privProtocol != kNoProtocol)) {
        return std::nullopt;
    }

    SnmpUser user;
    user.m_name = std::move(name);
    if (auth == nullptr) {
        return user;
    }
    user.m_authentication = {protocolOid(sc_get_auth_oid, auth->libraryType),
                             passwordToKey(authPassword, auth->digest())};
    if (priv != nullptr) {
        user.m_privacy = {protocolOid(sc_get_priv_oid, priv->libraryType), passwordToKey(privPassword, auth->digest())};
    }
    if (user.m_authentication.key.empty() || (priv != nullptr && user.m_privacy.key.empty())) {
        return std::nullopt;
    }
    return user;
}

SnmpUser::~SnmpUser() {
    wipe(m_authentication.key);
    wipe(m_privacy.key);
}

}  // namespace Oxelkiv
