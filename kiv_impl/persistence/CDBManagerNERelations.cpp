#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/Filter.h"
#include "kiv_impl/persistence/ObjectTable.h"
#include "kiv_impl/persistence/QueryBatch.h"

namespace Oxelkiv {
namespace {

constexpr char kRelationTable[] = "tbl_nerelation";
constexpr char kDeleteOperation[] = "CDBManagerNE::deleteNERelation";
constexpr size_t kMaxTypesPerList = 4;

const RecordTable<NERelation_C>& relationTable() {
    static const RecordTable<NERelation_C> table(kRelationTable, {
                                                                     field("first_dn", &NERelation_C::first_dn),
                                                                     field("second_dn", &NERelation_C::second_dn),
                                                                     field("type", &NERelation_C::type),
                                                                     field("paras", &NERelation_C::paras),
                                                                 });
    return table;
}

/// Appends the relations that the where clause (which may be empty) selects.
void readRelations(std::string_view operation, SAPooledConnection& conn, Sql where,
                   std::vector<NERelation_C>& relations) {
    relationTable().read(operation, conn, relationTable().all(), where.add(" order by rowid"), relations);
}

/// The filter of a query of relations; none, with a trace, for a condition that is not one.
std::optional<Sql> relationFilter(std::string_view condition) {
    std::optional<Sql> accepted = parseFilter(condition, kRelationTable);
    if (!accepted) KIV_WARN("CDBManagerNE::queryNERelation>>the filter is no condition on %s.", kRelationTable);
    return accepted;
}

/// Opens the next criterion of a where clause.
Sql& require(Sql& where, std::string_view criterion) {
    return where.add(where.empty() ? " where " : " and ").add(criterion);
}

}  // namespace

int CDBManagerNE::addNERelation(SAPooledConnection& conn, const std::vector<NERelation_C>& relations) const {
    return guardDatabase("CDBManagerNE::addNERelation", [&] { relationTable().insert(conn, relations); });
}

int CDBManagerNE::deleteNERelation(const std::string& firstDN, const std::string& secondDN,
                                   const std::vector<std::string>& types, SAPooledConnection& conn,
                                   std::vector<NERelation_C>& deleted) const {
    deleted.clear();
    Sql ends;
    if (!firstDN.empty()) require(ends, "first_dn = ").bind(firstDN);
    if (!secondDN.empty()) require(ends, "second_dn = ").bind(secondDN);

    const auto readAndDelete = [&](const Sql& where) {
        readRelations(kDeleteOperation, conn, where, deleted);
        SACommand(conn, Sql("delete from tbl_nerelation").add(where)).Send();
    };
    return guardDatabase(kDeleteOperation, [&] {
        if (types.empty()) readAndDelete(ends);
        forEachSlice(types, kMaxTypesPerList, [&](const auto& slice) {
            Sql where = ends;
            readAndDelete(require(where, "type in ").bindList(slice));
        });
    });
}

int CDBManagerNE::deleteNERelation(const std::vector<std::string>& dns, SAPooledConnection& conn) const {
    // One statement per slice takes the relations at either end, as the read of them finds them.
    int result = rc::kOk;
    forEachSlice(dns, kMaxKeysPerList, [&](const auto& slice) {
        if (result != rc::kOk) return;
        const Sql list = Sql().bindList(slice);
        Sql remove("delete from tbl_nerelation where first_dn in ");
        result = executeStatement(kDeleteOperation, conn, remove.add(list).add(" or second_dn in ").add(list));
    });
    return result;
}

int CDBManagerNE::queryNERelation(std::string_view condition, SAPooledConnection& conn,
                                  std::vector<NERelation_C>& relations) const {
    constexpr char kOperation[] = "CDBManagerNE::queryNERelation";
    relations.clear();
    const std::optional<Sql> accepted = relationFilter(condition);
    if (!accepted) return rc::kInvalid;
    const Sql where = accepted->empty() ? Sql() : Sql(" where ").add(*accepted);
    return guardDatabase(kOperation, [&] { readRelations(kOperation, conn, where, relations); });
}

int CDBManagerNE::queryNERelation(std::string_view condition, std::optional<int64_t>& after, size_t count,
                                  SAPooledConnection& conn, std::vector<NERelation_C>& relations) const {
    constexpr char kOperation[] = "CDBManagerNE::queryNERelation";
    relations.clear();
    const std::optional<Sql> accepted = relationFilter(condition);
    if (!accepted) return rc::kInvalid;
    Sql where;
    if (!accepted->empty()) require(where, "(").add(*accepted).add(")");
    if (after) require(where, "rowid > ").bind(*after);
    return guardDatabase(kOperation, [&] {
        // The last of the page first, so that the page is read by the order in which the relations were stored.
        SACommand last(conn, Sql("select rowid from tbl_nerelation")
                                 .add(where)
                                 .add(" order by rowid limit 1 offset ")
                                 .bind(static_cast<int64_t>(count) - 1));
        last.Execute();
        Sql page = where;
        if (last.FetchNext()) require(page, "rowid <= ").bind(after.emplace(last.integer64(0)));
        readRelations(kOperation, conn, page, relations);
    });
}

int CDBManagerNE::queryRelationsOfNEs(std::vector<NE_C>& nes, SAPooledConnection& conn) const {
    std::set<std::string> dns;
    for (const NE_C& ne : nes) dns.insert(ne.dn);
    RelationsByAge relations;
    QueryBatch batch("CDBManagerNE::queryRelationsOfNEs", conn);
    queryRelationsOfNEs(dns, batch, relations);
    if (const int result = batch.read(); result != rc::kOk) return result;
    attachRelations(relations, nes);
    return rc::kOk;
}

void CDBManagerNE::queryRelationsOfNEs(const std::set<std::string>& dns, QueryBatch& batch,
                                       RelationsByAge& relations) const {
    readRelationsOfNEs(dns, batch, relations, false);
}

void CDBManagerNE::takeRelationsOfNEs(const std::set<std::string>& dns, QueryBatch& batch,
                                      RelationsByAge& relations) const {
    readRelationsOfNEs(dns, batch, relations, true);
}

void CDBManagerNE::readRelationsOfNEs(const std::set<std::string>& dns, QueryBatch& batch, RelationsByAge& relations,
                                      bool deleting) {
    constexpr char kColumns[] = "first_dn, second_dn, type, paras, rowid";
    const auto take = [&relations](const SACommand& row) {
        NERelation_C& relation = relations[row.integer64(4)];
        row.read(relation.first_dn, relation.second_dn, relation.type, relation.paras);
    };
    // One statement per slice finds the relations at either end; one that two NEs of the slices share is kept once.
    forEachSlice(dns, kMaxKeysPerList, [&](const auto& slice) {
        const Sql list = Sql().bindList(slice);
        Sql statement(deleting ? "delete from tbl_nerelation" : formatText("select %s from tbl_nerelation", kColumns));
        statement.add(" where first_dn in ").add(list).add(" or second_dn in ").add(list);
        if (deleting) statement.add(formatText(" returning %s", kColumns));
        batch.add(statement, take);
    });
}

void CDBManagerNE::attachRelations(const RelationsByAge& relations, std::vector<NE_C>& nes) {
    std::map<std::string, NE_C*> byDN;
    for (NE_C& ne : nes) byDN.emplace(ne.dn, &ne);
    for (const auto& [age, relation] : relations) {
        for (const std::string& dn : std::set{relation.first_dn, relation.second_dn}) {
            if (const auto ne = byDN.find(dn); ne != byDN.end()) ne->second->relations.push_back(relation);
        }
    }
}

}  // namespace Oxelkiv
