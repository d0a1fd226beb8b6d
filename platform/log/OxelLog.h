#pragma once

// The audit log and the system log. Each entry is one line of the log folder: a time stamp and a JSON object. A failure
// to write is traced and never reaches the caller. Safe to use from any thread.

#include <ctime>
#include <string>

namespace Oxelkiv {

struct SecurityToken;

enum class AuditResult { kSuccess = 0, kFailure = 1, kPartial = 2 };

/// One record of log/audit.log: what was done on behalf of a user.
class CommAuditInfo {
public:
    struct Details {
        std::string operation;
        std::string additionalInfo;
        std::string targetObject;
        std::string module;
        int level = 0;
    };

    CommAuditInfo(std::string user, Details details) : m_user(std::move(user)), m_details(std::move(details)) {}
    CommAuditInfo(const SecurityToken& token, Details details);

    void setResult(AuditResult result) { m_result = result; }

    /// Hands the record to the log.
    void release() const;

private:
    std::string m_user;
    Details m_details;
    AuditResult m_result = AuditResult::kSuccess;
};

/// Writes one entry of log/system.log.
void Oxel_LOG_EX(int level, const std::string& module, int infoID, int resultFlag, const std::string& detail,
                 std::time_t time);

/// For the start: throws `std::exception` with one line when one of the logs or their rotated copies is a symbolic
/// link or a file that another user could have planted, since no entry would ever be written there.
void checkLogFiles();

}  // namespace Oxelkiv
