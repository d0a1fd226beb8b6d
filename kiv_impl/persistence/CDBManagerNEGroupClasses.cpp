#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/KeyLists.h"

namespace Oxelkiv {
namespace {

/// The bit of a class's extattr that lets an NE belong to several of its groups.
constexpr int32_t kMultiGroupBit = 1;
constexpr int32_t kIntegerDataType = 0;
constexpr int32_t kBooleanDataType = 2;

/// The first feature of that name, or null.
const FeatureInfo_C* findFeature(const TypeInfo_C& type, std::string_view name) {
    const auto found = std::ranges::find(type.features, name, &FeatureInfo_C::featurename);
    return found == type.features.end() ? nullptr : &*found;
}

bool allowsSeveralGroups(const TypeInfo_C& type) {
    const FeatureInfo_C* allow = findFeature(type, "allow-ne-multigroup");
    if (allow && allow->data_type == kIntegerDataType) return toInt32(allow->featurevalue) != 0;
    return !(allow && allow->data_type == kBooleanDataType && allow->featurevalue == "false");
}

/// The root group, still without an object ID, of the class that `type` defines, if it defines one.
std::optional<NEGroup_C> rootGroupOf(const TypeInfo_C& type, const std::set<int32_t>& typeIDs) {
    const FeatureInfo_C* dn = findFeature(type, "root-dn");
    const FeatureInfo_C* rootType = findFeature(type, "root-type");
    const FeatureInfo_C* label = findFeature(type, "root-label");
    if (!dn) {
        KIV_WARN("CDBManagerNEGroup::initNEGrpClass>>root-dn not config, className:%s.", type.type_name);
    } else if (!rootType) {
        KIV_WARN("CDBManagerNEGroup::initNEGrpClass>>root-type not config, className:%s.", type.type_name);
    } else if (rootType->data_type != kIntegerDataType) {
        KIV_WARN("CDBManagerNEGroup::initNEGrpClass>>root-type data_type config error, must be int! className:%s.",
                 type.type_name);
    } else if (const int32_t typeID = toInt32(rootType->featurevalue); !typeIDs.contains(typeID)) {
        KIV_WARN("CDBManagerNEGroup::initNEGrpClass>>root-type not exist, className:%s, type:%ld", type.type_name,
                 typeID);
    } else {
        return NEGroup_C{.dn = dn->featurevalue,
                         .label = label ? label->featurevalue : type.type_name,
                         ._cxx_class = type.type_id,
                         .type = typeID,
                         .parent = dn->featurevalue};
    }
    return std::nullopt;
}

}  // namespace

int CDBManagerNEGroup::queryGPClass(SAPooledConnection& conn, std::map<int32_t, GPClassNode>& classes) const {
    const Sql select("select class, label, root, extattr from tbl_negroupclass");
    return queryRows("CDBManagerNEGroup::queryGPClass", conn, select, [&](const SACommand& row) {
        GPClassNode node;
        row.read(node.class_id, node.label, node.root);
        node.allow_ne_multigroup = (row.integer("extattr") & kMultiGroupBit) != 0;
        classes.emplace(node.class_id, node);
    });
}

int CDBManagerNEGroup::createNEGrpInfo(const std::vector<TypeInfo_C>& types, const std::vector<TypeInfo_C>& classTypes,
                                       SAPooledConnection& conn) const {
    if (const int result = deleteObjectType(types, kGroupTypeTable, conn); result != rc::kOk) {
        KIV_WARN("CDBManagerNEGroup::createNEGrpInfo>>deleteNEGrpType fail, retcode: %ld.", result);
        return rc::kDatabase;
    }
    if (const int result = createObjectType(types, kGroupTypeTable, conn); result != rc::kOk) {
        KIV_WARN("CDBManagerNEGroup::createNEGrpInfo>>createNEGrpType fail, retcode: %ld.", result);
        return rc::kDatabase;
    }
    const std::vector<int32_t> typeIDs = typeIDsOf(types);
    return createNEGrpClass(classTypes, {typeIDs.begin(), typeIDs.end()}, conn);
}

int CDBManagerNEGroup::createNEGrpClass(const std::vector<TypeInfo_C>& classTypes, const std::set<int32_t>& typeIDs,
                                        SAPooledConnection& conn) const {
    if (classTypes.empty()) {
        KIV_WARN("CDBManagerNEGroup::createNEGrpClass>>No objectType need to insert.");
        return rc::kOk;
    }
    if (const int result = deleteNEGroupClass(classTypes, conn); result != rc::kOk) {
        KIV_WARN("CDBManagerNEGroup::createNEGrpClass>>deleteNEGroupClass fail, retcode is %ld.", result);
        return result;
    }
    std::vector<NEGroup_C> roots;
    if (const int result = initNEGrpClass(classTypes, typeIDs, roots, conn); result != rc::kOk) {
        KIV_WARN("CDBManagerNEGroup::createNEGrpClass>>initNEGrpClass fail, retcode is %ld.", result);
        return result;
    }
    std::vector<std::string> rootDNs;
    for (const NEGroup_C& root : roots) rootDNs.push_back(root.dn);
    if (const int result = deleteNEGroup(rootDNs, conn); result != rc::kOk) {
        KIV_WARN("CDBManagerNEGroup::createNEGrpClass>>deleteNEGroup fail, retcode is %ld.", result);
        return result;
    }
    return initRootNEGrp(roots, conn);
}

int CDBManagerNEGroup::deleteNEGroupClass(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn) const {
    return executeByKeys("CDBManagerNEGroup::deleteNEGroupClass", conn, Sql("delete from tbl_negroupclass where class"),
                         typeIDsOf(types));
}

int CDBManagerNEGroup::initNEGrpClass(const std::vector<TypeInfo_C>& types, const std::set<int32_t>& typeIDs,
                                      std::vector<NEGroup_C>& roots, SAPooledConnection& conn) const {
    return guardDatabase("initNEGrpClass", [&] {
        SACommand insert(conn, "insert into tbl_negroupclass(class, label, root, extattr) values(:1, :2, :3, :4)");
        for (const TypeInfo_C& type : types) {
            if (const std::optional<NEGroup_C> root = rootGroupOf(type, typeIDs)) {
                insert.AddRow(type.type_id, type.type_name, root->dn, allowsSeveralGroups(type) ? kMultiGroupBit : 0);
                roots.push_back(*root);
            }
        }
        insert.ExecuteBatch();
    });
}

int CDBManagerNEGroup::initRootNEGrp(std::vector<NEGroup_C>& roots, SAPooledConnection& conn) const {
    std::vector<int32_t> objIDs;
    const int result = takeObjIDs("CDBManagerNEGroup::initRootNEGrp", static_cast<int>(roots.size()), objIDs);
    if (result != rc::kOk) return result;
    for (size_t index = 0; index < roots.size(); ++index) roots[index].obj_id = objIDs[index];
    return addNEGroup(roots, conn);
}

}  // namespace Oxelkiv
