/*
 * Stores subnets and their types through RecordTable and the helpers shared by the other managers,
 * and adds the SQL that only subnets need. Most methods work on the connection the caller passes
 * in, so several calls can share one transaction; reading the type icons is the exception and
 * borrows its own. One column map serves the inserts, the sends and the queries by ID, so a column
 * added there reaches all three. The tree reader and the root setup write out their own column
 * names and must be kept in step by hand.
 */
#include "kiv_impl/persistence/CDBManagerSN.h"

#include "kiv_impl/persistence/ObjectTable.h"
#include "kiv_impl/persistence/RowUpdater.h"

namespace Oxelkiv {
namespace {

// Built on the first call and shared from then on; initialisation of a function-local static is
// thread-safe. Each entry ties a column name to the member it is read into and written from, so
// the names must match the columns of the table.
const RecordTable<Subnet_C>& subnetTable() {
    static const RecordTable<Subnet_C> table(kSubnetTable, {
                                                               field("dn", &Subnet_C::dn),
                                                               field("label", &Subnet_C::label),
                                                               field("parent_sn", &Subnet_C::parent_sn),
                                                               field("type", &Subnet_C::type),
                                                               field("paras", &Subnet_C::paras),
                                                               field("memo", &Subnet_C::memo),
                                                               field("owner", &Subnet_C::owner),
                                                               field("data_status", &Subnet_C::data_status),
                                                               field("obj_id", &Subnet_C::obj_id),
                                                               syncField<Subnet_C>(),
                                                           });
    return table;
}

}  // namespace

int CDBManagerSN::clearAllTableData(SAPooledConnection& conn) const {
    return clearTables("CDBManagerSN::clearAllTableData", conn, {kSubnetTable, kSubnetTypeTable});
}

int CDBManagerSN::createSNType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn, bool clearFirst) const {
    return storeTypes("CDBManagerSN::createSNType", types, kSubnetTypeTable, conn, clearFirst);
}

int CDBManagerSN::deleteSNType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn) const {
    return deleteObjectType(types, kSubnetTypeTable, conn);
}

int CDBManagerSN::querySNType(const std::vector<int32_t>& typeIDs, SAPooledConnection& conn,
                              std::vector<TypeInfo_C>& types) const {
    return queryObjectType(typeIDs, kSubnetTypeTable, conn, types);
}

int CDBManagerSN::querySNType(SAPooledConnection& conn, std::vector<TypeInfo_C>& types) const {
    return queryObjectType(kSubnetTypeTable, conn, types);
}

int CDBManagerSN::GetSNTypeParas(const std::vector<int32_t>& typeIDs, std::map<int32_t, std::string>& icons,
                                 bool mapIcon) const {
    constexpr char kOperation[] = "CDBManagerSN::GetSNTypeParas";
    return withConnection(kOperation, [&](SAPooledConnection& conn) {
        icons.clear();
        Sql select("select type_id, featurevalue from tbl_sntype where featurename = ");
        // The statement stops right after the column name because queryByKeys completes the
        // condition with the keys and then appends the ordering.
        select.bind(mapIcon ? "map-icon" : "tree-icon").add(" and type_id");
        // try_emplace keeps the first value seen for a type, and the ordering by rowid makes that
        // the row with the lowest rowid. If type 5 has "a" in rowid 10 and "b" in rowid 12, the
        // map holds "a". Dropping the ordering would make the choice arbitrary.
        return queryByKeys(kOperation, conn, select, sortedUnique(typeIDs), " order by type_id, rowid",
                           [&](const SACommand& row) { icons.try_emplace(row.integer(0), row.view(1)); });
    });
}

int CDBManagerSN::extendSNInfo(std::vector<Subnet_C>& subnets) const {
    std::vector<int32_t> typeIDs;
    // Types may repeat here; GetSNTypeParas removes the duplicates before it queries.
    for (const Subnet_C& subnet : subnets) typeIDs.push_back(subnet.type);
    std::map<int32_t, std::string> icons;
    if (const int result = GetSNTypeParas(typeIDs, icons, true); result != rc::kOk) {
        KIV_ERROR("CDBManagerSN::extendSNInfo>>GetSNTypeParas fail, ret: %ld .", result);
        return result;
    }
    // Reached only when the icons were read, which is why a failure leaves the subnets as they
    // were. A type without an icon is merely logged, also for a subnet that has paras of its own,
    // and the result is still kOk.
    for (Subnet_C& subnet : subnets) {
        const auto icon = icons.find(subnet.type);
        if (icon == icons.end()) {
            KIV_WARN("CDBManagerSN::extendSNInfo>>type %ld does not exist or has no map icon.", subnet.type);
        } else if (subnet.paras.empty()) {
            subnet.paras = icon->second;
        }
    }
    return rc::kOk;
}

