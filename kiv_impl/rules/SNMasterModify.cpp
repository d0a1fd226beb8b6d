// Attributes and moves of subnets.

#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "kiv_impl/rules/Modification.h"
#include "kiv_impl/rules/SNMaster.h"
#include "platform/api/KIVUtility.h"

namespace Oxelkiv {
namespace {

using CachedSubnet = SubnetCacheMgr::Entry;

/// In the order in which their old values are handed out.
constexpr std::string_view kChangeableAttrs[] = {"label", "parent_sn", "paras", "memo", "data_status"};

// Must run in the same transaction as the change and before it, or it would read the new values.
// The IDs are placed in a temporary table on this connection, which the query then names.
int getOldAttrVal(SAPooledConnection& conn, const ChangesByObjID& changes, std::vector<ModifyInfo_C>& oldValues) {
    constexpr char kIDTable[] = "tbl_tmpsnint";
    const CDBManagerSN& table = *CDBManagerSN::Instance();
    const std::vector<int32_t> objIDs = objIDsOf(changes);
    std::vector<Subnet_C> stored;
    KIV_STEP(table.BulkInsertIntToTbl(objIDs, conn, kIDTable, true),
             " SNMaster::getOldAttrVal>>BulkInsertIntToTbl failed! ErrorCode is %ld.");
    KIV_STEP(table.querySNByID(objIDs, kIDTable, {}, stored, conn),
             "SNMaster::getOldAttrVal>>querySNByID fail! retCode is %ld.");
    // Passing the list of changeable attributes fixes the order of the old values, whatever order
    // the request used.
    return collectOldValues(stored, changes, kChangeableAttrs, oldValues);
}

/// Stores checked changes and applies them to the cache. The old values are read only when they are asked for.
int applyChanges(const ChangesByObjID& changes, std::vector<ModifyInfo_C>* oldValues = nullptr) {
    SubnetCacheMgr& cache = *SubnetCacheMgr::instance();
    const int result = withTransaction("SNMaster::modifyToDB", [&](SAPooledConnection& conn) {
        // The rows whose old values were read need not be counted again.
        if (oldValues) {
            // A failed read ends the transaction before anything is changed, so no change is
            // stored whose old values are unknown.
            KIV_STEP(getOldAttrVal(conn, changes, *oldValues),
                     " SNMaster::modifyToDB>>query old attr value fail! retCode is %d.");
        }
        // Restoring and moving pass no list for old values and therefore take the counting check.
        const RowCheck check = oldValues ? RowCheck::kSent : RowCheck::kCount;
        KIV_STEP(CDBManagerSN::Instance()->modifySubnet(changes, conn, check),
                 "SNMaster::modifyToDB>>modifySubnet failed! errorCode is %ld");
        // The changes are keyed by object ID, while the journal needs DNs; these are looked up in
        // the cache, which the changes have not reached yet.
        KIV_STEP(journalModification(changesByDN(cache, changes), objtype::kSubnet, conn),
                 "SNMaster::modifyToDB>>recordSyncMessageForModification failed! errorCode is %ld");
        return rc::kOk;
    });
    // A failed transaction leaves the cache as it was, so later checks do not build on values that
    // were not stored.
    if (result == rc::kOk) cache.modifySN(changes);
    return result;
}

/// Whether a subnet may join its new siblings: those below `parent`, and those that move with it.
bool isLabelFreeBelow(const std::string& parent, const CachedSubnet& subnet, const std::set<std::string>& movedLabels) {
    // Two places are searched because subnets that move together are not yet below the new parent
    // in the cache. If X and Y, both labelled "a", move to an empty parent, the cache finds no
    // conflict but the moved labels do.
    if (KIVUtils::IsRepeatLabelOnSubnet()) return true;
    if (movedLabels.contains(subnet.label)) {
        KIV_ERROR("SNMaster::checkNewParent>> obj_id:%d label:%s is exist in the object to be moved.", subnet.obj_id,
                  subnet.label);
        return false;
    }
    if (!SubnetCacheMgr::instance()->labelIsExist(subnet.label, parent, kNotCached)) return true;
    KIV_ERROR("SNMaster::checkNewParent>> label is repeat,dn %s, newParentDN:%s, label:%s, ret=%d", subnet.dn, parent,
              subnet.label, rc::kLabelInUse);
    return false;
}

}  // namespace

/// The checks of one request's attribute changes, against the caches. Its caller holds `g_dataMutex` for writing.
class SNMaster::AttrChecks {
public:
    // Use one object per request: it remembers the new labels, so that later items are compared
    // with earlier ones.
    explicit AttrChecks(bool isBatch) : m_isBatch(isBatch) {}

