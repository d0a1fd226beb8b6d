/*
 * Stores, reads and changes the network element rows of tbl_ne, and has their features written and
 * read alongside. Whole records go through one column mapping, while the narrower queries and
 * updates use their own SQL. The reads that take a QueryBatch only add to it: their output is
 * complete after the caller has run the batch, so the vectors passed in must live until then.
 * Updates that touch many rows add conditions that leave out rows already holding the new value.
 */
#include "kiv_impl/persistence/CDBManagerNE.h"

#include "kiv_impl/persistence/ObjectTable.h"
#include "kiv_impl/persistence/QueryBatch.h"
#include "kiv_impl/persistence/RowUpdater.h"

namespace Oxelkiv {
namespace {

// The single mapping between tbl_ne and the record, used for inserting, selecting and taking rows.
// Features are not among its columns, which is why the methods below handle them in separate
// calls.
const RecordTable<NE_C>& neTable() {
    static const RecordTable<NE_C> table(kNETable, {
                                                       field("dn", &NE_C::dn),
                                                       field("ipaddr", &NE_C::ipaddr),
                                                       field("label", &NE_C::label),
                                                       field("parent_sn", &NE_C::parent_sn),
                                                       field("type", &NE_C::type),
                                                       field("paras", &NE_C::paras),
                                                       field("memo", &NE_C::memo),
                                                       field("owner", &NE_C::owner),
                                                       field("data_status", &NE_C::data_status),
                                                       field("version", &NE_C::version),
                                                       field("timezone", &NE_C::timezone),
                                                       field("location", &NE_C::location),
                                                       field("parent_ne", &NE_C::parent_ne),
                                                       field("comm_paras", &NE_C::comm_paras),
                                                       field("pri_status", &NE_C::pri_status),
                                                       field("sec_status", &NE_C::sec_status),
                                                       field("category", &NE_C::category),
                                                       field("secu_reg", &NE_C::secu_reg),
                                                       field("secu_class", &NE_C::secu_class),
                                                       field("obj_id", &NE_C::obj_id),
                                                       field("sync", &NE_C::sync),
                                                       field("gdn", &NE_C::gdn),
                                                       field("codeset", &NE_C::codeset),
                                                       field("interfaceid", &NE_C::interfaceid),
                                                   });
    return table;
}

}  // namespace

int CDBManagerNE::clearAllTableData(SAPooledConnection& conn) const {
    return clearTables("CDBManagerNE::clearAllTableData", conn,
                       {kNETable, kNETypeTable, "tbl_nefeature", "tbl_idresource"});
}

int CDBManagerNE::createNE(const std::vector<NE_C>& nes, SAPooledConnection& conn) const {
    // Passes pointers into `nes`, so nothing is copied; they are needed only during this call.
    return createNE(pointersTo(nes), conn);
}

int CDBManagerNE::createNE(const std::vector<const NE_C*>& nes, SAPooledConnection& conn) const {
    if (nes.empty()) {
        KIV_WARN("CDBManagerNE::createNE>>No node(s) need to insert.");
        return rc::kOk;
    }
    return guardDatabase("CDBManagerNE::createNE", [&] {
        // The rows go first and their features second, under the same guard. A failure of the
        // features is returned as the result of the whole call, although the rows have been sent
        // by then; undoing them is left to the caller's transaction.
        neTable().send(conn, nes);
        const int result = createNEFeature(nes, conn);
        if (result != rc::kOk) KIV_ERROR("CDBManagerNE::createNE>>createNEFeature fail, ret: %ld .", result);
        return result;
    });
}

int CDBManagerNE::queryNEByID(const std::vector<int32_t>& objIDs, std::string_view idTable,
                              const std::set<std::string>& attrs, std::vector<NE_C>& nes,
                              SAPooledConnection& conn) const {
    QueryBatch batch("CDBManagerNE::queryNEByID", conn);
    const int result = queryNEByID(objIDs, idTable, attrs, nes, batch);
    // The batch is run only when the request was accepted; after an unknown attribute nothing is
    // read and `nes` is left empty.
    return result != rc::kOk ? result : batch.read();
}

/// The features are read along with the rows, which they then join.
int CDBManagerNE::queryNEByID(const std::vector<int32_t>& objIDs, std::string_view idTable,
                              const std::set<std::string>& attrs, std::vector<NE_C>& nes, QueryBatch& batch) const {
    // Cleared before any check, so an early return does not leave records of a previous query
    // behind.
    nes.clear();
    if (objIDs.empty()) {
        KIV_WARN("CDBManagerNE::queryNEByID>>the objIDVec length is 0.");
        return rc::kOk;
    }
    // "feature" is no column of the mapping, so it is named separately here and answered by the
    // block below.
    const auto selection = neTable().select("obj_id", attrs, {"OBJ_ID", "feature", "FEATURE"});
    if (!selection) return rc::kUnknownAttribute;
    nes.reserve(objIDs.size());
    neTable().read(batch, *selection, Sql(" where ").add(objIDCondition(objIDs, idTable)).add(" order by obj_id"), nes);
    // No named attribute means all of them, so the features are included then as well. Asking for
    // just "label" spares the second query.
    if (attrs.empty() || attrs.contains("feature") || attrs.contains("FEATURE")) {
        queryFeatureByObjID(batch, objIDs, nes, idTable);
    }
    return rc::kOk;
}

int CDBManagerNE::getNEIDSpan(SAPooledConnection& conn, int32_t& lowest, int32_t& highest) const {
    // Each bound on its own, which either database finds in the primary key; the two in one select SQLite finds by a
    // walk over the table.
    constexpr char kSelect[] = "select (select min(obj_id) from tbl_ne), (select max(obj_id) from tbl_ne)";
    // Set before the query, so both bounds are 0 if it fails before a row arrives.
    lowest = highest = 0;
    return streamRows("CDBManagerNE::getNEIDSpan", conn, kSelect, [&](const SACommand& row) {
        lowest = row.integer(0);
        highest = row.integer(1);
    });
}

int CDBManagerNE::countNEs(SAPooledConnection& conn, size_t& count) const {
    count = 0;
    return streamRows("CDBManagerNE::countNEs", conn, "select count(*) from tbl_ne",
                      [&](const SACommand& row) { count = static_cast<size_t>(row.integer64(0)); });
}

int CDBManagerNE::getNEInfo(SAPooledConnection& conn, const ObjIDRange& range,
                            const TreeNodeSink<NENode>& takeNE) const {
    // The bounds are the caller's numbers, written as they are so that the select reads as the one that it is.
    const std::string select = formatText(
        "select ipaddr, label, version, type, category, obj_id, sync, secu_reg, dn, parent_sn, parent_ne from tbl_ne "
        "where obj_id >= %ld and obj_id < %ld",
        range.first, range.end);
    return streamRows("CDBManagerNE::getNEInfo", conn, select, [&](const SACommand& row) {
        NENode node;
        std::string dn;
        std::string_view parentSN;
        std::string_view parentNE;
        // Values are read by position, so these eleven targets must stay in the order of the
        // columns in the select.
        row.read(node.ipaddr, node.label, node.version, node.type, node.category, node.obj_id, node.sync, node.secu_reg,
                 dn, parentSN, parentNE);
        // Trimming comes before the checksums and the choice of parent, so that a parent made only
        // of blanks counts as empty and padding does not alter a checksum.
        parentSN = trimmed(parentSN);
        parentNE = trimmed(parentNE);
        // Has to be computed before `dn` is moved into the sink below.
        node.dn_crc = crcOf(dn);
        node.parent_sn_crc = crcOf(parentSN);
        node.parent_ne_crc = crcOf(parentNE);
        // The subnet takes precedence as parent and the network element is used only when there is
        // none; with neither, the sink gets an empty string. The parent is copied into a string of
        // its own because the two views do not own their text.
        takeNE(std::move(node), std::move(dn), std::string(parentSN.empty() ? parentNE : parentSN));
    });
}

int CDBManagerNE::GetNESecuClass(std::map<int32_t, std::string>& classes) const {
    constexpr char kOperation[] = "CDBManagerNE::GetNESecuClass";
    return withConnection(kOperation, [&](SAPooledConnection& conn) {
        return streamRows(kOperation, conn, "select obj_id, secu_class from tbl_ne", [&](const SACommand& row) {
            // The end hint makes insertion cheap when the IDs arrive in ascending order. The
            // select does not ask for an order, and another one costs only time. An ID already in
            // the map keeps its text.
            classes.try_emplace(classes.end(), row.integer(0), row.view(1));
        });
    });
}

int CDBManagerNE::modifyNE(const ChangesByObjID& changes, SAPooledConnection& conn, RowCheck check) const {
    return modifyEachRow("CDBManagerNE::modifyNE", "ne", conn, kNETable, "obj_id", changes, check);
}

/// Each statement names only the columns that change in the rows that it picks, so that no index of a column that
/// stays is written.
int CDBManagerNE::modifyNEParent(SAPooledConnection& conn, const std::string& parentNE, const std::string& parentSN,
                                 const std::vector<int32_t>& objIDs, std::string_view idTable) const {
    // Both statements of each case share the ID condition; `rows` narrows it further and therefore
    // has to begin with " and ".
    const auto update = [&](const Sql& columns, const Sql& rows) {
        return executeStatement(
            "CDBManagerNE::tmpModifyNe", conn,
            Sql("update tbl_ne set ").add(columns).add(" where ").add(objIDCondition(objIDs, idTable)).add(rows));
    };
    const Sql newSubnet = Sql("parent_sn = ").bind(parentSN);
    if (parentNE.empty()) {
        // An element that already has a subnet changes only that and keeps its parent_ne; one
        // without a subnet is handled by the second statement, which clears parent_ne too. The
        // order counts when `parentSN` is empty: the rows emptied first are then matched by the
        // second statement, so they lose their parent_ne as well.
        const int result = update(newSubnet, Sql(" and parent_sn <> '' and parent_sn <> ").bind(parentSN));
        return result != rc::kOk ? result : update(Sql("parent_ne = '', ").add(newSubnet), Sql(" and parent_sn = ''"));
    }
    const Sql newNE = Sql("parent_ne = ").bind(parentNE);
    // For a move to element N1 in subnet S1, a row with S0 and N0 is changed here in both columns,
    // one with S1 and N0 by the next statement in parent_ne only, and one with S1 and N1 by
    // neither. `newNE` is copied before text is added because the next statement needs it
    // unextended.
    const int result = update(Sql(newNE).add(", ").add(newSubnet), Sql(" and parent_sn <> ").bind(parentSN));
    return result != rc::kOk
               ? result
               : update(newNE, Sql(" and parent_sn = ").bind(parentSN).add(" and parent_ne <> ").bind(parentNE));
}

int CDBManagerNE::modifyNESeqGDN(const std::map<std::string, std::vector<std::string>>& nesByGroup,
                                 SAPooledConnection& conn) const {
    // The map's key is the new gdn and its list holds the dn values of the elements that get it.
    return executeByKeyLists("CDBManagerNE::modifyNESeqGDN", conn, "update tbl_ne set gdn = ", " where dn", nesByGroup);
}

int CDBManagerNE::queryNEGdnNotNull(const std::vector<std::string>& dns,
                                    std::map<std::string, std::set<std::string>>& nesByGroup,
                                    SAPooledConnection& conn) const {
    // Builds group to elements, the same direction as the input of modifyNESeqGDN. Elements
    // without a group are left out, and the results join what the map already holds.
    return queryByKeys("CDBManagerNE::queryNEGdnNotNull", conn, Sql("select dn, gdn from tbl_ne where dn"), dns,
                       " and gdn <> ''", [&](const SACommand& row) { nesByGroup[row.text(1)].insert(row.text(0)); });
}

int CDBManagerNE::updateTZInfoByType(int32_t type, const std::string& timezone, SAPooledConnection& conn) const {
    Sql update("update tbl_ne set timezone = ");
    // The last condition skips elements that already have this time zone, so repeating the call
    // rewrites nothing.
    update.bind(timezone).add(" where type = ").bind(type).add(" and timezone <> ").bind(timezone);
    return executeStatement("CDBManagerNE::updateTZInfoByType", conn, update);
}

void CDBManagerNE::takeNEByID(const std::vector<int32_t>& objIDs, std::string_view idTable, std::vector<NE_C>& nes,
                              FeaturesByAge& features, QueryBatch& batch) const {
    nes.clear();
    // Leaves `features` as it was and adds nothing to the batch.
    if (objIDs.empty()) return;
    // Grown row by row, the records would stand in their old room and their new one at once.
    nes.reserve(objIDs.size());
    // One condition serves both queries, so the features taken belong to the same IDs as the
    // records. Unlike queryNEByID it asks for no order, so callers must not rely on one.
    const Sql where = Sql(" where ").add(objIDCondition(objIDs, idTable));
    neTable().take(batch, where, nes);
    takeFeatures(batch, where, features);
}

}  // namespace Oxelkiv
