#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

class ExtendParamSeq;

inline constexpr size_t kMaxDNLength = 255;

/// Stateless helpers of the topology rules and of device access. The library exports the class, so its names, odd
/// spellings included, are the ones that its users link against.
class CKIVCommon {
public:
    CKIVCommon() = delete;

    // ---- Checks of an object against the caches and against the DNs or labels that its batch has already used
    //      (ObjectChecks.cpp). The caller holds g_dataMutex. The forms that take `refused` append (DN, code) on
    //      failure.

    /// A blank DN passes: the object will get a default one.
    static bool CheckDN(const std::string& dn, const std::string& parentDN, const std::set<std::string>& batchDNs,
                        std::vector<ResultDesc_C>& refused);

    /// Follows the label-uniqueness settings. `parentSubnet` is empty for NEs and links.
    static int CheckLabel(const std::string& label, const std::set<std::string>& batchLabels,
                          const std::string& parentSubnet = {});
    static bool CheckLabel(const std::string& label, const std::string& dn, const std::set<std::string>& batchLabels,
                           std::vector<ResultDesc_C>& refused, const std::string& parentSubnet = {});

    /// The labels of NE groups are always unique, among themselves.
    static int CheckNEGroupLabel(const std::string& label, const std::set<std::string>& batchLabels);
    static bool CheckNEGroupLabel(const std::string& label, const std::string& dn,
                                  const std::set<std::string>& batchLabels, std::vector<ResultDesc_C>& refused);

    // ---- Types (CKIVCommonTypes.cpp)

    /// Copies the type, with the feature "UserCreatable" giving way to "create-by-Client". Always true.
    static bool CheckTypeFeature(const TypeInfo_C& type, TypeInfo_C& completed);

    /// Likewise for an NE type that describes a device type: drops blank and repeated features, adds the defaults of
    /// the missing ones and appends them all to `completed`, ordered by name. Always true.
    static bool CheckDevTypeFeature(const TypeInfo_C& type, TypeInfo_C& completed);

    /// Appends the device type that each type's features describe; with `onlyWithoutDevType`, only those that name
    /// none.
    static void typeInfoVec2DevTypeList(const std::vector<TypeInfo_C>& types, std::list<DevTypeInfo_C>& devTypes,
                                        bool onlyWithoutDevType);

    // ---- IP address texts (CKIVCommonAddress.cpp). The Zud conversions answer 1 for success and 0 for failure; an
    // IPv4
    //      address is in network byte order.

    /// Takes every form that inet_addr does, except 255.255.255.255. On failure the address is 0.
    static int ZudCvtIPV4Dot2Ul(const std::string& text, uint32_t& address);
    /// Never looks a name up; drops the scope. On failure the address is untouched.
    static int ZudCvtIPV6Colon2Addr(const std::string& text, in6_addr& address);
    static int ZudCvtIPV4Ul2Dot(uint32_t address, std::string& text);
    /// Appends all eight groups, without "::": "2001:db8:0:0:0:0:0:1".
    static int ZudCvtIPV6Addr2Colon(const in6_addr& address, std::string& text);

    static bool IsIPV6(const std::string& text);
    /// Reads the first word of the text, ignoring a "%scope" or "/prefix" of one to three digits.
    static bool parse_coloned_ipstring(const char* text, in6_addr& address);
    static bool my_isdigit(char character) { return character >= '0' && character <= '9'; }
    /// Replaces a hexadecimal digit by its value, and anything else by 0.
    static void CharTOIntChar(char& character);
    /// Leaves the first blank-separated word.
    static void trim_white_space(char* text);

    // ---- The rest (CKIVCommon.cpp)

    /// Lays the changes of `source` over those of `target`; names match exactly, and the last value wins.
    static void UnionAttrVec(const std::vector<ModifyAttr_C>& source, std::vector<ModifyAttr_C>& target);

    /// The settings that are handed to clients; empty on failure. Takes g_dataMutex for reading, as a query does; the
    /// settings have a lock of their own, so the hold guards nothing here and only makes the call wait for a change.
    static int GetCommonCfg(ExtendParamSeq& entries);

    /// The SNMPv3 boot-counter file. False, with the path untouched, when OXEL_ROOT is not set.
    static bool GetCountFileName(std::string& path);

    /// A plain secret to its internal form, and back. The first is kept for the library's users.
    static void KIVEncryptPasswd(std::string_view plain, std::string& encrypted);
    static void KIVDecryptPasswd(std::string_view encrypted, std::string& plain);

    /// Hands a file to the owner of the installation. Returns 0 or an errno value.
    static int Oxelchown(const std::string& path);
};

}  // namespace Oxelkiv
