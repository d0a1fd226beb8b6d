#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/KeyLists.h"
#include "kiv_impl/persistence/RowUpdater.h"

namespace Oxelkiv {
namespace {

/// A modification accepts no higher type, although the column could hold one.
constexpr int64_t kHighestNewType = INT16_MAX;

}  // namespace

int CDBManagerNEGroup::modifyNEGroup(const std::vector<ModNEGroup_C>& changes, SAPooledConnection& conn) const {
    if (changes.empty()) KIV_WARN("CDBManagerNEGroup::modifyNEGroup>>No ModNEGroup(s) need to modify.");
    for (const ModNEGroup_C& change : changes) {
        int result = updateAttrByModify(change, conn);
        if (result != rc::kOk) {
            KIV_ERROR("CDBManagerNEGroup::modifyNEGroup>>updateAttrByModify fail, ret: %ld .", result);
        } else if (result = addNEByModify(change, conn); result != rc::kOk) {
            KIV_ERROR("CDBManagerNEGroup::modifyNEGroup>>addNEByModify fail, ret: %ld .", result);
        } else if (result = removeNEByModify(change, conn); result != rc::kOk) {
            KIV_ERROR("CDBManagerNEGroup::modifyNEGroup>>removeNEByModify fail, ret: %ld .", result);
        }
        if (result != rc::kOk) return result;
    }
    return rc::kOk;
}

int CDBManagerNEGroup::updateAttrByModify(const ModNEGroup_C& change, SAPooledConnection& conn) const {
    constexpr char kOperation[] = "CDBManagerNEGroup::updateAttrByModify";
    if (change.attrs.empty()) KIV_ERROR("CDBManagerNEGroup::updateAttrByModify>>modify tags is null!");
    for (const auto& [name, value] : change.attrs) {
        if (equalsIgnoreCase(name, "type") && toInt64(value) > kHighestNewType) {
            KIV_ERROR(" CDBManagerNEGroup::updateAttrByModify>>attr %s value:%ld out of limits!", name, toInt64(value));
            return rc::kDatabase;
        }
    }
    return guardDatabase(kOperation, [&] {
        RowUpdater updater(kOperation, conn, kGroupTable, RowCheck::kSent);
        if (!updater.add(change.attrs, Sql("dn = ").bind(change.dn))) return rc::kDatabase;
        updater.finish();
        return rc::kOk;
    });
}

int CDBManagerNEGroup::removeNEByModify(const ModNEGroup_C& change, SAPooledConnection& conn) const {
    if (change.removeNE.empty()) KIV_WARN("CDBManagerNEGroup::removeNEByModify>>No group_ne relation need to delete.");
    return executeByKeys("CDBManagerNEGroup::removeNEByModify", conn,
                         Sql("delete from tbl_negroup2ne where gdn = ").bind(change.dn).add(" and dn"),
                         change.removeNE);
}

int CDBManagerNEGroup::modifyNEGroup(const DNsByGroup& groupsByParent, SAPooledConnection& conn) const {
    return executeByKeyLists("CDBManagerNEGroup::modifyNEGroup", conn, "update tbl_negroup set parent = ", " where dn",
                             groupsByParent);
}

int CDBManagerNEGroup::modifyNEGroup2NE(
    const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& moves,
    SAPooledConnection& conn) const {
    return guardDatabase("CDBManagerNEGroup::modifyNEGroup2NE", [&] {
        SACommand update(conn, "update tbl_negroup2ne set gdn = :1 where gdn = :2 and dn = :3");
        for (const auto& [target, memberships] : moves) {
            for (const auto& [member, group] : memberships) update.AddRow(target, group, member);
        }
        update.SendBatch();
    });
}

int CDBManagerNEGroup::deleteNEGroup(const std::vector<std::string>& dns, SAPooledConnection& conn) const {
    if (dns.empty()) KIV_WARN("CDBManagerNEGroup::deleteNEGroup>>No Node(s) need to delete.");
    return executeByKeys("CDBManagerNEGroup::deleteNEGroup", conn, Sql("delete from tbl_negroup where dn"), dns);
}

int CDBManagerNEGroup::deleteNEGroup2NE(const std::vector<std::string>& dns, SAPooledConnection& conn,
                                        bool byGroup) const {
    if (dns.empty()) KIV_WARN("CDBManagerNEGroup::deleteNEGroup2NE>>No Node(s) need to delete.");
    return executeByKeys("CDBManagerNEGroup::deleteNEGroup2NE", conn,
                         Sql("delete from tbl_negroup2ne where ").add(byGroup ? "gdn" : "dn"), dns);
}

int CDBManagerNEGroup::deleteNEGroup2NE(const DNsByGroup& members, SAPooledConnection& conn) const {
    return executeByKeyLists("CDBManagerNEGroup::deleteNEGroup2NE", conn,
                             "delete from tbl_negroup2ne where gdn = ", " and dn", members);
}

}  // namespace Oxelkiv
