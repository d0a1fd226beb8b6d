#include "kiv_impl/core/KIVLogMgr.h"

#include <array>
#include <map>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/api/KIVUtility.h"
#include "platform/catalogue/OxelMsg.h"
#include "platform/log/OxelLog.h"
#include "platform/os/Clock.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

namespace {

constexpr const char* kModuleText = "KIV";
constexpr int kAuditLevel = 1;
constexpr int kSystemLogLevel = 3;
constexpr int kSystemLogInfoID = 30001;

/// In the order of KIVLogMgr::Operation.
constexpr std::array kOperationKeys = {"add_devMT",           "del_devMT",        "mod_devSnmp",
                                       "start_autodiscov",    "import_VirtualNE", "import_VirtualLink",
                                       "perio_discov_setting"};

enum Label { kObject, kTotalNum, kSuccNum, kFailNum, kReason, kBeginTime, kIPRange };
constexpr std::array kLabelKeys = {"Object", "TotalNum", "SuccNum", "FailNum", "Reason", "BeginTime", "IPRange"};

constexpr std::array kResultKeys = {"10001", "10002", "10003", "10005", "10101", "10102", "10103", "10104",
                                    "10107", "10109", "10110", "10113", "10127", "10128", "10131", "10202",
                                    "10203", "10204", "10511", "10601", "10602", "10603", "10605", "10301"};

struct Texts {
    std::string targetObject = "Network Management";
    std::array<std::string, kOperationKeys.size()> operations;
    std::array<std::string, kLabelKeys.size()> labels;
    std::string separator;
    std::string labelSeparator;
    std::map<int, std::string> results;
    std::map<int, std::string> discoveryRemarks;  ///< by kind of run
} g_texts;

/// `missingNote`, when given, is traced for a text that the catalogue lacks.
std::string loadText(const char* path, const char* key, std::string fallback, const char* missingNote = nullptr) {
    if (OxelMsg::instance()->sgetMsg(path, key, fallback) != 0 && missingNote != nullptr) {
        KIV_ERROR("KIVLogMgr::InitKIVLogMgr>>%s", missingNote);
    }
    return fallback;
}

std::string loadPunctuation(const char* key, const char* fallback) {
    return loadText("/KIV/Punctuation/", key, fallback,
                    "Get PunctuationDesc by Key is null. Check Path: /KIV/Punctuation/ and kiv.xml");
}

std::string loadRemark(const char* key, const char* fallback) {
    const std::string remark = OxelMsg::instance()->getMsg("/KIV/DeviceDiscInfo", key);
    return remark.empty() ? fallback : remark;
}

/// False, traced, for an unknown operation.
bool findOperationText(const char* writer, int operation, std::string& text) {
    const auto index = static_cast<size_t>(operation);
    if (index >= kOperationKeys.size()) {
        KIV_ERROR("KIVLogMgr::%s>>invalid OPeration:%ld", writer, operation);
        return false;
    }
    text = g_texts.operations[index].empty() ? kOperationKeys[index] : g_texts.operations[index];
    return true;
}

void audit(const auto& user, const std::string& operation, const std::string& info, AuditResult result) {
    CommAuditInfo record(user, {operation, info, g_texts.targetObject, kModuleText, kAuditLevel});
    record.setResult(result);
    record.release();
}

}  // namespace

bool KIVLogMgr::InitKIVLogMgr() {
    OxelMsg::instance()->init("log", KIVUtility::GetLangPath() / "log.xml");
    OxelMsg::instance()->init("KIV", KIVUtility::GetLocalLangPath() / "kiv.xml");

    Texts texts;
    texts.targetObject = loadText("/log/data", "targetobject", texts.targetObject, "Fail to sgetMsg(targetobject)");
    for (size_t i = 0; i < kOperationKeys.size(); ++i) {
        texts.operations[i] = loadText("/KIV/Operation/", kOperationKeys[i], kOperationKeys[i]);
    }
    texts.separator = loadPunctuation("Semicolon", "; ");
    texts.labelSeparator = loadPunctuation("Colon", ": ");
    for (size_t i = 0; i < kLabelKeys.size(); ++i) {
        // Existing language files spell the path this way.
        texts.labels[i] =
            loadText("/KIV/AddtionalInfo/", kLabelKeys[i], kLabelKeys[i] + texts.labelSeparator,
                     "Get AddtionalInfoDesc by Key is null. Check Path: /oxel/dov/sysd/language and kiv.xml");
    }
    for (const char* key : kResultKeys) {
        texts.results[toInt32(key)] = loadText("/KIV/KIVResultDesc/", key, key, "Get TSResultDesc by key is null.");
    }
    texts.discoveryRemarks = {{1, loadRemark("AutoDisc", "The device is discovered through auto discovery.")},
                              {0, loadRemark("TimeDisc", "The device is discovered through time discovery.")}};
    g_texts = std::move(texts);
    return true;
}

