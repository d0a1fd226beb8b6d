// The maintenance records of devices.

#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/persistence/CDBManagerMT.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/Modification.h"
#include "kiv_impl/rules/TreeChanges.h"
#include "kiv_impl/service/BusinessFacade.h"
#include "kiv_impl/service/MaintainMgrImpl.h"

namespace Oxelkiv {
namespace {

/// Takes the items to which `check` gives a code out of the list, and reports them in their order.
template <class Item, class Check>
void sift(std::vector<Item>& items, Refusals& refused, Check&& check) {
    // The passing items move to a second list in their old order, so a refusal shifts nothing
    // behind it. `check` runs once for each item, from first to last, which lets it collect state
    // on the way: the last pass of `RecordAddition::check` relies on this to notice repeats.
    std::vector<Item> passed;
    for (Item& item : items) {
        // This rests on `rc::kOk` being zero. The code goes unchanged into the refusal, beside the
        // item's DN.
        if (const int code = check(item)) {
            refused.push_back({dnOf(item), code});
        } else {
            passed.push_back(std::move(item));
        }
    }
    items = std::move(passed);
}

/// Runs the steps of a `batch`: `check` keeps the items that pass, `store` writes them in a transaction, and `announce`
/// follows when the connection is back in the pool, because advancing the timer may need one.
template <class Batch>
int runBatch(const char* operation, Batch batch, Refusals& refused) {
    // Held for writing from the checks until after the event, so that what `check` has read still
    // holds when `store` writes.
    const std::unique_lock lock(g_dataMutex);
    const int result = withConnection(operation, [&](SAPooledConnection& conn) {
        // A code here ends the batch before a transaction is opened. Refusals of single items do
        // not come this way: they shorten the list inside `batch`, and `store` and `announce` then
        // work on that shortened list.
        if (const int code = batch.check(refused, conn)) return code;
        return inTransaction(operation, conn, [&] { return batch.store(conn); });
    });
    if (result != rc::kOk) return result;
    batch.announce();
    // When two of five items were refused, three are stored and announced, and the answer is
    // `rc::kPartial`.
    return refused.empty() ? rc::kOk : rc::kPartial;
}

class RecordAddition {
public:
    explicit RecordAddition(std::vector<DevMaintainInfo_C> records) : m_records(std::move(records)) {}

    int check(Refusals& refused, SAPooledConnection& conn) {
        const CDBManagerMT& table = *CDBManagerMT::Instance();
        // Unknown devices and overlong texts are sifted out first, so the query below asks just
        // about known devices.
        sift(m_records, refused, checkDevice);
        KIV_STEP(table.queryDevMTInfo(dnsOf(m_records), conn, m_taken),
                 "MaintainMgrImpl::addDevMTInfo>>queryDevMTInfo fail! errorcode: %ld");
        sift(m_records, refused, [&](const DevMaintainInfo_C& record) { return checkIsFirst(record); });
        // `m_taken` grows during this pass, so repeats within the batch are found too. For the
        // records A, A, B with B already stored, the pass above refuses B, and this one takes the
        // first A and refuses the second with `rc::kDevMaintainExists`. A device counts as taken
        // once its maintainer list was accepted, so when the first A has a bad list, the second
        // can still be added.
        sift(m_records, refused, [&](const DevMaintainInfo_C& record) {
            if (const int code = checkIsFirst(record)) return code;
            if (!table.checkMTInfo(record.mtInfo.maintainer, conn)) return rc::kBadMaintainerList;
            m_taken.insert(record.dn);
            return rc::kOk;
        });
        return m_records.empty() ? refusal(rc::kFailed, "MaintainMgrImpl::addDevMTInfo>>all check fail!") : rc::kOk;
    }

    int store(SAPooledConnection& conn) {
        // Whatever time the caller gave is dropped before the table sees the records.
        for (DevMaintainInfo_C& record : m_records) record.mtInfo.createtime.clear();
        KIV_STEP(CDBManagerMT::Instance()->addDevMTInfo(m_records, conn),
                 "MaintainMgrImpl::addDevMTInfo>>errorCode: %ld");
        // Written on the same connection and inside the same transaction as the records, so that a
        // record and its journal entry stand or fall together.
        KIV_STEP(journalCreation(dnsOf(m_records), objtype::kDevMaintain, conn),
                 "MaintainMgrImpl::addDevMTInfo>>recordSyncMessageForCreation failed! errorCode is %ld");
        return rc::kOk;
    }

    void announce() const { KIVEvtCommon::sendAddDevMTInfoEvent(m_records); }

private:
    // Existence decides before length: an unknown device with an overlong text is refused with
    // `rc::kNoSuchObject`. `RecordModification` tests the length first.
    static int checkDevice(const DevMaintainInfo_C& record) {
        if (!NECacheMgr::instance()->dnIsExist(record.dn)) {
            return refusal(rc::kNoSuchObject, "MaintainMgrImpl::addDevMTInfo>>dn:%s no exist! errorcode: %ld",
                           record.dn, rc::kNoSuchObject);
        }
        if (fitsColumns(record)) return rc::kOk;
        return refusal(rc::kInvalid, "MaintainMgrImpl::addDevMTInfo>>dn:%s  CheckFieldLength fail! errorcode: %ld",
                       record.dn, rc::kInvalid);
    }

