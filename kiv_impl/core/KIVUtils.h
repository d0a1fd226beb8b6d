#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/core/ProductLibManager.h"
#include "kiv_impl/core/ProductTopoManager.h"
#include "kiv_impl/core/Records.h"
#include "platform/os/RWMutex.h"

class _CORBA_String_member;

namespace Oxelkiv {

class ModifyAttrSeq;
class SecretKey;
struct SnmpPara;

/// The resource of tbl_idresource from which every object ID comes.
inline constexpr const char* kIDResourceName = "KIV";
/// The name of the stored period-discovery schedule.
inline constexpr const char* kScheduleRowName = "TimeDiscParam";
/// How a device maintenance record writes its creation time, for KIVUtils::getCurrentGMTime.
inline constexpr const char* kCreateTimeFormat = "%Y-%m-%d %H:%M:%S GMT";

/// The numbers in decimal, with the separator between them.
void joinToString(const std::vector<int32_t>& numbers, std::string& text, char separator);

/// The helpers and the few process-wide values that the whole service shares. Everything may be called from any thread.
/// The library exports the class, so its names, odd spellings included, are the ones that its users link against.
class KIVUtils {
public:
    KIVUtils() = delete;

    // ---- Values from the settings. The service start writes them; afterwards they are only read, without a lock.

    static inline bool m_isLabelRepeat = false;
    static inline bool m_isLabelRepeatOnSubnet = true;
    static inline std::string m_strLocalNM = "OS=1";
    static inline std::string m_Disc_PingPath;
    static inline int32_t m_Disc_SleepTime = 1;  ///< seconds
    static inline int32_t m_Disc_Interval = 1;   ///< days
    static inline std::string m_Disc_PingKey;
    /// The exception: the start time in use, which AutoDiscMgrImpl changes under a lock of its own.
    static inline std::string m_Disc_StartTime = "02:30:00";

    /// False only when labels may repeat in general, but not among the subnets below one parent.
    static bool IsRepeatLabelOnSubnet() { return !m_isLabelRepeat || m_isLabelRepeatOnSubnet; }

    // ---- Texts, times and containers (KIVUtilsText.cpp)

    /// These remove blanks, tabs and line ends.
    static void trimLeft(std::string& text);
    static void trimRight(std::string& text);
    static void trimStr(std::string& text);

    static std::string strToLower(std::string_view text);

    /// Digits only; true for the empty text.
    static bool isAllNum(std::string_view text);
    /// A 32-bit number in its plain decimal form (no "+", no leading zero), blanks around it aside.
    static bool isInt(std::string_view text);
    /// 1 when the bytes have the shape of UTF-8 (over-long forms pass), 0 when not, -1 for null.
    static int IsTextUTF8(const char* bytes, int length);

    /// These four, kept for the library's users, join the items with the separator.
    static void vecToString(const std::vector<int32_t>& numbers, std::string& text, char separator);
    static void listToString(const std::list<int32_t>& numbers, std::string& text, char separator);
    static void listToString(const std::list<std::string>& items, std::string& text, char separator);

    /// These append "('a','b')". No items give a list that matches no row. The set's form is kept for the library's
    /// users.
    static void getINStringFromSet(const std::set<std::string>& items, std::string& sql);
    static void getINStringFromVec(const std::vector<std::string>& items, std::string& sql);

    /// Appends the pieces between separators, empty ones included. An empty text has no pieces.
    static void strSplit(std::string_view text, std::vector<std::string>& parts, char separator);

    /// The key of an unordered pair: the smaller number, the separator, the larger one.
    static std::string getConnectString(int32_t first, int32_t second, char separator);

    /// The printf-style format is given year, month, day, hour, minute and second.
    static void getLocalTime(std::string& text, const std::string& format);
    /// The format is strftime's. A result of more than 62 characters gives "".
    static void getCurrentGMTime(std::string& text, const std::string& format);
    /// "hours:minutes:seconds" of one day. Each part is read leniently: "2:3:4" and even "::" are valid.
    static bool isValidTime(std::string_view text);
    static std::string getServerTimeZone();

    /// These add to their second argument. All but `strSet2strVec` are kept for the library's users.
    static void strVec2strSet(const std::vector<std::string>& from, std::set<std::string>& to);
    static void intVec2intSet(const std::vector<int32_t>& from, std::set<int32_t>& to);
    static void strSet2strVec(const std::set<std::string>& from, std::vector<std::string>& to);
    static void intSet2intVec(const std::set<int32_t>& from, std::vector<int32_t>& to);