bool KIVLogMgr::FiniKIVLogMgr() {
    g_texts.operations = {};
    g_texts.labels = {};
    g_texts.separator.clear();
    g_texts.labelSeparator.clear();
    return true;
}

void KIVLogMgr::WriteLog(const std::string& user, int operation, int result, const KIVOpResultDesc& summary,
                         const std::vector<std::string>& objects) {
    std::string operationText;
    if (!findOperationText("WriteLog", operation, operationText)) {
        return;
    }
    std::string info;
    BuildAdditionalInfo(info, result, objects, summary);
    KIV_ERROR("KIVLogMgr::WriteLog>>operation:%ls, addition:%ls, TargetObj:%ls", operationText, info,
              g_texts.targetObject);
    const AuditResult failure = result == rc::kPartial ? AuditResult::kPartial : AuditResult::kFailure;
    audit(user, operationText, info, result == rc::kOk ? AuditResult::kSuccess : failure);
}

void KIVLogMgr::WritePerioDiscLog(const SecurityToken& token, int operation, const AutoDiscovInfo_C& setting,
                                  int result) {
    std::string operationText;
    if (!findOperationText("WritePerioDiscLog", operation, operationText)) {
        return;
    }
    std::string info = g_texts.labels[kBeginTime] + setting.strTime + '\n' + g_texts.labels[kIPRange] + '\n';
    for (const IPAddrSegment_C& range : setting.oParam.oIPAddrSegSet) {
        info += range.fromIP + '-' + range.toIP + '\n';
    }
    KIV_ERROR("KIVLogMgr::WriteLog>>operation:%ls, addition:%ls", operationText, info);
    audit(token, operationText, info, result == rc::kOk ? AuditResult::kSuccess : AuditResult::kFailure);
}

void KIVLogMgr::WriteSysLog(const std::string& detail, int result) {
    // Unlike a result code, the system log's flag is 1 for success.
    const std::time_t now = Clock::current().wallTime();
    Oxel_LOG_EX(kSystemLogLevel, kModuleText, kSystemLogInfoID, result == rc::kOk ? 1 : 0, detail, now);
    KIV_ERROR("KIVLogMgr::WriteSysLog>>logLevel:3, resultID:%ld, baseInfID:%ld, detailInfo:%s, time:%ld", result,
              kSystemLogInfoID, detail, now);
}

std::string KIVLogMgr::GetDeviceDiscDesc(int runKind) {
    const auto found = g_texts.discoveryRemarks.find(runKind);
    return found != g_texts.discoveryRemarks.end() ? found->second : std::string();
}

void KIVLogMgr::BuildAdditionalInfo(std::string& info, int result, const std::vector<std::string>& objects,
                                    const KIVOpResultDesc& summary) {
    const auto& labels = g_texts.labels;
    const uint32_t total = summary.succNum + summary.failNum;
    if (total == 1) {
        info = labels[kObject] + summary.text;
        if (summary.failNum == 1) {
            std::string reason;
            GetResultDesc(reason, result);
            info += g_texts.separator + labels[kReason] + reason;
        }
        return;
    }
    info = labels[kTotalNum] + std::to_string(total) + g_texts.separator;
    if (summary.succNum != 0) {
        info += labels[kSuccNum] + std::to_string(summary.succNum) + (summary.failNum != 0 ? g_texts.separator : "");
        for (const std::string& object : objects) {
            info += '\n' + labels[kObject] + object;
        }
    }
}

void KIVLogMgr::GetResultDesc(std::string& description, int result) {
    const auto found = g_texts.results.find(result);
    description = found != g_texts.results.end() ? found->second : " ";
}

}  // namespace Oxelkiv
