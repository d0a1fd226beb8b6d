#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv_impl/persistence/CDBManager.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The tables of discovery: the addresses to skip, each user's last ranges, and the one row of period settings.
/// Every replacement is a transaction of its own, so a reader sees the old rows or the new ones, and callers need no
/// lock. A database error gives `rc::kDatabase`.
class CDBManagerAutoDisc : public CDBManager, public Singleton<CDBManagerAutoDisc> {
public:
    /// Appends the filter list.
    int GetAutoDiscFilter(std::vector<std::string>& addresses, SAPooledConnection& conn) const;
    int SetAutoDiscFilter(const std::vector<std::string>& addresses, SAPooledConnection& conn) const;

    /// Replaces the ranges of one user.
    int OperAutoDiscHistory(const std::vector<IPAddrSegment_C>& ranges, int32_t userID, SAPooledConnection& conn) const;

    /// `rc::kNoPeriodSettings`, with `settings` untouched, when none are stored or they are damaged.
    /// Secrets come and go in the internal form and are stored converted.
    int GetPeriodAutoDiscPara(AutoDiscovInfo_C& settings, SAPooledConnection& conn) const;
    int SetPeriodAutoDiscPara(const AutoDiscovInfo_C& settings, SAPooledConnection& conn) const;

    /// The stored start time, and the configured interval, with which the row is brought into line.
    /// `rc::kNoPeriodSettings`, with both untouched, when there is no row.
    int getAutoDiscTimer(std::string& startTime, int32_t& intervalDays, SAPooledConnection& conn) const;
};

}  // namespace Oxelkiv
