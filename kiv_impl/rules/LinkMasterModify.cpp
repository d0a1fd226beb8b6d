/*
 * Changes attributes of existing links, one link or a batch at a time, and puts old values back.
 * Both kinds of modification check the values first and then share one path: the changes are
 * staged, the old values read, the links and the journal updated in one transaction, and the cache
 * follows only on success. Restoring takes the same path without the checks, and so can also write
 * a parent link, which a batch may not change. All of this needs the data lock held for writing.
 */
#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/rules/LinkMaster.h"
#include "kiv_impl/rules/Modification.h"
#include "platform/api/KIVUtility.h"

namespace Oxelkiv {
namespace {

using CachedLink = LinkCacheMgr::Entry;

// In lower case, as checkEachAttr passes the names on; an entry with a capital would match
// nothing.
constexpr std::string_view kChangeableAttrs[] = {"label", "parent_lk", "paras", "memo", "direction"};
constexpr char kStagingTable[] = "tbl_tmplink";

int checkDirection(const std::string& value) {
    if (!KIVUtils::isAllNum(value)) {
        return refusal(rc::kNotANumber, "LinkMaster::checkModifyAttr>> direction value must be number,val is %s.",
                       value);
    }
    // Zero is a number but no direction: 0 passes the digit test and gives rc::kInvalid here,
    // while a word has already given rc::kNotANumber.
    if (const int32_t direction = toInt32(value); direction >= 1 && direction <= kMaxLinkDirection) return rc::kOk;
    return refusal(rc::kInvalid, "LinkMaster::checkModifyAttr>> direction value: %s is not correct.", value);
}

/// A link without a stored record gives `rc::kDatabase`.
int getOldAttrVal(SAPooledConnection& conn, const ChangesByObjID& changes, std::vector<ModifyInfo_C>& oldValues) {
    if (const int code = CDBManagerLink::Instance()->getOldAttrVal(conn, changes, kStagingTable, oldValues))
        return code;
    // Fewer values than changes means that a link is cached but has no row.
    return oldValues.size() == changes.size() ? rc::kOk : rc::kDatabase;
}

/// The values and the journal rows are staged first, so the changes are two statements whatever the batch's size. All
/// goes in one transaction, which waits for the server only to read the old values and to commit.
int modifyToDB(const ChangesByObjID& changes, std::vector<ModifyInfo_C>* oldValues, SAPooledConnection& conn) {
    const CDBManagerLink& table = *CDBManagerLink::Instance();
    const CDBManagerSync& journal = *CDBManagerSync::Instance();
    return inTransaction("LinkMaster::modifyToDB", conn, [&] {
        if (const int code = table.CreateTmpLinkTbl(changes, conn, kStagingTable)) return code;
        // Must come before modifyLink, which overwrites the values read here.
        if (oldValues) {
            KIV_STEP(getOldAttrVal(conn, changes, *oldValues),
                     " LinkMaster::modifyToDB>>query old attr value fail! retCode is %ld.");
        }
        // The journal is given DNs, so the object IDs are translated back through the cache.
        const ChangesByDN byDN = changesByDN(*LinkCacheMgr::instance(), changes);
        uint32_t timer = 0;
        if (const int code =
                journal.recordSyncMessageForModification(byDN, objtype::kLink, timer, conn, kSyncStagingTable))
            return code;
        KIV_STEP(table.modifyLink(kStagingTable, changes, conn),
                 "LinkMaster::modifyToDB>>modifyLink failed! errorCode is %ld");
        KIV_STEP(journal.RecordSyncInfo(conn, kSyncStagingTable),
                 "LinkMaster::modifyToDB>>recordSyncMessageForModification failed! errorCode is %ld");
        return rc::kOk;
    });
}

/// Stores checked changes and applies them to the cache. The old values are read only when they are asked for.
int applyChanges(const ChangesByObjID& changes, std::vector<ModifyInfo_C>* oldValues = nullptr) {
    const int result = withConnection("LinkMaster::modifyToDB",
                                      [&](SAPooledConnection& conn) { return modifyToDB(changes, oldValues, conn); });
    // A failed write leaves the cache as it was, with the old values.
    if (result == rc::kOk) LinkCacheMgr::instance()->modifyLink(changes);
    return result;
}

}  // namespace

/// The checks of one request's attribute changes, against the caches. Its caller holds `g_dataMutex` for writing.
class LinkMaster::AttrChecks {
public:
    explicit AttrChecks(bool isBatch) : m_isBatch(isBatch) {}

