#include "kiv_impl/device/SnmpAttrChecks.h"

#include "kiv_impl/core/CFieldAndBit.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/persistence/SnmpColumns.h"
#include "platform/api/KIVAPI.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

int checkAttr(const ModifyAttr_C& attr, int kind) {
    if (!CFieldAndBit::isValidField(attr.name, kind)) {
        KIV_ERROR("SnmpMgrImpl::AttrCheckValid>>attr %s no exist! ", attr.name);
        return rc::kUnknownAttribute;
    }
    if (equalsIgnoreCase(attr.name, "iUserID")) {
        KIV_ERROR("SnmpMgrImpl::checkModifyAttr>> can not modify attr exist! the attr is %s.", attr.name);
        return rc::kNotModifiable;
    }
    if (const SnmpColumn* column = findSnmpColumn(attr.name);
        column && column->number && (!KIVUtils::isInt(attr.value) || !numberFitsColumn(attr))) {
        KIV_ERROR("SnmpMgrImpl::AttrCheckValid>>attr %s value:%s is invalid! ", attr.name, attr.value);
        return rc::kNotANumber;
    }
    return rc::kOk;
}

}  // namespace

int checkModifyAttr(const std::vector<ModifyAttr_C>& attrs, int kind,
                    const std::function<int(const ModifyAttr_C&)>& ownCheck) {
    if (attrs.empty()) {
        KIV_ERROR("SnmpMgrImpl::AttrCheckValid>>no attr to modify!");
        return rc::kEmptyValue;
    }
    for (const ModifyAttr_C& attr : attrs) {
        int code = ownCheck ? ownCheck(attr) : rc::kOk;
        if (code == rc::kOk) code = checkAttr(attr, kind);
        if (code != rc::kOk) return code;
    }
    return rc::kOk;
}

bool fitSnmpColumns(const char* check, std::string_view table, const std::vector<ModifyAttr_C>& attrs, bool isV3) {
    FieldValues fields;
    for (const ModifyAttr_C& attr : attrs) {
        fields.emplace_back(storedSnmpText(attr, isV3), std::string(table) + '_' + attr.name);
    }
    const bool fit = KIVAPI::CheckFieldLength(fields);
    if (!fit) KIV_ERROR("SnmpMgrImpl::%s>>CheckFieldLength fail! ", check);
    return fit;
}

}  // namespace Oxelkiv