    int checkIsFirst(const DevMaintainInfo_C& record) const {
        if (!m_taken.contains(record.dn)) return rc::kOk;
        return refusal(rc::kDevMaintainExists, "MaintainMgrImpl::addDevMTInfo>>DevMTInfo is existed!: dn = %s",
                       record.dn);
    }

    std::vector<DevMaintainInfo_C> m_records;
    DNSet m_taken;  ///< The devices that have a record: a stored one, or an earlier one of the batch.
};

// Keeps the DNs to delete and also the records read before the deletion, because the event carries
// whole records, which the table can no longer give afterwards.
class RecordDeletion {
public:
    explicit RecordDeletion(DNVec dns) : m_dns(std::move(dns)) {}

    int check(Refusals& refused, SAPooledConnection& conn) {
        KIV_STEP(CDBManagerMT::Instance()->queryDevMTInfo(withoutRepeats(m_dns), conn, m_records),
                 "MaintainMgrImpl::deleteDevMTInfo>>queryDevMTInfo fail! errorcode: %ld");
        DNSet stored;
        for (const DevMaintainInfo_C& record : m_records) stored.insert(record.dn);
        // The list still has its repeats here, so an unknown DN is reported as often as it was
        // asked for. For X, X, A, A with a record for A alone, X is refused twice and A passes
        // twice.
        sift(m_dns, refused, [&](const std::string& dn) { return stored.contains(dn) ? rc::kOk : rc::kNoDevMaintain; });
        // Repeats go now, after the refusals were counted, so that the table and the journal get A
        // once.
        m_dns = withoutRepeats(std::move(m_dns));
        return m_dns.empty() ? refusal(rc::kFailed, "MaintainMgrImpl::deleteDevMTInfo>> all fail!") : rc::kOk;
    }

    int store(SAPooledConnection& conn) const {
        KIV_STEP(CDBManagerMT::Instance()->deleteDevMTInfo(m_dns, conn),
                 "MaintainMgrImpl::deleteDevMTInfo>>errorCode: %ld");
        KIV_STEP(journalDeletion(m_dns, objtype::kDevMaintain, conn),
                 "MaintainMgrImpl::deleteDevMTInfo>>recordSyncMessageForDeletion failed! errorCode is %ld");
        return rc::kOk;
    }

    void announce() const { KIVEvtCommon::sendDeleteDevMTInfoEvent(m_records); }

private:
    DNVec m_dns;
    std::vector<DevMaintainInfo_C> m_records;
};

class RecordModification {
public:
    explicit RecordModification(std::vector<ModifyInfo_C> changes) : m_changes(std::move(changes)) {}

    int check(Refusals& refused, SAPooledConnection& conn) {
        // Faulty changes are sifted out before the query, so a change that is both faulty and
        // without a stored record is reported for its fault.
        sift(m_changes, refused, [&](const ModifyInfo_C& change) {
            KIV_STEP(checkDevMTValid(change, conn),
                     "MaintainMgrImpl::modifyDevMTInfo>>checkDevMTValid fail! errCode:%ld ");
            return rc::kOk;
        });
        DNSet stored;
        KIV_STEP(CDBManagerMT::Instance()->queryDevMTInfo(dnsOf(m_changes), conn, stored),
                 "MaintainMgrImpl::modifyDevMTInfo>>queryDevMTInfo fail! errorcode: %ld");
        // Several changes of one device all pass, as repeats are no fault here. The table and the
        // event get them one by one, the journal gets them merged by DN.
        sift(m_changes, refused,
             [&](const ModifyInfo_C& change) { return stored.contains(change.dn) ? rc::kOk : rc::kNoDevMaintain; });
        return m_changes.empty() ? refusal(rc::kFailed, "MaintainMgrImpl::modifyDevMTInfo>> all fail!") : rc::kOk;
    }

    int store(SAPooledConnection& conn) const {
        KIV_STEP(CDBManagerMT::Instance()->modifyDevMTInfo(m_changes, conn),
                 "MaintainMgrImpl::modifyDevMTInfo>> modifyDevMTInfo fail, errorCode: %ld");
        KIV_STEP(journalModification(mergeByDN(m_changes), objtype::kDevMaintain, conn),
                 "MaintainMgrImpl::modifyDevMTInfo>>recordSyncMessageForModification failed! errorCode is %ld");
        return rc::kOk;
    }

