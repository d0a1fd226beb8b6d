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
    const int32_t wanted = wantedOf(kind);
    std::map<std::string, SyncFold> folds;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        folds[record->dn].take(record->dn, record->columninfo, wanted);
    }
    for (const auto& [dn, fold] : folds) {
        switch (fold.outcome()) {
            case SyncFold::Outcome::kCreated: info.createDNs.push_back(dn); break;
            case SyncFold::Outcome::kDeleted: info.deleteDNs.push_back(dn); break;
            case SyncFold::Outcome::kChanged: info.changeDNs.push_back(dn); break;
            case SyncFold::Outcome::kNone: break;
        }
    }
}

int32_t CSynchronizer::wantedOf(int kind) const {
    return m_attrNames.empty() ? std::numeric_limits<int32_t>::max() : CFieldAndBit::getBitMask(m_attrNames, kind);
}

void SyncFold::take(const std::string& dn, int32_t columninfo, int32_t wanted, bool traced) {
    if (columninfo == SyncRecord::kDeleted) {
        if (traced) KIV_WARN("CSynchronizer::getSyncData>>delete operate code: %ld .", columninfo);
        if (m_changed || m_created) return;
        m_deleted = true;
        if (traced) KIV_WARN("CSynchronizer::getSyncData>>delete dns: %s .", dn);
    } else if (columninfo == SyncRecord::kCreated) {
        if (traced) KIV_WARN("CSynchronizer::getSyncData>>create operate code: %ld .", columninfo);
        if (m_deleted) return;
        m_created = true;
        m_changed = false;
        if (traced) KIV_WARN("CSynchronizer::getSyncData>>create operate dns: %s .", dn);
    } else if ((columninfo & wanted) != 0) {
        if (traced) KIV_WARN("CSynchronizer::getSyncData>>change operate code: %ld .", columninfo);
        if (m_deleted || m_created) return;
        m_changed = true;
        if (traced) KIV_WARN("CSynchronizer::getSyncData>>change operate dns: %s .", dn);
    }
}

SyncFold::Outcome SyncFold::outcome() const {
    if (m_created) return Outcome::kCreated;
    if (m_deleted) return Outcome::kDeleted;
    return m_changed ? Outcome::kChanged : Outcome::kNone;
}

int SyncInParts::start() {
    const CDBManagerSync* journal = CDBManagerSync::Instance();
    if (!journal) return rc::kDatabase;
    // Read before the journal, so that every row up to it is certain to be in the answer.
    const int32_t lastFinished = static_cast<int32_t>(KIVUtils::getSyncTimer()) - 1;
    const auto timer = static_cast<int32_t>(m_clientTimer);
    CDBManagerSync::Span span;
    const int read = withConnection("CSynchronizer::synchronize", [&](SAPooledConnection& conn) {
        return journal->querySyncSpan(timer, span, conn);
    });
    if (read != rc::kOk) {
        KIV_ERROR("CSynchronizer::synchronize>>querySyncMessageAfterTimer from DB fail, ErrCode is %ld .", read);
        return read;
    }
    if (span.oldest && m_clientTimer + 1 < static_cast<uint32_t>(*span.oldest)) {
        KIV_WARN(
            "CDBManagerSync::querySyncMessageAfterTimer>>tbl_sync discontinuous:input timer(%d)+1 < "
            "iMinTimer(%d),fail(%d).",
            timer, *span.oldest, rc::kFailed);
        return rc::kFailed;
    }
    std::map<int, size_t> unlisted;
    for (const auto& [kind, rows] : span.rowsByKind) {
        if (kind != objtype::kSubnet && kind != objtype::kNE && kind != objtype::kLink && kind != objtype::kNERelation)
            unlisted[kind] = rows;
    }
    traceUnlistedKinds(unlisted);
    m_empty = !span.oldest;
    m_newest = span.newest;
    m_timerReached = std::max(timer, std::min(span.newest, lastFinished));
    return rc::kOk;
}

bool SyncInParts::next(size_t count, size_t& list, std::vector<std::string>& dns) {
    dns.clear();
    // The first list of a kind reads all of its rows, and so knows which of the other two are empty.
    while (m_list < kLists && m_list % 3 != 0 && m_list < 9 && !m_found[m_list]) ++m_list;
    list = m_list;
    if (m_empty || m_list >= kLists) return false;
    // A trim takes the oldest rows first, so none after the client's timer went while the oldest left is up to it.
    if (static_cast<int64_t>(KIVUtils::getMinSyncTimer()) > int64_t{m_clientTimer} + 1) {
        throw std::runtime_error("the journal was trimmed past the client's timer while it was answered");
    }
    constexpr int kKinds[] = {objtype::kNE, objtype::kSubnet, objtype::kLink, objtype::kNERelation};
    const int kind = kKinds[m_list / 3];
    const auto outcome = static_cast<SyncFold::Outcome>(m_list % 3 + 1);
    std::vector<SyncRecord> records;
    // Rows of the last DN that the page may not hold whole are read again with the next page; a DN with more rows
    // than a page is read with pages large enough for it.
    size_t complete = 0;
    bool full = false;
    for (size_t rows = count;; rows *= 2) {
        const int read = withConnection("CSynchronizer::synchronize", [&](SAPooledConnection& conn) {
            return CDBManagerSync::Instance()->querySyncRecordsByDN(kind, static_cast<int32_t>(m_clientTimer), m_newest,
                                                                    m_after, rows, records, conn);
        });
        if (read != rc::kOk) throw std::runtime_error(formatText("the journal cannot be read: %d", read));
        full = records.size() == rows;
        complete = records.size();
        if (!full) break;
        while (complete > 0 && records[complete - 1].dn == records.back().dn) --complete;
        if (complete > 0) break;
    }
    const int32_t wanted = m_synchronizer.wantedOf(kind);
    for (size_t first = 0, last = 0; first < complete; first = last) {
        for (last = first; last < complete && records[last].dn == records[first].dn; ++last) {
        }
        const std::string& dn = records[first].dn;
        if (kind == objtype::kNERelation) {
            dns.push_back(dn);
            continue;
        }
        // Each row is traced once, with the first of the three lists of its kind.
        SyncFold fold;
        for (size_t at = last; at-- > first;) {
            fold.take(dn, records[at].columninfo, wanted, outcome == SyncFold::Outcome::kCreated);
        }
        if (fold.outcome() == outcome) dns.push_back(dn);
        if (outcome == SyncFold::Outcome::kCreated && fold.outcome() != SyncFold::Outcome::kNone) {
            m_found[m_list - 1 + static_cast<size_t>(fold.outcome())] = true;
        }
    }
    if (full) {
        m_after = records[complete - 1].dn;
    } else {
        ++m_list;
        m_after.reset();
    }
    return m_list < kLists;
}

}  // namespace Oxelkiv
