#include "platform/api/KIVUtility.h"

#include "platform/cipher/OxelAESCipher.h"
#include "platform/os/Root.h"

namespace Oxelkiv {

KIVUtility* KIVUtility::Instance() {
    static KIVUtility utility;
    return &utility;
}

std::string KIVUtility::getVersion() {
    return "KIV service API 1.0";
}

std::string KIVUtility::FiltSql(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        escaped.append(character == '\'' ? 2 : 1, character);
    }
    return escaped;
}

std::string KIVUtility::CvtStaticToDyncPwd(std::string_view secret) {
    return OxelAESCipher::toStoredForm(secret);
}

std::string KIVUtility::CvtDyncToStaticPwd(std::string_view storedForm) {
    return OxelAESCipher::fromStoredForm(storedForm);
}

std::filesystem::path KIVUtility::GetLangPath() {
    return oxelRoot() / "etc/lang";
}

std::filesystem::path KIVUtility::GetLocalLangPath() {
    return GetLangPath() / "kiv";
}

}  // namespace Oxelkiv
