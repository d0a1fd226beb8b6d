#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace Oxelkiv {

/// The kinds of object, as CFieldAndBit and the journal's column objtype number them.
namespace objtype {
inline constexpr int kSubnet = 0;
inline constexpr int kNE = 1;
inline constexpr int kLink = 2;
inline constexpr int kNEGroup = 3;
inline constexpr int kDevMaintain = 4;
inline constexpr int kDevSnmp = 5;      ///< never in the journal
inline constexpr int kDefaultSnmp = 6;  ///< never in the journal
inline constexpr int kNERelation = 7;   ///< in the journal only: it has no attributes
}  // namespace objtype

/// Gives each attribute of a kind of object its bit in the journal's masks, and its one spelling. Stored journals rely
/// on the bit numbers. The tables are built on first use and never change.
class CFieldAndBit {
public:
    /// Attribute name to bit number.
    using FieldMap = std::map<std::string, int, std::less<>>;

    CFieldAndBit() = delete;

    static void initField();

    /// False for a kind without attributes.
    static bool getFieldMap(const FieldMap*& fields, int kind);

    /// Names count only in their listed spelling; others add no bit.
    static int32_t getBitMask(const std::set<std::string>& names, int kind);

    /// The listed spelling of a name given in any case. An unknown name comes back unchanged.
    static std::string getFieldName(std::string_view name, int kind);

    /// Ignores case.
    static bool isValidField(std::string_view name, int kind);
};

}  // namespace Oxelkiv
