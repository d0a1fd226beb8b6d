#include "kiv_impl/persistence/CSynchronizer.h"

#include <limits>
#include <map>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/Database.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

/// One line for all the rows of kinds that the answer has no list for, such as groups and location data, with the
/// number of rows of each kind: a line per row turned the trace over within a minute of a large answer. Operators
/// search for its words.
void traceUnlistedKinds(const std::map<int, size_t>& rowsByKind) {
    if (rowsByKind.empty()) return;
    std::string counts;
    for (const auto& [kind, rows] : rowsByKind) {
        counts += formatText("%s%d (%zu %s)", counts.empty() ? "" : ", ", kind, rows, rows == 1 ? "row" : "rows");
    }
    KIV_ERROR("CSynchronizer::filterSyncData>>unknow type: %s .", counts);
}

}  // namespace

int CSynchronizer::synchronize(SyncResult_C& result) {
    const CDBManagerSync* journal = CDBManagerSync::Instance();
    if (!journal) return rc::kDatabase;

    SyncDBResult rows;
    const int read = withConnection("CSynchronizer::synchronize", [&](SAPooledConnection& conn) {
        m_timerReached = static_cast<int32_t>(m_clientTimer);
        return journal->querySyncMessageAfterTimer(rows, m_timerReached, conn);
    });
    if (read != rc::kOk) {
        KIV_ERROR("CSynchronizer::synchronize>>querySyncMessageAfterTimer from DB fail, ErrCode is %ld .", read);
        return read;
    }
    filterSyncData(std::move(rows), result);
    return rc::kOk;
}

void CSynchronizer::filterSyncData(SyncDBResult rows, SyncResult_C& result) const {
    std::map<int, std::vector<SyncRecord>> recordsByKind;
    std::set<std::string> relationDNs;
    std::map<int, size_t> unlisted;
    for (size_t row = 0; row < rows.dns.size(); ++row) {
        switch (const int kind = rows.objTypes[row]) {
            case objtype::kSubnet:
            case objtype::kNE:
            case objtype::kLink: recordsByKind[kind].push_back({std::move(rows.dns[row]), rows.opTypes[row]}); break;
            case objtype::kNERelation: relationDNs.insert(std::move(rows.dns[row])); break;
            default: ++unlisted[kind];
        }
    }
    traceUnlistedKinds(unlisted);
    KIVUtils::strSet2strVec(relationDNs, result.otherDNs);
    getSyncData(recordsByKind[objtype::kSubnet], objtype::kSubnet, result.snSync);
    getSyncData(recordsByKind[objtype::kNE], objtype::kNE, result.neSync);
    getSyncData(recordsByKind[objtype::kLink], objtype::kLink, result.linkSync);
}

/// Walks from the newest record to the oldest, so that what happened last to a DN decides.
void CSynchronizer::getSyncData(const std::vector<SyncRecord>& records, int kind, SyncInfo_C& info) const {
    const int32_t wanted =
        m_attrNames.empty() ? std::numeric_limits<int32_t>::max() : CFieldAndBit::getBitMask(m_attrNames, kind);
    std::set<std::string> created;
    std::set<std::string> deleted;
    std::set<std::string> changed;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const auto& [dn, columninfo] = *record;
        if (columninfo == SyncRecord::kDeleted) {
            KIV_WARN("CSynchronizer::getSyncData>>delete operate code: %ld .", columninfo);
            if (changed.contains(dn) || created.contains(dn)) continue;
            deleted.insert(dn);
            KIV_WARN("CSynchronizer::getSyncData>>delete dns: %s .", dn);
        } else if (columninfo == SyncRecord::kCreated) {
            KIV_WARN("CSynchronizer::getSyncData>>create operate code: %ld .", columninfo);
            if (deleted.contains(dn)) continue;
            created.insert(dn);
            changed.erase(dn);
            KIV_WARN("CSynchronizer::getSyncData>>create operate dns: %s .", dn);
        } else if ((columninfo & wanted) != 0) {
            KIV_WARN("CSynchronizer::getSyncData>>change operate code: %ld .", columninfo);
            if (deleted.contains(dn) || created.contains(dn)) continue;
            changed.insert(dn);
            KIV_WARN("CSynchronizer::getSyncData>>change operate dns: %s .", dn);
        }
    }
    KIVUtils::strSet2strVec(created, info.createDNs);
    KIVUtils::strSet2strVec(deleted, info.deleteDNs);
    KIVUtils::strSet2strVec(changed, info.changeDNs);
}

}  // namespace Oxelkiv
