#include "kiv_impl/rules/FieldLengths.h"

#include <algorithm>

#include "platform/api/KIVAPI.h"
#include "platform/api/KIVUtility.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

struct Field {
    std::string_view column;
    std::string_view value;
};

/// Most texts of a record are empty, and those fit any column.
bool fit(std::string_view table, std::initializer_list<Field> fields) {
    FieldValues values;
    for (const auto& [column, value] : fields) {
        if (!value.empty()) values.emplace_back(value, std::string(table).append("_").append(column));
    }
    return KIVAPI::CheckFieldLength(values);
}

bool fitsColumns(const DevBaseMTInfo_C& info) {
    return fit("tbl_locationinfo", {{"country", info.country},
                                    {"province", info.province},
                                    {"city", info.city},
                                    {"office", info.office},
                                    {"maintainer", info.maintainer},
                                    {"vendor", info.vendor},
                                    {"vendorphone", info.vendorphone},
                                    {"address", info.address}});
}

bool fitsColumns(const SnmpPara_C& snmp) {
    const auto stored = KIVUtility::CvtStaticToDyncPwd;
    const auto encoded = [&](const std::string& text) {
        return snmp.iVersion == 3 ? KIVUtility::EncodeString(text) : text;
    };
    return fit("tbl_devsnmppara", {{"szGetCommunity", stored(snmp.szGetCommunity)},
                                   {"szSetCommunity", stored(snmp.szSetCommunity)},
                                   {"szDevstrUserName", snmp.szDevstrUserName},
                                   {"szContextName", encoded(snmp.szContextName)},
                                   {"szContextID", encoded(snmp.szContextID)},
                                   {"szAuthPwd", stored(snmp.szAuthPwd)},
                                   {"szPrivPwd", stored(snmp.szPrivPwd)},
                                   {"szLocation", snmp.szLocation},
                                   {"szEngineID", encoded(snmp.szEngineID)}});
}

}  // namespace

bool fitsColumns(const NE_C& ne) {
    if (ne.snmpPara.iVersion == 3 && ne.snmpPara.szEngineID.empty()) {
        KIV_INFO("CDBManagerSnmp::addDevSnmp>> dn: %s version3 ,szEngineID is empty!", ne.dn);
    }
    return fit("tbl_ne", {{"dn", ne.dn},
                          {"ipaddr", ne.ipaddr},
                          {"parent_ne", ne.parent_ne},
                          {"parent_sn", ne.parent_sn},
                          {"version", ne.version},
                          {"label", ne.label},
                          {"timezone", ne.timezone},
                          {"paras", ne.paras},
                          {"comm_paras", ne.comm_paras},
                          {"location", ne.location},
                          {"memo", ne.memo},
                          {"owner", ne.owner},
                          {"sec_status", ne.sec_status},
                          {"secu_class", ne.secu_class},
                          {"codeset", ne.codeset},
                          {"interfaceid", ne.interfaceid},
                          {"gdn", ne.gdn}}) &&
           fitsColumns(ne.mtInfo) && fitsColumns(ne.snmpPara);
}

bool fitsColumns(const Subnet_C& subnet) {
    return fit("tbl_sn", {{"dn", subnet.dn},
                          {"label", subnet.label},
                          {"parent_sn", subnet.parent_sn},
                          {"paras", subnet.paras},
                          {"memo", subnet.memo},
                          {"owner", subnet.owner}});
}

bool fitsColumns(const Link_C& link) {
    return fit("tbl_link", {{"dn", link.dn},
                            {"parent_lk", link.parent_lk},
                            {"left_ne", link.left_ne},
                            {"right_ne", link.right_ne},
                            {"label", link.label},
                            {"paras", link.paras},
                            {"memo", link.memo}});
}

bool fitsColumns(const NEGroup_C& group) {
    return fit("tbl_negroup",
               {{"dn", group.dn}, {"label", group.label}, {"parent", group.parent}, {"memo", group.memo}});
}

bool fitsColumns(const MaintainInfo_C& maintainer) {
    return fit("tbl_maintenanceinfo", {{"name", maintainer.name},
                                       {"dept", maintainer.dept},
                                       {"phoneno", maintainer.phoneno},
                                       {"email", maintainer.email}});
}

bool fitsColumns(const DevMaintainInfo_C& record) {
    return fit("tbl_locationinfo", {{"dn", record.dn}, {"createtime", record.mtInfo.createtime}}) &&
           fitsColumns(record.mtInfo);
}

bool fitsColumns(const NERelation_C& relation) {
    return fit("tbl_nerelation", {{"first_dn", relation.first_dn},
                                  {"second_dn", relation.second_dn},
                                  {"type", relation.type},
                                  {"paras", relation.paras}});
}

bool fitsColumns(const std::vector<FuncUnit_C>& features) {
    return std::ranges::all_of(features, [](const FuncUnit_C& unit) {
        return fit("tbl_nefeature",
                   {{"feature", unit.feature}, {"adapter", unit.adapter}, {"protocolver", unit.protocolver}});
    });
}

bool fitsColumns(const std::vector<ModifyAttr_C>& attrs, std::string_view table) {
    return std::ranges::all_of(attrs, [&](const ModifyAttr_C& attr) { return fit(table, {{attr.name, attr.value}}); });
}

bool fitsColumns(const TypeInfo_C& type, std::string_view table) {
    return fit(table, {{"type_name", type.type_name}}) &&
           std::ranges::all_of(type.features, [&](const FeatureInfo_C& feature) {
               return fit(table, {{"feature_name", feature.featurename}, {"feature_value", feature.featurevalue}});
           });
}

}  // namespace Oxelkiv
