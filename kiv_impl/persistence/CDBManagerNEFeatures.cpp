#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/ObjectTable.h"
#include "kiv_impl/persistence/QueryBatch.h"

namespace Oxelkiv {
namespace {

constexpr char kInsertFeature[] =
    "insert into tbl_nefeature(obj_id, feature, adapter, protocolver) values(:1, :2, :3, :4)";
constexpr char kSelectFeatures[] = "select feature, adapter, protocolver, obj_id from tbl_nefeature where ";

FuncUnit_C featureOf(const SACommand& row) {
    return {row.text(0), row.text(1), row.text(2)};
}

/// Runs `sql` for each feature, with its NE's object ID and its three texts as parameters.
int executeForFeatures(std::string_view operation, SAPooledConnection& conn, const char* sql,
                       const FeaturesByObjID& features) {
    return guardDatabase(operation, [&] {
        SACommand command(conn, sql);
        for (const auto& [objID, units] : features) {
            for (const FuncUnit_C& unit : units) command.AddRow(objID, unit.feature, unit.adapter, unit.protocolver);
        }
        command.ExecuteBatch();
    });
}

}  // namespace

int CDBManagerNE::createNEFeature(const std::vector<const NE_C*>& nes, SAPooledConnection& conn) const {
    return guardDatabase("CDBManagerNE::createNEFeature", [&] {
        SACommand insert(conn, kInsertFeature);
        for (const NE_C* ne : nes) {
            for (const FuncUnit_C& unit : ne->features) {
                insert.AddRow(ne->obj_id, unit.feature, unit.adapter, unit.protocolver);
            }
        }
        if (insert.ExecuteBatch() == 0) KIV_WARN("CDBManagerNE::createNEFeature>>No NEFeature(s) need to insert.");
    });
}

void CDBManagerNE::takeFeatures(QueryBatch& batch, const Sql& where, FeaturesByAge& features) {
    const Sql remove =
        Sql("delete from tbl_nefeature").add(where).add(" returning feature, adapter, protocolver, obj_id, rowid");
    batch.add(remove, [&features](const SACommand& row) {
        features.emplace(std::pair(row.integer(3), row.integer64(4)), featureOf(row));
    });
}

void CDBManagerNE::attachFeatures(const FeaturesByAge& features, std::vector<NE_C>& nes) {
    std::ranges::sort(nes, {}, &NE_C::obj_id);
    for (const auto& [key, feature] : features) {
        const auto ne = std::ranges::lower_bound(nes, key.first, {}, &NE_C::obj_id);
        if (ne != nes.end() && ne->obj_id == key.first) ne->features.push_back(feature);
    }
}

void CDBManagerNE::queryFeatureByObjID(QueryBatch& batch, const std::vector<int32_t>& objIDs, std::vector<NE_C>& nes,
                                       std::string_view idTable) const {
    const Sql select = Sql(kSelectFeatures).add(objIDCondition(objIDs, idTable)).add(" order by obj_id, rowid");
    batch.add(select, [&nes](const SACommand& row) {
        const int32_t objID = row.integer(3);
        const auto ne = std::ranges::lower_bound(nes, objID, {}, &NE_C::obj_id);
        if (ne != nes.end() && ne->obj_id == objID) ne->features.push_back(featureOf(row));
    });
}

int CDBManagerNE::queryFeatureByObjID(int32_t objID, SAPooledConnection& conn, std::vector<FuncUnit_C>& features,
                                      const std::set<std::string>& names) const {
    features.clear();
    const Sql select = Sql(kSelectFeatures).add("obj_id = ").bind(objID).add(" order by rowid");
    return queryRows("CDBManagerNE::queryFeatureByObjID", conn, select, [&](const SACommand& row) {
        FuncUnit_C unit = featureOf(row);
        if (names.empty() || names.contains(unit.feature)) features.push_back(std::move(unit));
    });
}

int CDBManagerNE::getNEFeatures(SAPooledConnection& conn, const FeatureSink& takeFeature) const {
    return streamRows("CDBManagerNE::getNEFeatures", conn, "select obj_id, feature from tbl_nefeature",
                      [&](const SACommand& row) { takeFeature(row.integer(0), crcOf(row.view(1))); });
}

int CDBManagerNE::setNEFeature(SAPooledConnection& conn, const FeaturesByObjID& updated, const FeaturesByObjID& added,
                               const FeaturesByObjID& deleted) const {
    int result = updateFeature(conn, updated);
    if (result != rc::kOk) {
        KIV_ERROR("CDBManagerNE::setNEFeature>>The updateFeature fail, errorCode:%ld", result);
    } else if (result = addFeature(conn, added); result != rc::kOk) {
        KIV_ERROR("CDBManagerNE::setNEFeature>>The addFeature fail, errorCode:%d", result);
    } else if (result = deleteFeature(conn, deleted); result != rc::kOk) {
        KIV_ERROR("CDBManagerNE::setNEFeature>>The deleteFeature fail, errorCode:%d", result);
    }
    return result;
}

int CDBManagerNE::updateFeature(SAPooledConnection& conn, const FeaturesByObjID& features) const {
    return executeForFeatures(
        "CDBManagerNE::updateFeature", conn,
        "update tbl_nefeature set adapter = :3, protocolver = :4 where obj_id = :1 and feature = :2", features);
}

int CDBManagerNE::addFeature(SAPooledConnection& conn, const FeaturesByObjID& features) const {
    return executeForFeatures("CDBManagerNE::addFeature", conn, kInsertFeature, features);
}

int CDBManagerNE::deleteFeature(SAPooledConnection& conn, const FeaturesByObjID& features) const {
    return guardDatabase("CDBManagerNE::deleteFeature", [&] {
        SACommand remove(conn, "delete from tbl_nefeature where obj_id = :1 and feature = :2");
        for (const auto& [objID, units] : features) {
            for (const FuncUnit_C& unit : units) remove.AddRow(objID, unit.feature);
        }
        remove.ExecuteBatch();
    });
}

}  // namespace Oxelkiv
