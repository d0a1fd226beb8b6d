#include "platform/cipher/OxelAESCipher.h"
#include "platform/db/Schema.h"

namespace Oxelkiv {
namespace {

using Columns = std::vector<ColumnSchema>;

constexpr size_t kNameLength = 255;
/// Leaves room for what a default DN adds to the name of its type.
constexpr size_t kTypeNameLength = 235;
constexpr size_t kFreeTextLength = 1024;
/// The stored form of the internal form of the longest secret.
constexpr size_t kSecretLength = OxelAESCipher::encryptedLength(OxelAESCipher::encryptedLength(255));

/// A DN, a label or another name.
ColumnSchema name(std::string_view column) {
    return {column, ColumnType::kText, kNameLength};
}
ColumnSchema typeName(std::string_view column) {
    return {column, ColumnType::kText, kTypeNameLength};
}
ColumnSchema text(std::string_view column) {
    return {column, ColumnType::kText, kFreeTextLength};
}
ColumnSchema secret(std::string_view column) {
    return {column, ColumnType::kText, kSecretLength};
}
ColumnSchema int16(std::string_view column) {
    return {column, ColumnType::kInt16};
}
ColumnSchema int32(std::string_view column) {
    return {column, ColumnType::kInt32};
}
ColumnSchema blob(std::string_view column) {
    return {column, ColumnType::kBlob};
}

/// One row per feature. A type may name a feature twice, but no row can be stored twice.
TableSchema typeTable(std::string_view table) {
    return {.name = table,
            .columns = {int32("type_id"), typeName("type_name"), name("featurename"), text("featurevalue"),
                        int32("data_type"), int32("parent_typeid")},
            .uniqueIndexes = {"type_id, featurename, featurevalue"}};
}

/// The SNMP parameters that devices and profiles share, between the columns in which they differ.
Columns snmpColumns(const ColumnSchema& first, const Columns& last) {
    Columns columns = {first,
                       int32("iVersion"),
                       secret("szGetCommunity"),
                       secret("szSetCommunity"),
                       int32("iPort"),
                       int32("iStatusPollInterval"),
                       int32("iConfPollInterval"),
                       int16("iTimeout"),
                       int16("iRetries"),
                       int16("iUseGetBulk"),
                       int16("iMinRepeat"),
                       int16("iMaxRepeat"),
                       name("szDevstrUserName"),
                       text("szContextName"),
                       text("szContextID"),
                       int16("iAuthProto"),
                       secret("szAuthPwd"),
                       int16("iPrivProto"),
                       secret("szPrivPwd")};
    columns.insert(columns.end(), last.begin(), last.end());
    return columns;
}

}  // namespace

std::span<const TableSchema> allTables() {
    static const std::vector<TableSchema> tables = {
        // Topology
        {.name = "tbl_ne",
         .columns = {name("dn"),           text("ipaddr"),     name("label"),       name("parent_sn"),
                     int32("type"),        text("paras"),      text("memo"),        text("owner"),
                     int16("data_status"), text("version"),    text("timezone"),    text("location"),
                     name("parent_ne"),    text("comm_paras"), int16("pri_status"), text("sec_status"),
                     int16("category"),    int16("secu_reg"),  text("secu_class"),  int32("obj_id"),
                     int16("sync"),        name("gdn"),        text("codeset"),     text("interfaceid")},
         .primaryKey = "obj_id",
         .uniqueIndexes = {"dn"},
         .indexes = {"label", "ipaddr", "type", "parent_sn", "parent_ne", "gdn"}},
        {.name = "tbl_nefeature",
         .columns = {int32("obj_id"), name("feature"), text("adapter"), text("protocolver")},
         .indexes = {"obj_id"}},
        {.name = "tbl_nerelation",
         .columns = {name("first_dn"), name("second_dn"), text("type"), text("paras")},
         .indexes = {"first_dn", "second_dn"}},
        {.name = "tbl_sn",
         .columns = {name("dn"), name("label"), name("parent_sn"), int32("type"), text("paras"), text("memo"),
                     text("owner"), int16("data_status"), int32("obj_id"), int16("sync")},
         .primaryKey = "obj_id",
         .uniqueIndexes = {"dn"},
         .indexes = {"label", "parent_sn", "type"}},
        {.name = "tbl_link",
         .columns = {name("dn"), name("label"), int32("type"), text("paras"), text("memo"), name("parent_lk"),
                     name("left_ne"), name("right_ne"), int16("direction"), int16("is_set"), int32("obj_id"),
                     int16("sync")},
         .primaryKey = "obj_id",
         .uniqueIndexes = {"dn"},
         .indexes = {"label", "left_ne", "right_ne", "parent_lk", "type"}},
        {.name = "tbl_negroup",
         .columns = {name("dn"), name("label"), int32("class"), int32("type"), name("parent"), int32("obj_id"),
                     text("memo")},
         .primaryKey = "obj_id",
         .uniqueIndexes = {"dn"},
         .indexes = {"parent", "class"}},
        {.name = "tbl_negroup2ne", .columns = {name("gdn"), name("dn")}, .indexes = {"gdn, dn", "dn"}},
        {.name = "tbl_negroupclass",
         .columns = {int32("class"), name("label"), name("root"), int32("extattr")},
         .primaryKey = "class"},

        // Types
        typeTable("tbl_netype"),
        typeTable("tbl_sntype"),
        typeTable("tbl_linktype"),
        typeTable("tbl_negrouptype"),
        {.name = "tbl_DevType",
         .columns = {int32("DevTypeID"), int32("DevVersionID"), int32("DevSeriesID"), typeName("DevTypeName"),
                     name("DevVersionName"), name("DevSeriesName"), text("DevSysOID"), int32("Protocol"),
                     int32("DaemonProcID"), int32("UserCreatable"), int32("EnableUpdate"), name("DevTypeTreeName"),
                     int32("SupportZone"), int32("ExtAttr")},
         .indexes = {"DevTypeID, DevVersionID"}},

        // Maintenance and SNMP access
        {.name = "tbl_maintenanceinfo",
         .columns = {int32("id"), name("name"), text("dept"), text("phoneno"), text("email")},
         .primaryKey = "id",
         .indexes = {"name"}},
        {.name = "tbl_locationinfo",
         .columns = {name("dn"), text("country"), text("province"), text("city"), text("office"), text("vendor"),
                     text("vendorphone"), text("address"), text("maintainer"), text("createtime")},
         .indexes = {"dn"}},
        {.name = "tbl_devsnmppara",
         .columns = snmpColumns(name("dn"), {text("szLocation"), text("szEngineID")}),
         .indexes = {"dn", "szEngineID"}},
        {.name = "tbl_dftsnmppara",
         .columns = snmpColumns(name("szProfileName"), {int32("iUserID")}),
         .uniqueIndexes = {"szProfileName, iVersion"}},

        // Discovery
        {.name = "tbl_autodiscfilter", .columns = {text("ipaddress")}},
        {.name = "tbl_autodischistory",
         .columns = {text("fromip"), text("toip"), text("subnetmask"), int32("userid")},
         .indexes = {"userid"}},
        {.name = "tbl_kivschedule",
         .columns = {name("name"), int32("interval"), text("starttime"), int32("encodetype"), blob("appparam")},
         .primaryKey = "name"},

        // Bookkeeping
        {.name = "tbl_sync",
         .columns = {name("dn"), int32("objtype"), int32("columninfo"), int32("timer"), int32("operatetime")},
         .indexes = {"timer"}},
        {.name = "tbl_idresource", .columns = {name("name"), int32("curid")}, .primaryKey = "name"},
        {.name = "tbl_schemaversion", .columns = {int32("version")}, .primaryKey = "version"},
        // The last commit of each connection slot that wrote, numbered: what settles a commit whose answer was lost.
        {.name = "tbl_commitstamp", .columns = {int32("slot"), int32("stamp")}, .primaryKey = "slot"},
    };
    return tables;
}

}  // namespace Oxelkiv