    int checkModifyAttr(const CachedSubnet& subnet, const std::vector<ModifyAttr_C>& attrs) {
        return checkEachAttr("SNMaster", attrs, kSubnetTable, [&](const std::string& name, const std::string& value) {
            return check(subnet, name, value);
        });
    }

private:
    // The order decides which code a caller sees: an unknown name gives kUnknownAttribute, a known
    // one outside the changeable list gives kNotModifiable. Tests on the value follow only after
    // the name was accepted.
    int check(const CachedSubnet& subnet, const std::string& name, const std::string& value) {
        const bool isParent = name == "parent_sn";
        if (!CFieldAndBit::isValidField(name, objtype::kSubnet)) {
            return refusal(rc::kUnknownAttribute, "SNMaster::checkModifyAttr>> attr no exist! the attr is %s.", name);
        }
        // In a batch parent_sn counts as unchangeable although it is in the list. An ancestor
        // check against the cache would not see the other parent changes of the same batch.
        if (std::ranges::count(kChangeableAttrs, name) == 0 || (m_isBatch && isParent)) {
            return refusal(rc::kNotModifiable, "SNMaster::checkModifyAttr>> unmodify attr exist! the attr is %s.",
                           name);
        }
        if (name == "data_status" && !isDataStatus(value)) {
            return refusal(rc::kNotANumber, "SNMaster::checkModifyAttr>> data_status value must be number,val is %s.",
                           value);
        }
        // The root subnet has to stay on top of the tree, so its parent is refused whatever the
        // value is.
        if (isParent && subnet.dn == kRootSubnetDN) {
            return refusal(rc::kRootParentNotModifiable,
                           "SNMaster::checkModifyAttr>>root: %s parent_sn can not be modify!.", name);
        }
        // From here on only label and parent_sn remain, and neither may be empty. The other
        // attributes are done: paras and memo take any value here, and data_status was tested
        // above.
        if (!isParent && name != "label") return rc::kOk;
        if (value.empty())
            return refusal(rc::kEmptyValue, "SNMaster::checkModifyAttr>>modify %s value can not be empty!.", name);
        if (!isParent) return checkLabel(subnet, value);
        // The new parent has to exist and be able to hold subnets before its ancestors are
        // collected for the test for cycles.
        if (const int code = checkParentDN(value)) return code;
        return checkNotItsOwnAncestor(subnet.dn, value, ancestorsOf(value));
    }

    /// Where labels are unique below a parent, that is the parent which the subnet has before the change.
    int checkLabel(const CachedSubnet& subnet, const std::string& label) {
        // An unchanged label is accepted at once, since a search among the siblings would come
        // upon the subnet itself.
        if (KIVUtility::CompareLabel(label, subnet.label)) return rc::kOk;
        const std::string parent = KIVUtils::IsRepeatLabelOnSubnet() ? "" : parentOf(subnet.dn);
        // The set holds the labels that earlier items of the request have taken, which the cache
        // cannot know. If two subnets below P are both to be called "x", the second check is given
        // the "x" of the first.
        if (const int code = CKIVCommon::CheckLabel(label, m_labels[parent], parent)) {
            return refusal(code, "SNMaster::checkModifyAttr>>CheckLabel(%s) fail(%d)!.", label, code);
        }
        // Recorded only after the check passed, so a refused label stays free for the next item.
        m_labels[parent].insert(label);
        return rc::kOk;
    }

    const bool m_isBatch;
    /// The new labels of the request: by parent where they are unique below one, else all under "".
    std::map<std::string, std::set<std::string>> m_labels;
};

int SNMaster::ModifySubnet(const std::string& dn, const std::vector<ModifyAttr_C>& attrs,
                           std::vector<ModifyAttr_C>& oldValues) const {
    requireDataWrite();
    // The pointer leads into the cache, so the object ID is taken from it before the changes are
    // applied.
    const CachedSubnet* subnet = SubnetCacheMgr::instance()->findByDN(dn);
    if (!subnet)
        return refusal(rc::kNoSuchObject, " SNMaster::ModifySubnet>>queryObjIDByDN failed! the sn_dn is %s.", dn);
    KIV_STEP(AttrChecks(false).checkModifyAttr(*subnet, attrs),
             "SNMaster::ModifySubnet>> checkModifyAttr invalid,ret=%ld.");
    std::vector<ModifyInfo_C> old;
    KIV_STEP(applyChanges({{subnet->obj_id, attrs}}, &old),
             "SNMaster::ModifySubnet>> modify subnet from db fail,ret=%ld.");
    // One object was changed, so its entry is the first in the list. The caller's list is replaced
    // only on success and stays as it was after a failure.
    oldValues = std::move(old.front().attrs);
    return rc::kOk;
}

int SNMaster::ModifySubnetVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                              std::vector<ModifyInfo_C>& done, Refusals& refused) const {
    requireDataWrite();
    // Shared by all items of the batch through the callback below; a new object per item would
    // miss two items that ask for the same label.
    AttrChecks checks(true);
    static constexpr BatchTraces kTraces = {
        "SNMaster::ModifySubnetVec>> modiAttrVec is null, the sn_dn is %s.",
        " SNMaster::ModifySubnetVec>>queryObjIDByDN failed! the sn_dn is %s.",
        "SNMaster::ModifySubnetVec>> checkModifyAttr invalid, ret=%ld.",
        "SNMaster::ModifySubnetVec>> all subnet to be modified check fail, ret=%ld.",
        "SNMaster::ModifySubnetVec>> modify subnet from db fail,ret=%ld.",
    };
    // The common batch code calls the first function to check an item's attributes and the second
    // to store the changes. The second passes the list for old values, so these are read in the
    // transaction that changes them.
    return modifyBatch(
        kTraces, *SubnetCacheMgr::instance(), items, done, refused,
        [&](const CachedSubnet& subnet, const auto& attrs) { return checks.checkModifyAttr(subnet, attrs); },
        [&](const ChangesByObjID& changes) { return applyChanges(changes, &oldValues); });
}

