#include "kiv_impl/rules/TypeDefinition.h"

#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/RuleFrame.h"

namespace Oxelkiv {

bool checkTypeDefinition(const char* master, std::string_view table, const std::function<bool(int32_t)>& typeIsExist,
                         const TypeInfo_C& type, TypeResultDesc_C& result) {
    const int32_t id = type.type_id;
    const auto refuse = [&](int code, std::string_view format, const auto&... args) {
        KIV_ERROR(" %s::checkTypeInfo>>%s ", master, formatText(format, args...));
        result = {id, code};
        return false;
    };
    if (isBlank(type.type_name)) return refuse(rc::kEmptyTypeName, "type_id:%ld typename is empty!", id);
    if (type.features.empty()) return refuse(rc::kEmptyTypeFeature, "featureVec: size(%ld) failed!", 0);
    for (const auto& [name, value, dataType] : type.features) {
        if (isBlank(name) || isBlank(value)) {
            return refuse(rc::kEmptyTypeFeature, "type_id:%ld type feature name:%s or feature value:%s is empty!", id,
                          trimmed(name), trimmed(value));
        }
    }
    if (typeIsExist(id)) return refuse(rc::kTypeExists, "type_id: %ld is already existed!", id);
    if (type.parent_typeid != id && !typeIsExist(type.parent_typeid)) {
        return refuse(rc::kNoParentType, "type_id: %ld parent type:%ld is not exist!", id, type.parent_typeid);
    }
    return fitsColumns(type, table) || refuse(rc::kInvalid, "type_id: %ld checkTypeItems failed!", id);
}

int storeTypeDefinition(const char* operation, std::string_view table, const TypeInfo_C& type,
                        TypeResultDesc_C& result) {
    const int code =
        withTransaction(operation, [&](auto& conn) { return CDBManager().createObjectType(type, table, conn); });
    if (code == rc::kOk) return code;
    result = {type.type_id, code};
    return refusal(code, "%s>>addType %s to DB fail, errorCode: %ld", operation, type.type_name, code);
}

}  // namespace Oxelkiv
