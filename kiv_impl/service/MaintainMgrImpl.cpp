/*
 * Creates, changes and deletes maintainers in the database, and announces each change by an event.
 * Every operation holds `g_dataMutex` exclusively to its end and sends events only after the
 * database work has succeeded, so they are sent in the order of the changes. Deletion also takes
 * the deleted IDs out of the devices' comma-separated maintainer lists.
 */
#include "kiv_impl/service/MaintainMgrImpl.h"

#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/CDBManagerMT.h"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/Modification.h"

namespace Oxelkiv {
namespace {

// Runs before a connection is asked for, so a refused maintainer never reaches the database.
int checkMaintainer(const char* operation, const MaintainInfo_C& maintainer) {
    if (maintainer.name.empty()) return refusal(rc::kEmptyMaintainerName, "%s>>name is empty!", operation);
    return fitsColumns(maintainer) ? rc::kOk : refusal(rc::kInvalid, "%s>>CheckFieldLength fail!", operation);
}

/// The new list of every device that names one of the IDs. What stays of a list stays as it was written.
std::vector<ModifyInfo_C> setModifyVecForMTInfo(const std::set<int32_t>& ids,
                                                const std::map<std::string, std::string>& lists) {
    std::vector<ModifyInfo_C> changes;
    for (const auto& [dn, list] : lists) {
        std::vector<std::string> parts;
        KIVUtils::strSplit(list, parts, ',');
        // Whole parts are compared as numbers: with ID 7, "3,7,12" becomes "3,12", while "17,70"
        // loses nothing and its device is skipped, so it gets neither a write nor an event entry.
        if (std::erase_if(parts, [&](const std::string& part) { return ids.contains(toInt32(part)); }) == 0) continue;
        const std::string remaining = join(parts, ",");
        KIV_INFO("MaintainMgrImpl::setModifyVecForMTInfo>>the new mainter is %s", remaining);
        changes.push_back({dn, {{"maintainer", remaining}}});
    }
    return changes;
}

// Runs inside the transaction that `deleteMTInfo` opens, with every step on that connection, so
// the deleted rows, the shortened lists and the journal entry belong together.
int deleteMaintainers(const std::set<int32_t>& ids, std::vector<ModifyInfo_C>& deviceChanges,
                      SAPooledConnection& conn) {
    const CDBManagerMT& table = *CDBManagerMT::Instance();
    std::map<std::string, std::string> lists;
    KIV_STEP(table.deleteMTInfo(ids, conn), "MaintainMgrImpl::deleteMTInfo>>fail! errorCode: %ld");
    KIV_STEP(table.queryMTInfoByDevDN(lists, conn),
             "MaintainMgrImpl::deleteMTInfo>>queryMTInfoByDevDN fail! errorCode: %ld");
    // Also the caller's output: `deleteMTInfo` announces these changes once the transaction is
    // over.
    deviceChanges = setModifyVecForMTInfo(ids, lists);
    KIV_STEP(table.modifyDevMTInfo(deviceChanges, conn),
             "MaintainMgrImpl::deleteMTInfo>>modifyDevMTInfo fail! errorCode: %ld");
    KIV_STEP(journalModification(mergeByDN(deviceChanges), objtype::kDevMaintain, conn),
             "MaintainMgrImpl::deleteMTInfo>>recordSyncMessageForModification failed! errorCode is %ld");
    return rc::kOk;
}

}  // namespace

int MaintainMgrImpl::createMTInfo(MaintainInfo_C& maintainer) const {
    constexpr char kOperation[] = "MaintainMgrImpl::createMTInfo";
    const std::unique_lock lock(g_dataMutex);
    if (const int code = checkMaintainer(kOperation, maintainer)) return code;
    // `maintainer` is passed on as changeable, so anything the table call writes into it reaches
    // both the event and the caller.
    const int result = withConnection(
        kOperation, [&](auto& conn) { return CDBManagerMT::Instance()->createMTInfo(maintainer, conn); });
    if (result != rc::kOk)
        return refusal(result, "MaintainMgrImpl::createMTInfo>>id:%ld, errorCode: %ld", maintainer.id, result);
    KIVEvtCommon::sendCreateMTInfoEvent(maintainer);
    return rc::kOk;
}

int MaintainMgrImpl::modifyMTInfo(const MaintainInfo_C& maintainer) const {
    constexpr char kOperation[] = "MaintainMgrImpl::modifyMTInfo";
    const std::unique_lock lock(g_dataMutex);
    if (const int code = checkMaintainer(kOperation, maintainer)) return code;
    const int result = withConnection(
        kOperation, [&](auto& conn) { return CDBManagerMT::Instance()->modifyMTInfo(maintainer, conn); });
    if (result != rc::kOk)
        return refusal(result, "MaintainMgrImpl::modifyMTInfo>>modifyMTInfo fail. id:%ld, errorCode: %ld",
                       maintainer.id, result);
    KIVEvtCommon::sendModifyMTInfoEvent(maintainer);
    return rc::kOk;
}

// `refused` should come in empty, because the result is judged by it. For IDs 4 and 9 where only 4
// exists, 9 is refused, 4 is deleted and the result is `rc::kPartial`.
int MaintainMgrImpl::deleteMTInfo(const std::vector<int32_t>& ids, std::vector<IDResultDesc_C>& refused) const {
    constexpr char kOperation[] = "MaintainMgrImpl::deleteMTInfo";
    const std::unique_lock lock(g_dataMutex);
    std::vector<ModifyInfo_C> deviceChanges;
    const int result = withConnection(kOperation, [&](SAPooledConnection& conn) {
        std::set<int32_t> existing;
        KIV_STEP(CDBManagerMT::Instance()->queryMTInfo(ids, conn, existing),
                 "MaintainMgrImpl::deleteMTInfo>>queryMTInfo error! errorcode:%ld.");
        // Walks the request as given, so a missing ID named twice is refused twice, while
        // `existing`, a set, has each found ID once.
        for (const int32_t id : ids) {
            if (!existing.contains(id)) refused.push_back({id, rc::kNoSuchMaintainer});
        }
        // Comes after the loop, so the caller gets the refusals along with the failure, and no
        // transaction is begun for nothing.
        if (existing.empty()) return refusal(rc::kFailed, "MaintainMgrImpl::deleteMTInfo>>all check fail!");
        return inTransaction(kOperation, conn, [&] { return deleteMaintainers(existing, deviceChanges, conn); });
    });
    if (result != rc::kOk) return result;
    KIVEvtCommon::sendModifyDevMTInfoEvent(deviceChanges);
    // Takes the full request together with `refused`, since `ids` still includes those that were
    // not deleted.
    KIVEvtCommon::sendDeleteMTInfoEvent(ids, refused);
    return refused.empty() ? rc::kOk : rc::kPartial;
}

}  // namespace Oxelkiv