int CDBManagerSN::createSubnet(const std::vector<Subnet_C>& subnets, SAPooledConnection& conn) const {
    return createSubnet(pointersTo(subnets), conn);
}

int CDBManagerSN::sendSubnets(const std::vector<Subnet_C>& subnets, SAPooledConnection& conn) const {
    return guardDatabase("CDBManagerSN::createSubnet", [&] { subnetTable().send(conn, subnets); });
}

int CDBManagerSN::createSubnet(const std::vector<const Subnet_C*>& subnets, SAPooledConnection& conn) const {
    // An empty list is only logged; the call still goes on to the insert.
    if (subnets.empty()) KIV_WARN("CDBManagerSN::createSubnet>>No subnet(s) need to insert.");
    return guardDatabase("CDBManagerSN::createSubnet", [&] { subnetTable().insert(conn, subnets); });
}

// The root is taken by value because its object ID is filled in here. Existence is tested on the
// dn '/', so the caller must pass a root with exactly that dn, or the next call would not find the
// stored row.
int CDBManagerSN::initRootSubnet(Subnet_C root, SAPooledConnection& conn) const {
    constexpr char kOperation[] = "CDBManagerSN::initRootSubnet";
    return guardDatabase(kOperation, [&] {
        SACommand exists(conn, "select obj_id from tbl_sn where dn = '/'");
        exists.Execute();
        if (exists.FetchNext()) {
            SACommand(conn, "update tbl_sn set label = :1 where dn = '/'").Execute(root.label);
            return rc::kOk;
        }
        // An object ID is taken only once the row is known to be missing, so repeated calls with
        // an existing root use up none.
        std::vector<int32_t> objIDs;
        if (const int result = takeObjIDs(kOperation, 1, objIDs); result != rc::kOk) return result;
        root.obj_id = objIDs.front();
        subnetTable().insert(conn, std::vector{&root});
        return rc::kOk;
    });
}

int CDBManagerSN::querySNByID(const std::vector<int32_t>& objIDs, std::string_view idTable,
                              const std::set<std::string>& attrs, std::vector<Subnet_C>& subnets,
                              SAPooledConnection& conn) const {
    return queryByObjID("CDBManagerSN::querySNByID", subnetTable(), objIDs, idTable, attrs, subnets, conn);
}

int CDBManagerSN::getSNInfo(SAPooledConnection& conn, const TreeNodeSink<SubnetNode>& takeSubnet) const {
    // The column order must match the arguments of row.read below, which are filled by position.
    constexpr char kSelect[] = "select dn, parent_sn, label, type, obj_id, sync from tbl_sn";
    return streamRows("CDBManagerSN::getSNInfo", conn, kSelect, [&](const SACommand& row) {
        SubnetNode node;
        std::string dn;
        std::string_view parent;
        row.read(dn, parent, node.label, node.type, node.obj_id, node.sync);
        // The parent is trimmed before its checksum is taken, so that padding in the column does
        // not keep it from equalling the checksum of the parent's own dn. It is a view and is
        // copied into a string for the sink, while dn can be moved because its checksum is already
        // computed.
        parent = trimmed(parent);
        node.dn_crc = crcOf(dn);
        node.parent_sn_crc = crcOf(parent);
        takeSubnet(std::move(node), std::move(dn), std::string(parent));
    });
}

int CDBManagerSN::modifySubnet(const ChangesByObjID& changes, SAPooledConnection& conn, RowCheck check) const {
    constexpr char kOperation[] = "CDBManagerSN::modifySubnet";
    // Checks the whole request in a first pass, so that one bad value in the last subnet stops the
    // call before the first is written. For data_status, "3" and "" pass and "abc" returns
    // kDatabase; the name is compared without regard to case.
    for (const auto& [objID, attrs] : changes) {
        for (const auto& [name, value] : attrs) {
            if (equalsIgnoreCase(name, "data_status") && !value.empty() && !parseInteger(value)) {
                KIV_ERROR("%s>>attr %s value:%s out of limits!", kOperation, name, value);
                return rc::kDatabase;
            }
        }
    }
    return modifyEachRow(kOperation, "ne", conn, kSubnetTable, "obj_id", changes, check);
}

int CDBManagerSN::deleteSubnet(const std::vector<int32_t>& objIDs, std::string_view idTable,
                               SAPooledConnection& conn) const {
    return deleteNode(conn, kSubnetTable, objIDs, idTable);
}

}  // namespace Oxelkiv