    int checkModifyAttr(const CachedLink& link, const std::vector<ModifyAttr_C>& attrs) {
        return checkEachAttr("LinkMaster", attrs, kLinkTable, [&](const std::string& name, const std::string& value) {
            return check(link, name, value);
        });
    }

private:
    // Goes from the name to the value: an unknown attribute, a known one that may not change, then
    // the rules of the single attributes. For paras and memo there are none; checkEachAttr tests
    // their length once all attributes have passed.
    int check(const CachedLink& link, const std::string& name, const std::string& value) {
        const bool isParent = name == "parent_lk";
        if (!CFieldAndBit::isValidField(name, objtype::kLink)) {
            return refusal(rc::kUnknownAttribute, "LinkMaster::checkModifyAttr>> attr no exist! the attr is %s.", name);
        }
        if (std::ranges::count(kChangeableAttrs, name) == 0 || (m_isBatch && isParent)) {
            return refusal(rc::kNotModifiable,
                           "LinkMaster::checkModifyAttr>> can not modify attr exist! the attr is %s.", name);
        }
        if (name == "label") return checkLabel(link, value);
        if (name == "direction") return checkDirection(value);
        if (!isParent) return rc::kOk;
        // Refuses any value for a set, even an empty one. As a parent must be a set and a set gets
        // no new parent here, a checked change cannot make a link its own ancestor.
        if (link.is_set) {
            return refusal(
                rc::kLinkSetParentNotModifiable,
                "LinkMaster::checkModifyAttr>>checkParent fail,link = %s is linkset,cannot modify pareng_lk!", link.dn);
        }
        // The cached CRCs serve for the test because the ends are not changeable. An empty value
        // passes and takes the link out of its set.
        return checkParent("LinkMaster::checkModifyAttr", "parent link", value, link.left_ne_crc, link.right_ne_crc);
    }

    int checkLabel(const CachedLink& link, const std::string& label) {
        if (label.empty())
            return refusal(rc::kEmptyValue, "LinkMaster::checkModifyAttr>>modify label value can not be empty!.");
        // A label that matches the link's own passes here, without the check below and without an
        // entry in m_labels.
        if (KIVUtility::CompareLabel(label, link.label)) return rc::kOk;
        if (const int code = CKIVCommon::CheckLabel(label, m_labels)) {
            return refusal(code, "LinkMaster::checkModifyAttr>>CheckLabel(%s) fail(%ld)!.", label, code);
        }
        // Lets later items of the batch be checked against this label, which the cache does not
        // have yet.
        m_labels.insert(label);
        return rc::kOk;
    }

    const bool m_isBatch;
    /// The new labels of the request.
    std::set<std::string> m_labels;
};

int LinkMaster::ModifyLinkAttr(const std::string& dn, const std::vector<ModifyAttr_C>& attrs,
                               std::vector<ModifyAttr_C>& oldValues) const {
    requireDataWrite();
    const CachedLink* link = LinkCacheMgr::instance()->findByDN(dn);
    if (!link)
        return refusal(rc::kNoSuchObject, "LinkMaster::ModifyLinkAttr>>queryObjIDByDN failed! the link_dn is %s.", dn);
    // These checks are not for a batch, so parent_lk may change here.
    KIV_STEP(AttrChecks(false).checkModifyAttr(*link, attrs),
             "LinkMaster::ModifyLinkAttr>> checkModifyAttr invalid,ret=%ld.");
    std::vector<ModifyInfo_C> old;
    KIV_STEP(applyChanges({{link->obj_id, attrs}}, &old),
             "LinkCacheMgr::ModifyLinkAttr>> modify link attr from db fail,ret=%ld.");
    // There is a first entry, since getOldAttrVal fails unless it has one for the single change.
    oldValues = std::move(old.front().attrs);
    return rc::kOk;
}

int LinkMaster::ModifyLinkAttrVec(const std::vector<ModifyInfo_C>& items, std::vector<ModifyInfo_C>& oldValues,
                                  std::vector<ModifyInfo_C>& done, Refusals& refused) const {
    requireDataWrite();
    // One object for all items, so that m_labels spans the batch.
    AttrChecks checks(true);
    // In the order of the fields of BatchTraces: the first two formats take a DN, the others a
    // code, so %s and %ld must not change places.
    static constexpr BatchTraces kTraces = {
        "LinkMaster::ModifyLinkAttrVec>> modiAttrVec is null, the lk_dn is %s.",
        "LinkMaster::ModifyLinkAttrVec>>queryObjIDByDN failed! the link_dn is %s.",
        "LinkMaster::ModifyLinkAttrVec>> checkModifyAttr invalid, ret=%ld.",
        "LinkMaster::ModifyLinkAttrVec>>all link to be modified check fail, ret=%ld.",
        "LinkMaster::ModifyLinkAttrVec>> modify link from db fail,ret=%ld.",
    };
    return modifyBatch(
        kTraces, *LinkCacheMgr::instance(), items, done, refused,
        [&](const CachedLink& link, const auto& attrs) { return checks.checkModifyAttr(link, attrs); },
        [&](const ChangesByObjID& changes) { return applyChanges(changes, &oldValues); });
}

int LinkMaster::restoreLinkAttr(const std::vector<ModifyInfo_C>& oldValues) const {
    requireDataWrite();
    // Links that are not cached and items without attributes are passed over. No old values are
    // asked for, so none are read.
    return applyChanges(changesByObjID(*LinkCacheMgr::instance(), oldValues));
}

}  // namespace Oxelkiv
