#include "kiv_impl/device/CDBManagerAutoDisc.h"

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/device/PeriodSettingsFormat.h"
#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/persistence/SnmpColumns.h"

namespace Oxelkiv {
namespace {

constexpr int32_t kLittleEndianCdr = 1;

/// Applies `SnmpColumn::toStored` or `fromStored` to the secrets of every profile.
void convertSecrets(AutoDiscovInfo_C& settings, decltype(&SnmpColumn::toStored) convert) {
    for (DefaultSnmpPara_C& profile : settings.oParam.DefaultSnmpParaVec) {
        for (const SnmpColumn& column : profileSnmpColumns()) {
            if (column.kind == SnmpColumn::Kind::kSecret) {
                std::string& secret = profile.snmpPara.*column.text;
                secret = (column.*convert)(secret, false);
            }
        }
    }
}

/// `guardDatabase` for work that may also fail outside the database.
template <typename Work>
int guardAll(std::string_view operation, Work work) {
    try {
        return guardDatabase(operation, work);
    } catch (...) {
        KIV_ERROR("%s>> !!!Unexpected exception!!!", operation);
        return rc::kDatabase;
    }
}

int noSettings(std::string_view operation, const char* reason) {
    KIV_ERROR("%s>>%s! errCode:%ld", operation, reason, rc::kNoPeriodSettings);
    return rc::kNoPeriodSettings;
}

}  // namespace

int CDBManagerAutoDisc::GetAutoDiscFilter(std::vector<std::string>& addresses, SAPooledConnection& conn) const {
    return guardDatabase("CDBManagerAutoDisc::GetAutoDiscFilter", [&] {
        SACommand query(conn, "select ipaddress from tbl_autodiscfilter order by rowid");
        KIV_INFO("CDBManagerAutoDisc::GetAutoDiscFilter>>SQL: %s", query.sql());
        query.Execute();
        while (query.FetchNext()) addresses.push_back(query.text(0));
    });
}

int CDBManagerAutoDisc::SetAutoDiscFilter(const std::vector<std::string>& addresses, SAPooledConnection& conn) const {
    return inTransaction("CDBManagerAutoDisc::SetAutoDiscFilter", conn, [&] {
        SACommand(conn, "delete from tbl_autodiscfilter").Execute();
        SACommand insert(conn, "insert into tbl_autodiscfilter(ipaddress) values(:1)");
        KIV_INFO("CDBManagerAutoDisc::SetAutoDiscFilter>>SQL: %s", insert.sql());
        for (const std::string& address : addresses) insert.AddRow(address);
        insert.ExecuteBatch();
    });
}

int CDBManagerAutoDisc::OperAutoDiscHistory(const std::vector<IPAddrSegment_C>& ranges, int32_t userID,
                                            SAPooledConnection& conn) const {
    return inTransaction("CDBManagerAutoDisc::OperAutoDiscHistory", conn, [&] {
        SACommand(conn, "delete from tbl_autodischistory where userid = :1").Execute(userID);
        SACommand insert(conn,
                         "insert into tbl_autodischistory(fromip, toip, subnetmask, userid) values(:1, :2, :3, :4)");
        KIV_INFO("CDBManagerAutoDisc::OperAutoDiscHistory>>SQL: %s", insert.sql());
        for (const auto& [from, to, mask] : ranges) insert.AddRow(from, to, mask, userID);
        insert.ExecuteBatch();
    });
}

int CDBManagerAutoDisc::GetPeriodAutoDiscPara(AutoDiscovInfo_C& settings, SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerAutoDisc::GetPeriodAutoDiscPara";
    return guardAll(kOperation, [&] {
        SACommand query(conn, "select appparam from tbl_kivschedule where name = :1");
        query.Execute(kScheduleRowName);
        if (!query.FetchNext()) return noSettings(kOperation, "cfg is empty");
        const Blob bytes = query.blob(0);
        if (bytes.empty()) return noSettings(kOperation, "appparam is empty");
        std::optional<AutoDiscovInfo_C> stored = decodeAutoDiscovInfo(bytes);
        if (!stored) return noSettings(kOperation, "appparam is damaged");
        convertSecrets(*stored, &SnmpColumn::fromStored);
        settings = std::move(*stored);
        return rc::kOk;
    });
}

int CDBManagerAutoDisc::SetPeriodAutoDiscPara(const AutoDiscovInfo_C& settings, SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerAutoDisc::SetPeriodAutoDiscPara";
    return guardAll(kOperation, [&] {
        AutoDiscovInfo_C stored = settings;
        convertSecrets(stored, &SnmpColumn::toStored);
        return inTransaction(kOperation, conn, [&] {
            SACommand(conn, "delete from tbl_kivschedule where name = :1").Execute(kScheduleRowName);
            SACommand insert(conn,
                             "insert into tbl_kivschedule(name, interval, starttime, encodetype, appparam) values(:1, "
                             ":2, :3, :4, :5)");
            KIV_INFO("CDBManagerAutoDisc::SetPeriodAutoDiscPara>>SQL: %s", insert.sql());
            insert.Execute(kScheduleRowName, KIVUtils::m_Disc_Interval, stored.strTime, kLittleEndianCdr,
                           encodeAutoDiscovInfo(stored));
        });
    });
}

int CDBManagerAutoDisc::getAutoDiscTimer(std::string& startTime, int32_t& intervalDays,
                                         SAPooledConnection& conn) const {
    constexpr std::string_view kOperation = "CDBManagerAutoDisc::getAutoDiscTimer";
    return guardDatabase(kOperation, [&] {
        int32_t storedInterval = 0;
        {
            SACommand query(conn, "select starttime, interval from tbl_kivschedule where name = :1");
            KIV_INFO("CDBManagerAutoDisc::getAutoDiscTimer>>select SQL: %s", query.sql());
            query.Execute(kScheduleRowName);
            if (!query.FetchNext()) return noSettings(kOperation, "cfg is empty");
            query.read(startTime, storedInterval);
        }
        intervalDays = KIVUtils::m_Disc_Interval;
        if (storedInterval != intervalDays) {
            SACommand update(conn, "update tbl_kivschedule set interval = :1 where name = :2");
            KIV_INFO("CDBManagerAutoDisc::getAutoDiscTimer>>update SQL: %s", update.sql());
            update.Execute(intervalDays, kScheduleRowName);
        }
        return rc::kOk;
    });
}

}  // namespace Oxelkiv