// The attribute checks are skipped on purpose of an undo: values that were handed out earlier go
// back as they are, parent_sn included, which a batch change would refuse. Pass only such values.
int SNMaster::restoreSubnet(const std::vector<ModifyInfo_C>& oldValues) const {
    requireDataWrite();
    return applyChanges(changesByObjID(*SubnetCacheMgr::instance(), oldValues));
}

// Guards the tree against cycles. With root above A above P, moving A below P finds A among the
// ancestors of P and gives kSubnetBelowOwnChild; moving P below P gives kSubnetBelowItself. The
// ancestors are passed in so that a move of many subnets collects them once.
int SNMaster::checkNotItsOwnAncestor(const std::string& dn, const std::string& parent, const DNSet& ancestors) {
    if (dn == parent) {
        KIV_WARN("SNMaster::checkNewParent>> move sn to self, parent is %s", parent);
        return rc::kSubnetBelowItself;
    }
    // The root subnet is above everything, also above what damaged data has cut off from it.
    if (dn != kRootSubnetDN && !ancestors.contains(dn)) return rc::kOk;
    KIV_WARN("SNMaster::checkNewParent>> move sn to child, parent is %s, child is %s", parent, dn);
    return rc::kSubnetBelowOwnChild;
}

// Failures differ in reach. An unfit parent refuses all subnets with the same code, and a taken
// label stops the whole move, while a subnet that would form a cycle is refused alone and the
// others go on. After false the valid list may be partly filled and must not be used.
bool SNMaster::checkNewParent(const std::string& newParent, const DNVec& dns, DNVec& valid, Refusals& refused) {
    if (const int code = checkParentDN(newParent)) {
        for (const std::string& dn : dns) refused.push_back({dn, code});
        return false;
    }
    const DNSet ancestors = ancestorsOf(newParent);
    std::set<std::string> movedLabels;
    for (const std::string& dn : dns) {
        // The result is used without a test for null, so the caller must pass cached DNs;
        // MoveSubnet sorts out the others beforehand.
        const CachedSubnet& subnet = *SubnetCacheMgr::instance()->findByDN(dn);
        // The new parent itself skips the label test, so that naming it among the moved subnets
        // gives kSubnetBelowItself for that subnet instead of stopping the move.
        if (dn != newParent && !isLabelFreeBelow(newParent, subnet, movedLabels)) {
            refused.push_back({dn, rc::kLabelInUse});
            return false;
        }
        if (const int code = checkNotItsOwnAncestor(dn, newParent, ancestors)) {
            refused.push_back({dn, code});
        } else {
            // Only accepted subnets reserve their label, since a refused one does not arrive below
            // the new parent.
            movedLabels.insert(subnet.label);
            valid.push_back(dn);
        }
    }
    if (valid.empty()) KIV_ERROR("SNMaster::checkNewParent>> all sn are invalid!");
    return !valid.empty();
}

int SNMaster::MoveSubnet(const std::string& newParent, const DNVec& dns, MovedSubnets& moved, Refusals& refused) const {
    requireDataWrite();
    const SubnetCacheMgr& cache = *SubnetCacheMgr::instance();
    DNVec known;
    for (const std::string& dn : dns) {
        // Unknown DNs are reported and left out, and the known ones still move. This filter also
        // upholds what checkNewParent requires of its input.
        if (cache.dnIsExist(dn)) {
            known.push_back(dn);
        } else {
            refused.push_back({dn, rc::kNoSuchObject});
        }
    }
    DNVec valid;
    if (!checkNewParent(newParent, known, valid, refused))
        return refusal(rc::kInvalid, "SNMaster::MoveSubnet>> check valid fail!");

    moved.dns = withoutRepeats(std::move(valid));
    // Has to come before the changes are applied, as the cache then knows only the new parent and
    // the way back would be lost.
    cache.getParent(moved.dns, moved.oldParents);
    ChangesByObjID changes;
    // Moving is a change of the single attribute parent_sn, so it takes the same path to database,
    // journal and cache as other changes.
    for (const std::string& dn : moved.dns) changes[cache.queryObjIDByDN(dn)] = {{"parent_sn", newParent}};
    // No old values are requested, because the former parents collected above are enough to undo a
    // move.
    const int result = applyChanges(changes);
    if (result == rc::kOk) return result;
    // When the subnets are known not to be stored, the refused list gets no entry for them and the
    // returned code alone tells of the failure.
    refuseIfInDoubt(moved.dns, refused);
    return refusal(result, "SNMaster::moveToDB>> modify subnet fail!");
}

}  // namespace Oxelkiv
