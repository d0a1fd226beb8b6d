#include "kiv_impl/persistence/SnmpColumns.h"

#include <algorithm>
#include <array>
#include <limits>

#include "kiv_impl/core/KIVUtils.h"
#include "platform/api/KIVUtility.h"
#include "platform/db/Schema.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

using enum SnmpColumn::Kind;

constexpr SnmpColumn column(std::string_view name, int32_t SnmpPara_C::*member) {
    return {name, kNumber, member, nullptr};
}

constexpr SnmpColumn column(std::string_view name, std::string SnmpPara_C::*member, SnmpColumn::Kind kind) {
    return {name, kind, nullptr, member};
}

constexpr std::array kColumns{
    column("iVersion", &SnmpPara_C::iVersion),
    column("szGetCommunity", &SnmpPara_C::szGetCommunity, kSecret),
    column("szSetCommunity", &SnmpPara_C::szSetCommunity, kSecret),
    column("iPort", &SnmpPara_C::iPort),
    column("iStatusPollInterval", &SnmpPara_C::iStatusPollInterval),
    column("iConfPollInterval", &SnmpPara_C::iConfPollInterval),
    column("iTimeout", &SnmpPara_C::iTimeout),
    column("iRetries", &SnmpPara_C::iRetries),
    column("iUseGetBulk", &SnmpPara_C::iUseGetBulk),
    column("iMinRepeat", &SnmpPara_C::iMinRepeat),
    column("iMaxRepeat", &SnmpPara_C::iMaxRepeat),
    column("szDevstrUserName", &SnmpPara_C::szDevstrUserName, kText),
    column("szContextName", &SnmpPara_C::szContextName, kV3Text),
    column("szContextID", &SnmpPara_C::szContextID, kV3Text),
    column("iAuthProto", &SnmpPara_C::iAuthProto),
    column("szAuthPwd", &SnmpPara_C::szAuthPwd, kSecret),
    column("iPrivProto", &SnmpPara_C::iPrivProto),
    column("szPrivPwd", &SnmpPara_C::szPrivPwd, kSecret),
    column("szLocation", &SnmpPara_C::szLocation, kText),
    column("szEngineID", &SnmpPara_C::szEngineID, kV3Text),
};

/// The last columns, which profiles do not have.
constexpr size_t kDeviceOnlyColumns = 2;

bool fitsColumn(const ColumnSchema& column, int32_t number) {
    return column.type != ColumnType::kInt16 ||
           (number >= std::numeric_limits<int16_t>::min() && number <= std::numeric_limits<int16_t>::max());
}

/// The tables of devices and of profiles give a parameter one width.
bool fits(std::string_view name, int32_t number) {
    const ColumnSchema* column = findTable(kDevSnmpTable)->findColumn(name);
    return column == nullptr || fitsColumn(*column, number);
}

}  // namespace

std::string SnmpColumn::toStored(const std::string& value, bool isV3) const {
    if (kind == kSecret) return KIVUtility::CvtStaticToDyncPwd(value);
    return kind == kV3Text && isV3 ? KIVUtility::EncodeString(value) : value;
}

std::string SnmpColumn::fromStored(const std::string& stored, bool isV3) const {
    if (kind == kSecret) return KIVUtility::CvtDyncToStaticPwd(stored);
    return kind == kV3Text && isV3 ? KIVUtility::DecodeString(stored) : stored;
}

std::span<const SnmpColumn> deviceSnmpColumns() {
    return kColumns;
}

std::span<const SnmpColumn> profileSnmpColumns() {
    return deviceSnmpColumns().first(kColumns.size() - kDeviceOnlyColumns);
}

const SnmpColumn* findSnmpColumn(std::string_view name) {
    const auto* found =
        std::ranges::find_if(kColumns, [&](const SnmpColumn& each) { return equalsIgnoreCase(each.name, name); });
    return found == kColumns.end() ? nullptr : found;
}

std::string storedSnmpText(const ModifyAttr_C& attr, bool isV3) {
    const SnmpColumn* parameter = findSnmpColumn(attr.name);
    return parameter ? parameter->toStored(attr.value, isV3) : attr.value;
}

bool numbersFitColumns(const SnmpPara_C& para) {
    return std::ranges::all_of(
        kColumns, [&](const SnmpColumn& column) { return !column.number || fits(column.name, para.*column.number); });
}

bool numberFitsColumn(const ModifyAttr_C& attr) {
    const SnmpColumn* parameter = findSnmpColumn(attr.name);
    return !parameter || !parameter->number || !KIVUtils::isInt(attr.value) ||
           fits(parameter->name, toInt32(attr.value));
}

void keepStoredNumbers(std::vector<ModifyAttr_C>& attrs, std::string_view table, OutOfRange outOfRange) {
    const TableSchema& schema = *findTable(table);
    for (ModifyAttr_C& attr : attrs) {
        const ColumnSchema* column = schema.findColumn(attr.name);
        if (!column || !column->isNumeric() || !KIVUtils::isInt(attr.value)) continue;
        const int32_t number = toInt32(attr.value);
        if (fitsColumn(*column, number)) {
            attr.value = std::to_string(number);
        } else if (outOfRange == OutOfRange::kCut) {
            attr.value = std::to_string(static_cast<int16_t>(number));
        }
    }
}

}  // namespace Oxelkiv