    void announce() const { KIVEvtCommon::sendModifyDevMTInfoEvent(m_changes); }

private:
    /// A text that is too long decides, whatever else is wrong.
    static int checkDevMTValid(const ModifyInfo_C& change, SAPooledConnection& conn) {
        const auto& [dn, attrs] = change;
        // The DN is put into an otherwise empty record, so that it is measured by the same column
        // limits as when a record is added.
        if (!fitsColumns(DevMaintainInfo_C{dn}) || !fitsColumns(attrs, kLocationTable)) {
            return refusal(rc::kInvalid, "CDBManagerMT::checkDevMTValid>>checkDevMTAttrItems failed!  dn:%s.", dn);
        }
        // The first faulty attribute decides. With a bad `maintainer` before an unknown name the
        // answer is `rc::kBadMaintainerList`, in the reverse order it is `rc::kUnknownAttribute`.
        for (const auto& [name, value] : attrs) {
            if (!CFieldAndBit::isValidField(name, objtype::kDevMaintain)) {
                return refusal(rc::kUnknownAttribute,
                               "CDBManagerMT::checkDevMTValid>> attr no exist! dn: %s, attr: %s.", dn, lowerCase(name));
            }
            // The names are compared as exact text here and below, which is why they must have
            // their listed spelling on arrival.
            if (name == "dn") return refusal(rc::kNotModifiable, "CDBManagerMT::checkDevMTValid>>cannot modify dn.");
            // The name is tested first, so the database is asked about maintainers just for this
            // attribute.
            if (name == "maintainer" && !CDBManagerMT::Instance()->checkMTInfo(value, conn)) {
                return refusal(rc::kBadMaintainerList,
                               "CDBManagerMT::checkDevMTValid>>maintainer error!  dn:%s, maintainer:%s .", dn, value);
            }
        }
        return rc::kOk;
    }

    std::vector<ModifyInfo_C> m_changes;
};

}  // namespace

int MaintainMgrImpl::addDevMTInfo(std::vector<DevMaintainInfo_C> records, Refusals& refused) const {
    return runBatch("MaintainMgrImpl::addDevMTInfo", RecordAddition(std::move(records)), refused);
}

int MaintainMgrImpl::deleteDevMTInfo(DNVec dns, Refusals& refused) const {
    return runBatch("MaintainMgrImpl::deleteDevMTInfo", RecordDeletion(std::move(dns)), refused);
}

int MaintainMgrImpl::modifyDevMTInfo(std::vector<ModifyInfo_C> changes, Refusals& refused) const {
    return runBatch("MaintainMgrImpl::modifyDevMTInfo", RecordModification(std::move(changes)), refused);
}

int MaintainMgrImpl::QueryDevMTInfo(const DNVec& dns, uint32_t count, std::vector<DevMaintainInfo_C>& page,
                                    IteratorHandle& handle) {
    constexpr char kOperation[] = "MaintainMgrImpl::QueryDevMTInfo";
    const DataRead lock;
    // Without a database not even a query that reads no page is opened.
    if (const int code = withConnection(kOperation, [](SAPooledConnection&) {})) return code;
    std::vector<int32_t> objIDs;
    // An empty list skips the lookup and leaves `objIDs` empty, so the query opens over no NEs.
    if (!dns.empty()) {
        findObjIDs(kOperation, *NECacheMgr::instance(), kNETable, dns, "", objIDs, {},
                   {.noneCached = "MaintainMgrImpl::QueryDevMTInfo>>ne no exist!"});
    }
    KIV_DETAIL("MaintainMgrImpl::QueryDevMTInfo>>objID size: %ld", objIDs.size());
    // `handle` is captured by reference, so the callback reads the first page through the handle
    // as it stands when `openQuery` runs it.
    return m_iterators.openQuery(std::move(objIDs), {}, count, handle,
                                 [&] { return getDevMTInfoNext(count, handle, page); });
}

int MaintainMgrImpl::QueryDevMTInfoNext(uint32_t count, std::vector<DevMaintainInfo_C>& page, IteratorHandle& handle) {
    const DataRead lock;
    return getDevMTInfoNext(count, handle, page);
}

// Takes no lock itself: both public queries call it while they hold `DataRead`.
int MaintainMgrImpl::getDevMTInfoNext(uint32_t count, IteratorHandle& handle, std::vector<DevMaintainInfo_C>& page) {
    std::vector<int32_t> objIDs;
    AttrNames attrs;
    KIV_STEP(m_iterators.getDataFromIterator(handle, objIDs, count, attrs),
             "MaintainMgrImpl::getDevMTInfoNext>>getDataFromIterator failed, return error code %ld");
    DNVec dns;
    NECacheMgr::instance()->queryDNByObjID(objIDs, dns);
    // This is no error, as later pages may still find their NEs. The code still comes from the
    // database step below.
    if (dns.empty())
        KIV_WARN("MaintainMgrImpl::getDevMTInfoNext>>All ObjIDs(%d) are not exist in cache!", objIDs.size());
    return withConnection("MaintainMgrImpl::getDevMTInfoNext", [&](SAPooledConnection& conn) {
        KIV_STEP(CDBManagerMT::Instance()->queryDevMTInfo(dns, conn, page),
                 "MaintainMgrImpl::getDevMTInfoNext>>queryDevMTInfo failed, return error code %ld");
        return rc::kOk;
    });
}

}  // namespace Oxelkiv
