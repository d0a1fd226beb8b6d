#include "kiv_impl/core/CFieldAndBit.h"

#include <unordered_map>
#include <vector>

#include "kiv_impl/core/KIVUtils.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

namespace {

struct Attributes {
    /// `names` are separated by blanks, bit 0 first.
    explicit Attributes(std::string_view names) {
        std::vector<std::string> list;
        KIVUtils::strSplit(names, list, ' ');
        for (int bit = 0; const std::string& name : list) {
            bits.emplace(name, bit++);
            spellings.emplace(KIVUtils::strToLower(name), name);
        }
    }

    CFieldAndBit::FieldMap bits;
    std::unordered_map<std::string, std::string> spellings;  ///< by the name in lower case
};

std::map<int, Attributes> buildTables() {
    const std::string snmp =
        "iVersion szGetCommunity szSetCommunity iPort iStatusPollInterval iConfPollInterval "
        "iTimeout iRetries iUseGetBulk iMinRepeat iMaxRepeat szDevstrUserName szContextName "
        "szContextID iAuthProto szAuthPwd iPrivProto szPrivPwd";
    std::map<int, Attributes> tables;
    tables.emplace(objtype::kSubnet, "dn label parent_sn type paras memo owner data_status obj_id sync");
    tables.emplace(objtype::kNE,
                   "dn ipaddr label parent_sn type paras memo owner data_status version timezone location "
                   "parent_ne comm_paras pri_status sec_status category secu_reg secu_class obj_id "
                   "feature adapter protocolver sync gdn codeset interfaceid");
    tables.emplace(objtype::kLink, "dn label type paras memo parent_lk left_ne right_ne direction is_set obj_id sync");
    tables.emplace(objtype::kNEGroup, "dn label class type parent childNE memo");
    tables.emplace(objtype::kDevMaintain,
                   "dn country province city office vendor vendorphone address maintainer createtime");
    tables.emplace(objtype::kDevSnmp, "dn " + snmp + " szLocation szEngineID");
    tables.emplace(objtype::kDefaultSnmp, "szProfileName " + snmp + " iUserID");
    KIV_INFO("CFieldAndBit::initField success!");
    return tables;
}

const std::map<int, Attributes>& tables() {
    static const std::map<int, Attributes> built = buildTables();
    return built;
}

const Attributes* attributesOf(int kind) {
    const auto found = tables().find(kind);
    return found != tables().end() ? &found->second : nullptr;
}

const std::string* spellingOf(std::string_view name, int kind) {
    const Attributes* attributes = attributesOf(kind);
    if (attributes == nullptr) {
        return nullptr;
    }
    const auto found = attributes->spellings.find(KIVUtils::strToLower(name));
    return found != attributes->spellings.end() ? &found->second : nullptr;
}

}  // namespace

void CFieldAndBit::initField() {
    tables();
}

bool CFieldAndBit::getFieldMap(const FieldMap*& fields, int kind) {
    const Attributes* attributes = attributesOf(kind);
    if (attributes != nullptr) {
        fields = &attributes->bits;
    }
    return attributes != nullptr;
}

int32_t CFieldAndBit::getBitMask(const std::set<std::string>& names, int kind) {
    int32_t mask = 0;
    if (const FieldMap* fields = nullptr; getFieldMap(fields, kind)) {
        for (const std::string& name : names) {
            if (const auto found = fields->find(name); found != fields->end()) {
                mask |= 1 << found->second;
            }
        }
    }
    return mask;
}

std::string CFieldAndBit::getFieldName(std::string_view name, int kind) {
    const std::string* spelling = spellingOf(name, kind);
    return spelling != nullptr ? *spelling : std::string(name);
}

bool CFieldAndBit::isValidField(std::string_view name, int kind) {
    return spellingOf(name, kind) != nullptr;
}

}  // namespace Oxelkiv
