/*
 * Turns audit and system records into JSON objects and appends them to their two log files. Both
 * kinds of entry pass through one function, which takes a lock, opens the file, writes and reports
 * a failure to the trace instead of throwing. The check for the start is separate and does let
 * exceptions out.
 */
#include "platform/log/OxelLog.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "idl/Security.hh"
#include "platform/os/PrivateFiles.h"
#include "platform/trace/LogFile.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

constexpr char kAuditLog[] = "audit.log";
constexpr char kSystemLog[] = "system.log";

/// Entries are rare, so the file is opened for each: an operator may archive it while the service runs.
void append(const std::string& fileName, const nlohmann::ordered_json& entry) {
    // One mutex serves both logs, so writers of either wait for each other.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    try {
        // The indent of -1 keeps the entry on one line. Invalid UTF-8 is replaced, since the
        // default handler would throw and the entry would be lost.
        LogFile(fileName).write(entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const std::exception& error) {
        KIV_ERROR("OxelLog::append>> cannot write %s: %s", fileName, error.what());
    }
}

}  // namespace

CommAuditInfo::CommAuditInfo(const SecurityToken& token, Details details)
    : CommAuditInfo(std::string(token.user.in()), std::move(details)) {}

void CommAuditInfo::release() const {
    // The result is written as its number, so kPartial appears as 2. The keys keep the order given
    // here.
    append(kAuditLog, {{"user", m_user},
                       {"operation", m_details.operation},
                       {"result", m_result},
                       {"info", m_details.additionalInfo},
                       {"target", m_details.targetObject},
                       {"module", m_details.module},
                       {"level", m_details.level}});
}

void Oxel_LOG_EX(int level, const std::string& module, int infoID, int resultFlag, const std::string& detail,
                 std::time_t time) {
    append(kSystemLog, {{"level", level},
                        {"module", module},
                        {"infoID", infoID},
                        {"resultFlag", resultFlag},
                        {"detail", detail},
                        {"time", time}});
}

void checkLogFiles() {
    // Only the file name of the trace's path is used, to match the bare names of the other two
    // logs.
    const std::string trace = std::filesystem::path(TraceClient::path()).filename();
    for (const std::string& name : {trace, std::string(kAuditLog), std::string(kSystemLog)}) LogFile::checkFiles(name);
}

}  // namespace Oxelkiv
