#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/util/Text.h"

namespace Oxelkiv {

/// The stateless helpers of the service API library. Safe to use from any thread.
class KIVUtility {
public:
    /// The service type of security management, for getProcID and getModuleID.
    static constexpr int kSecurityService = 2;

    /// Never null.
    static KIVUtility* Instance();

    static std::string getVersion();

    /// The text as it goes between single quotes in SQL.
    static std::string FiltSql(std::string_view text);

    /// Folds ASCII letters only.
    static std::string strToLower(std::string_view text) { return lowerCase(text); }

    /// The label rule: labels compare byte for byte.
    static bool getLabelCaseSensitive() { return true; }
    static bool CompareLabel(std::string_view first, std::string_view second) { return first == second; }
    static bool CheckLabelCaseSensitive(const std::string& label, const std::set<std::string>& labels) {
        return labels.contains(label);
    }

    /// A secret's stored form, and back. Empty stays empty; a damaged stored form gives "".
    static std::string CvtStaticToDyncPwd(std::string_view secret);
    static std::string CvtDyncToStaticPwd(std::string_view storedForm);

    /// The stored form of an SNMPv3 context name, context ID or engine ID is the text itself: these are no secrets, and
    /// must read back the same after a change of SNMP version.
    static std::string EncodeString(std::string_view text) { return std::string(text); }
    static std::string DecodeString(std::string_view text) { return std::string(text); }

    /// A text that is not hex gives "".
    static std::string ConvertHexStringToString(std::string_view hex) { return fromHex(hex).value_or(std::string()); }
    static std::string ConvertStringToHexString(std::string_view bytes) { return toHex(bytes); }

    /// Overwrites and empties each text.
    static void ResetString(auto&... texts) { (wipe(texts), ...); }

    /// The directories of the platform's and of the service's language files.
    static std::filesystem::path GetLangPath();
    static std::filesystem::path GetLocalLangPath();

    /// Where a platform service is found on the message bus: all live in this process, each under its service type.
    static int getProcID(int /*serviceType*/) { return 0; }
    static int getModuleID(int serviceType) { return serviceType; }
};

}  // namespace Oxelkiv
