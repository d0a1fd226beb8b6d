#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

inline constexpr char kDevSnmpTable[] = "tbl_devsnmppara";
inline constexpr char kDftSnmpTable[] = "tbl_dftsnmppara";

/// Values of `iVersion`. Any other means that the device is not spoken to over SNMP.
inline constexpr int32_t kSnmpV1 = 0;
inline constexpr int32_t kSnmpV2c = 1;
inline constexpr int32_t kSnmpV3 = 3;
inline constexpr int32_t kNoSnmp = 4;

/// One SNMP parameter: a field of `SnmpPara_C`, and the column and attribute of the same name.
struct SnmpColumn {
    enum class Kind {
        kNumber,
        kText,
        kSecret,  ///< stored in the converted form
        kV3Text,  ///< stored encoded on SNMPv3 rows
    };

    std::string_view name;
    Kind kind;
    /// Exactly one of the two is set.
    int32_t SnmpPara_C::*number = nullptr;
    std::string SnmpPara_C::*text = nullptr;

    /// A text as the tables hold it, and back.
    std::string toStored(const std::string& value, bool isV3) const;
    std::string fromStored(const std::string& stored, bool isV3) const;
};

/// The parameters of a device in column order, `iVersion` first.
std::span<const SnmpColumn> deviceSnmpColumns();
/// Those of a profile: the same without the location and the engine ID.
std::span<const SnmpColumn> profileSnmpColumns();

/// Finds a parameter by its name in any case; null when there is none.
const SnmpColumn* findSnmpColumn(std::string_view name);

/// The text that the tables hold for the new value of an attribute; unchanged for one that is no parameter.
std::string storedSnmpText(const ModifyAttr_C& attr, bool isV3);

/// Whether each number of the parameters fits its column, which would keep only the low 16 bits of one outside
/// -32768..32767 in a 16-bit column. The tables of devices and of profiles give a parameter one width.
bool numbersFitColumns(const SnmpPara_C& para);
/// The same for the new value of an attribute: false only for an integer of a parameter whose column cannot hold it.
bool numberFitsColumn(const ModifyAttr_C& attr);
/// What `keepStoredNumbers` does with an integer that its column cannot hold.
enum class OutOfRange {
    kCut,    ///< as an insert cuts it: a 16-bit column keeps the low 16 bits, read back signed (40000 as -25536)
    kLeave,  ///< as given, for the checks to refuse
};
/// Gives each new value of attributes of `table` that is an integer of a numeric column the decimal text of what the
/// column keeps; every other value stays as given.
void keepStoredNumbers(std::vector<ModifyAttr_C>& attrs, std::string_view table,
                       OutOfRange outOfRange = OutOfRange::kCut);

}  // namespace Oxelkiv
