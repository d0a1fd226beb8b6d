#include "kiv_impl/persistence/CDBManagerNEGroup.h"

#include "kiv_impl/persistence/ObjectTable.h"
#include "kiv_impl/persistence/QueryBatch.h"

namespace Oxelkiv {
namespace {

constexpr char kInsertMember[] = "insert into tbl_negroup2ne(gdn, dn) values(:1, :2)";

const RecordTable<NEGroup_C>& groupTable() {
    static const RecordTable<NEGroup_C> table(kGroupTable, {
                                                               field("dn", &NEGroup_C::dn),
                                                               field("label", &NEGroup_C::label),
                                                               field("class", &NEGroup_C::_cxx_class),
                                                               field("type", &NEGroup_C::type),
                                                               field("parent", &NEGroup_C::parent),
                                                               field("obj_id", &NEGroup_C::obj_id),
                                                               field("memo", &NEGroup_C::memo),
                                                           });
    return table;
}

/// Inserts the memberships that `forEachGroup` names by calling `add(group DN, member DNs)`, which the checks before
/// have made certain: the inserts travel with the next statement that is read, or with the commit.
template <typename ForEachGroup>
int insertMembers(std::string_view operation, SAPooledConnection& conn, ForEachGroup&& forEachGroup) {
    return guardDatabase(operation, [&] {
        SACommand insert(conn, kInsertMember);
        forEachGroup([&](const std::string& group, const auto& members) {
            for (const std::string& member : members) insert.AddRow(group, member);
        });
        insert.SendBatch();
    });
}

int appendDNs(std::string_view operation, SAPooledConnection& conn, const Sql& select, std::vector<std::string>& dns) {
    return queryRows(operation, conn, select, [&](const SACommand& row) { dns.push_back(row.text(0)); });
}

}  // namespace

int CDBManagerNEGroup::queryGPType(const std::vector<int32_t>& typeIDs, SAPooledConnection& conn,
                                   std::vector<TypeInfo_C>& types) const {
    return queryObjectType(typeIDs, kGroupTypeTable, conn, types);
}

int CDBManagerNEGroup::createNEGroup(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const {
    if (groups.empty()) {
        KIV_WARN("CDBManagerNEGroup::createNEGroup>>No node(s) need to insert.");
        return rc::kOk;
    }
    int result = addNEGroup(groups, conn);
    if (result != rc::kOk) {
        KIV_ERROR("CDBManagerNEGroup::createNEGroup>>addNEGroup fail, ret: %ld .", result);
    } else if (result = addNEGroup2NE(groups, conn); result != rc::kOk) {
        KIV_ERROR("CDBManagerNEGroup::createNEGroup>>addNEGroup2NE fail, ret: %ld .", result);
    }
    return result;
}

int CDBManagerNEGroup::addNEGroup(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const {
    for (const NEGroup_C& group : groups) {
        KIV_DETAIL("CDBManagerNEGroup::addNEGroup>>dn(%s),label(%s)", group.dn, group.label);
    }
    return guardDatabase("CDBManagerNEGroup::addNEGroup", [&] { groupTable().insert(conn, groups); });
}

int CDBManagerNEGroup::addNEGroup2NE(const std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const {
    return insertMembers("CDBManagerNEGroup::addNEGroup2NE", conn, [&](const auto& add) {
        for (const NEGroup_C& group : groups) add(group.dn, group.childNE);
    });
}

int CDBManagerNEGroup::addNEGroup2NE(const DNsByGroup& members, SAPooledConnection& conn) const {
    return insertMembers("CDBManagerNEGroup::addNEGroup2NE", conn, [&](const auto& add) {
        for (const auto& [group, dns] : members) add(group, dns);
    });
}

int CDBManagerNEGroup::addNEByModify(const ModNEGroup_C& change, SAPooledConnection& conn) const {
    if (change.addNE.empty()) KIV_WARN("CDBManagerNEGroup::addNEByModify>>No Node(s) need to add.");
    return insertMembers("CDBManagerNEGroup::addNEByModify", conn,
                         [&](const auto& add) { add(change.dn, change.addNE); });
}

int CDBManagerNEGroup::getGPInfo(SAPooledConnection& conn, const NodeSink<NEGroupNode>& takeGroup) const {
    constexpr char kSelect[] = "select dn, parent, label, type, class, obj_id from tbl_negroup";
    return streamRows("CDBManagerNEGroup::getGPInfo", conn, kSelect, [&](const SACommand& row) {
        NEGroupNode node;
        std::string dn;
        std::string_view parent;
        row.read(dn, parent, node.label, node.type, node.class_id, node.obj_id);
        node.dn_crc = crcOf(dn);
        node.parent_crc = crcOf(parent);
        takeGroup(std::move(node), std::move(dn));
    });
}

int CDBManagerNEGroup::queryGPByDN(const std::string& dn, const std::set<std::string>& attrs, NEGroup_C& group,
                                   SAPooledConnection& conn) const {
    QueryBatch batch("CDBManagerNEGroup::queryGPByDN", conn);
    const int result = queryGPByDN(dn, attrs, group, batch);
    return result != rc::kOk ? result : batch.read();
}

int CDBManagerNEGroup::queryGPByDN(const std::string& dn, const std::set<std::string>& attrs, NEGroup_C& group,
                                   QueryBatch& batch) const {
    auto selection = groupTable().select("dn", attrs, {"DN"});
    if (!selection) return rc::kUnknownAttribute;
    const Sql select = groupTable().selectFrom(*selection).add(" where dn = ").bind(dn);
    batch.add(select, [&group, selection = std::move(*selection)](const SACommand& row) {
        groupTable().fill(group, selection, row);
    });
    return rc::kOk;
}

int CDBManagerNEGroup::queryNEGroupByID(const std::vector<int32_t>& objIDs, const std::set<std::string>& attrs,
                                        std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const {
    groups.clear();
    if (objIDs.empty()) {
        KIV_WARN("CDBManagerNEGroup::queryNEGroupByID>>the objIDVec length is 0.");
        return rc::kOk;
    }
    const bool withMembers = attrs.empty() || attrs.contains("childNE");
    const bool withChildren = attrs.empty() || attrs.contains("childGroup");
    std::set<std::string> names = attrs;
    if (!attrs.empty() && (withMembers || withChildren)) names.insert("dn");
    const auto selection = groupTable().select("obj_id", names, {"OBJ_ID", "childNE", "childGroup"});
    if (!selection) return rc::kUnknownAttribute;

    int result =
        queryByKeys("CDBManagerNEGroup::queryNEGroupByID", conn,
                    groupTable().selectFrom(*selection).add(" where obj_id"), sortedUnique(objIDs), " order by obj_id",
                    [&](const SACommand& row) { groupTable().fill(groups.emplace_back(), *selection, row); });
    if (result == rc::kOk && withMembers) {
        result = queryNEGroup2NE(groups, conn);
        if (result != rc::kOk) KIV_ERROR("CDBManagerNEGroup::queryNEGroupByID>>queryNEGroup2NE fail.");
    }
    if (result == rc::kOk && withChildren) {
        result = queryChildGroup(groups, conn);
        if (result != rc::kOk) KIV_ERROR("CDBManagerNEGroup::queryNEGroupByID>>queryChildGroup fail.");
    }
    return result;
}

void CDBManagerNEGroup::queryNEGroupByID(const std::map<int32_t, std::string>& dnsByID, std::vector<NEGroup_C>& groups,
                                         QueryBatch& batch) const {
    groups.clear();
    const RecordTable<NEGroup_C>& table = groupTable();
    std::vector<int32_t> objIDs;
    for (const auto& [objID, dn] : dnsByID) objIDs.push_back(objID);
    batch.addByKeys(table.selectFrom(table.all()).add(" where obj_id"), objIDs, " order by obj_id",
                    [&table, &groups](const SACommand& row) { table.fill(groups.emplace_back(), table.all(), row); });
    for (const auto& [objID, dn] : dnsByID) {
        // The group's row has been read by then, unless it has none.
        const auto appendTo = [&groups, objID = objID](std::vector<std::string> NEGroup_C::*list) {
            return [&groups, objID, list](const SACommand& row) {
                const auto group = std::ranges::lower_bound(groups, objID, {}, &NEGroup_C::obj_id);
                if (group != groups.end() && group->obj_id == objID) ((*group).*list).push_back(row.text(0));
            };
        };
        batch.add(Sql("select dn from tbl_negroup2ne where gdn = ").bind(dn).add(" order by rowid"),
                  appendTo(&NEGroup_C::childNE));
        batch.add(Sql("select dn from tbl_negroup where parent = ").bind(dn).add(" order by obj_id"),
                  appendTo(&NEGroup_C::childGroup));
    }
}

int CDBManagerNEGroup::queryNEGroup2NE(std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const {
    for (NEGroup_C& group : groups) {
        group.childNE.clear();
        if (const int result = queryChildNEByDN(group.dn, group.childNE, conn); result != rc::kOk) {
            KIV_ERROR("CDBManagerNEGroup::queryNEGroup2NE>>queryChildNEByDN fail, gdn: %s .", group.dn);
            return result;
        }
    }
    return rc::kOk;
}

int CDBManagerNEGroup::queryChildGroup(std::vector<NEGroup_C>& groups, SAPooledConnection& conn) const {
    for (NEGroup_C& group : groups) {
        std::vector<std::string> children;
        if (const int result = queryChildGPByDN(group.dn, children, conn); result != rc::kOk) {
            KIV_ERROR("CDBManagerNEGroup::queryChildGroup>>queryChildGPByDN fail, gdn: %s .", group.dn);
            return result;
        }
        group.childGroup = std::move(children);
    }
    return rc::kOk;
}

int CDBManagerNEGroup::queryChildGPByDN(const std::string& dn, std::vector<std::string>& children,
                                        SAPooledConnection& conn) const {
    return appendDNs("CDBManagerNEGroup::queryChildGPByDN", conn,
                     Sql("select dn from tbl_negroup where parent = ").bind(dn).add(" order by obj_id"), children);
}

int CDBManagerNEGroup::queryChildNEByDN(const std::string& dn, std::vector<std::string>& members,
                                        SAPooledConnection& conn) const {
    QueryBatch batch("CDBManagerNEGroup::queryChildNEByDN", conn);
    queryChildNEByDN(dn, members, batch);
    return batch.read();
}

void CDBManagerNEGroup::queryChildNEByDN(const std::string& dn, std::vector<std::string>& members,
                                         QueryBatch& batch) const {
    batch.add(Sql("select dn from tbl_negroup2ne where gdn = ").bind(dn).add(" order by rowid"),
              [&members](const SACommand& row) { members.push_back(row.text(0)); });
}

int CDBManagerNEGroup::queryChildNEByDN(const std::string& dn, const std::set<std::string>& nes,
                                        std::set<std::string>& members, SAPooledConnection& conn) const {
    QueryBatch batch("CDBManagerNEGroup::queryChildNEByDN", conn);
    queryChildNEByDN(dn, nes, members, batch);
    return batch.read();
}

void CDBManagerNEGroup::queryChildNEByDN(const std::string& dn, const std::set<std::string>& nes,
                                         std::set<std::string>& members, QueryBatch& batch) const {
    // The group is compared here rather than in the statement, so that no plan can walk the group's memberships: a
    // plan made while the table was small may keep reading the group's rows to find a few NEs among them.
    batch.addByKeys(Sql("select gdn, dn from tbl_negroup2ne where dn"), nes, "", [&members, dn](const SACommand& row) {
        if (row.view(0) == dn) members.insert(row.text(1));
    });
}

int CDBManagerNEGroup::queryClass2SingleNE(const std::list<int32_t>& classIDs, const std::set<std::string>& nes,
                                           SAPooledConnection& conn,
                                           std::map<int32_t, std::set<std::string>>& membersByClass) const {
    QueryBatch batch("CDBManagerNEGroup::queryClass2SingleNE", conn);
    queryClass2SingleNE(classIDs, nes, batch, membersByClass);
    return batch.read();
}

void CDBManagerNEGroup::queryClass2SingleNE(const std::list<int32_t>& classIDs, const std::set<std::string>& nes,
                                            QueryBatch& batch,
                                            std::map<int32_t, std::set<std::string>>& membersByClass) const {
    // The class is compared here rather than in the statement, so that no plan can walk a whole class's memberships.
    const Sql select(
        "select tbl_negroup.class, tbl_negroup2ne.dn from tbl_negroup2ne, tbl_negroup "
        "where tbl_negroup.dn = tbl_negroup2ne.gdn and tbl_negroup2ne.dn");
    batch.addByKeys(
        select, nes, "",
        [&membersByClass, classes = std::set<int32_t>(classIDs.begin(), classIDs.end())](const SACommand& row) {
            if (const int32_t classID = row.integer(0); classes.contains(classID))
                membersByClass[classID].insert(row.text(1));
        });
}

}  // namespace Oxelkiv