    // ---- The change timer and the journal trim (JournalTrim.cpp)

    /// The time tag of the change in progress: its journal rows, events and extension calls all carry it.
    static uint32_t getSyncTimer() { return m_SyncTimer; }

    /// At start, from the journal: the next unused value, and the journal's lower edge.
    static void setSyncTimer(uint32_t timer) { m_SyncTimer = timer; }
    static void setMinSyncTimer(uint32_t timer);

    /// Closes the change in progress and now and then trims the journal, on connections of its own. The caller holds
    /// g_intfMutex for writing and has no transaction open.
    static void increaseTimer();

    /// The scheduled trim: deletes all but the newest 10000 timer values, slice by slice, and gives up at the first
    /// failed delete so that the journal never has a hole.
    static void clearBulkSyncData();

    // ---- SNMP secrets (KIVUtilsSecrets.cpp). A client sends them in a transport form, the service holds them in the
    //      internal form, the database in the stored form, and a reading client gets them under its own key.

    /// Whether the name, in any case, is that of a community or an SNMPv3 password.
    static bool isSecretAttr(std::string_view name);

    /// Overwrites the characters; the string then reads as empty.
    static void ResetCorbaString(_CORBA_String_member& text);
    static void SetSafeSNMPPara(SnmpPara& para);
    static void SetSafeSNMPPara(ModifyAttrSeq& attrs);

    /// Internal form to stored form, and back.
    static void CvtStaticToDyncPwd(SnmpPara& para);
    static void CvtDyncToStaticPwd(SnmpPara& para);

    /// RSA or AES transport form to internal form. Empty stays empty; a failure gives rc::kFailed and changes nothing.
    static int KIVDecrypt(std::string& value);
    static int KIVDecryptAES(std::string& value, std::string_view key);
    /// KIVDecrypt on the four secrets; stops at the first failure.
    static int DecryptSNMPInfo(SnmpPara_C& para);

    /// Whether a secret is empty or in the internal form. A plain text is not: only the internal form decrypts, and
    /// that of every non-empty text is non-empty.
    static bool isInternalForm(std::string_view secret);
    /// isInternalForm for the four secrets.
    static bool hasInternalSecrets(const SnmpPara_C& para);

    /// Internal form to client form. `key` is the client's AES key, encrypted for the service's RSA key pair; an
    /// unusable one gives rc::kFailed and changes nothing.
    static int EncryptSNMPInfo(std::vector<DevSnmpParaDS_C>& records, const SecretKey& key);
    static int EncryptSNMPInfo(std::vector<DefaultSnmpPara_C>& records, const SecretKey& key);
    static void encryptOneSNMPInfo(SnmpPara_C& para, std::string_view dynamicKey);
    static void encryptAES(std::string& value, std::string_view dynamicKey);

    /// Appends the bytes that the text spells, or gives rc::kFailed.
    static int ConvertHexStringtoChar(std::string_view hex, std::vector<unsigned char>& bytes);
    /// Kept for the library's users.
    static void ConvertChartoHexString(const char* bytes, int length, std::string& hex);

    // ---- The sibling products' topology plug-ins (KIVUtilsNeTypes.cpp), opened and closed by the service object

    static inline ProductLibManager<ProductTopoManager> m_ProductBrellTopoManager;
    static inline ProductLibManager<ProductTopoManager> m_ProductTamskTopoManager;

    /// Appends the NE types that the plug-ins display. Gives rc::kExtensionRefused when neither is loaded, and
    /// rc::kFailed, with the other's types kept, when one fails.
    static int GetNeTypes(std::vector<int32_t>& types);

    /// The journal holds no row below this timer: a trim raises it.
    static int32_t getMinSyncTimer();

private:
    static void clearSync();
    static uint32_t getDelTimerByCnt(uint32_t target, uint32_t rowCap);

    static inline std::atomic<uint32_t> m_SyncTimer = 0;

    /// Guards the two values below and each step of a trim. Taken after g_intfMutex.
    static inline RWMutex m_mtxTimer;
    static inline uint32_t m_MinSyncTimer = 0;     ///< the journal holds no row below this timer
    static inline int32_t m_iTimerIncCounter = 0;  ///< advances that no trim has made up for yet
};

}  // namespace Oxelkiv
