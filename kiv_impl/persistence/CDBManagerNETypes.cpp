#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/ObjectTable.h"

namespace Oxelkiv {
namespace {

constexpr char kDevTypeTable[] = "tbl_DevType";

const RecordTable<DevTypeInfo_C>& devTypeTable() {
    static const RecordTable<DevTypeInfo_C> table(kDevTypeTable,
                                                  {
                                                      field("DevTypeID", &DevTypeInfo_C::DevTypeID),
                                                      field("DevVersionID", &DevTypeInfo_C::DevVersionID),
                                                      field("DevSeriesID", &DevTypeInfo_C::DevSeriesID),
                                                      field("DevTypeName", &DevTypeInfo_C::DevTypeName),
                                                      field("DevVersionName", &DevTypeInfo_C::DevVersionName),
                                                      field("DevSeriesName", &DevTypeInfo_C::DevSeriesName),
                                                      field("DevSysOID", &DevTypeInfo_C::DevSysOID),
                                                      field("Protocol", &DevTypeInfo_C::Protocol),
                                                      field("DaemonProcID", &DevTypeInfo_C::DaemonProcID),
                                                      field("UserCreatable", &DevTypeInfo_C::UserCreatable),
                                                      field("EnableUpdate", &DevTypeInfo_C::EnableUpdate),
                                                      field("DevTypeTreeName", &DevTypeInfo_C::DevTypeTreeName),
                                                      field("SupportZone", &DevTypeInfo_C::SupportZone),
                                                      field("ExtAttr", &DevTypeInfo_C::ExtAttr),
                                                  });
    return table;
}

/// Deletes the rows that have the keys of `removed`, then inserts `added`.
int replaceDevTypes(std::string_view operation, const std::list<DevTypeInfo_C>& removed,
                    const std::list<DevTypeInfo_C>& added, SAPooledConnection& conn) {
    return guardDatabase(operation, [&] {
        if (!CDBMgrEngine::IsTableExist(kDevTypeTable, conn)) {
            KIV_INFO("%s>>table %s does not exist.", operation, kDevTypeTable);
            return;
        }
        SACommand remove(conn, "delete from tbl_DevType where DevTypeID = :1 and DevVersionID = :2");
        for (const DevTypeInfo_C& devType : removed) remove.AddRow(devType.DevTypeID, devType.DevVersionID);
        remove.ExecuteBatch();
        devTypeTable().insert(conn, added);
    });
}

}  // namespace

int CDBManagerNE::createNEType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn, bool clearFirst) const {
    return storeTypes("CDBManagerNE::createNEType", types, kNETypeTable, conn, clearFirst);
}

int CDBManagerNE::deleteNEType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn) const {
    return deleteObjectType(types, kNETypeTable, conn);
}

int CDBManagerNE::queryNEType(const std::vector<int32_t>& typeIDs, SAPooledConnection& conn,
                              std::vector<TypeInfo_C>& types) const {
    return queryObjectType(typeIDs, kNETypeTable, conn, types);
}

int CDBManagerNE::queryNEType(SAPooledConnection& conn, std::vector<TypeInfo_C>& types) const {
    return queryObjectType(kNETypeTable, conn, types);
}

int CDBManagerNE::getSecuRegClass(std::map<int32_t, std::map<std::string, std::string>>& featuresByType,
                                  const std::vector<int32_t>& typeIDs, SAPooledConnection& conn) const {
    static const std::set<std::string> kWanted = {"regist-to-security", "security-object-class", "map-icon"};
    std::vector<TypeInfo_C> types;
    if (const int result = queryNEType(typeIDs, conn, types); result != rc::kOk) {
        KIV_ERROR("CDBManagerNE::getSecuRegClass>>queryNEType fail, ret: %ld .", result);
        return result;
    }
    for (const TypeInfo_C& type : types) {
        std::map<std::string, std::string> values;
        for (const FeatureInfo_C& feature : type.features) {
            if (kWanted.contains(feature.featurename)) values[feature.featurename] = feature.featurevalue;
        }
        if (values.size() == kWanted.size()) featuresByType[type.type_id] = std::move(values);
    }
    return rc::kOk;
}

int CDBManagerNE::createDevType(const std::list<DevTypeInfo_C>& devTypes, SAPooledConnection& conn) const {
    return replaceDevTypes("CDBManagerNE::createDevType", devTypes, devTypes, conn);
}

int CDBManagerNE::deleteDevType(const std::list<DevTypeInfo_C>& devTypes, SAPooledConnection& conn) const {
    return replaceDevTypes("CDBManagerNE::deleteDevType", devTypes, {}, conn);
}

}  // namespace Oxelkiv
