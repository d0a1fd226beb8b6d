#pragma once

#include <string>
#include <vector>

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

struct SecurityToken;

/// Writes the audit records (what was done on behalf of a user) and the system-log entries, in the words of the
/// language files. The texts are loaded before the first request and freed after the last, so the writers need no lock.
class KIVLogMgr {
public:
    /// The audited operations.
    enum Operation : int {
        kAddDevMaintain,
        kDeleteDevMaintain,
        kModifyDevSnmp,
        kStartDiscovery,
        kImportNE,
        kImportLink,
        kSetPeriodDiscovery,
    };

    KIVLogMgr() = delete;

    /// A missing file or text is replaced by a fallback and fails nothing.
    static bool InitKIVLogMgr();
    static bool FiniKIVLogMgr();

    /// Records an operation on one or several objects. An unknown operation is only traced.
    static void WriteLog(const std::string& user, int operation, int result, const KIVOpResultDesc& summary,
                         const std::vector<std::string>& objects);

    /// Records the start time and the address ranges of a period-discovery setting.
    static void WritePerioDiscLog(const SecurityToken& token, int operation, const AutoDiscovInfo_C& setting,
                                  int result);

    static void WriteSysLog(const std::string& detail, int result);

    /// The remark on a device found by an on-demand (1) or a period (0) discovery; empty for any other kind.
    static std::string GetDeviceDiscDesc(int runKind);

    /// One object is named, with the reason if it failed. Of several, the record counts all and lists the successes.
    static void BuildAdditionalInfo(std::string& info, int result, const std::vector<std::string>& objects,
                                    const KIVOpResultDesc& summary);

    /// One blank for a code without a description.
    static void GetResultDesc(std::string& description, int result);
};

}  // namespace Oxelkiv
