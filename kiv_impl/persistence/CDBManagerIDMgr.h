#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "kiv_impl/persistence/CDBManager.h"

namespace Oxelkiv {

/// A virtual NE has this type, and the DN "NE=" followed by a number of this range.
inline constexpr int32_t kVirtualNEType = 301;
inline constexpr uint32_t kFirstVirtualNENumber = 20971520;
inline constexpr uint32_t kLastVirtualNENumber = 25165823;

/// One resource of the ID allocator.
struct IDInfo {
    std::string name;
    int32_t m_CurMaxID = 0;  ///< The highest ID handed out.
    int32_t m_nDBMaxID = 0;  ///< The highest ID reserved in the database.
};

/// The database side of `IDMgr`: the reservation table, and the highest numbers already in use. The conventions are
/// those of `CDBManager`.
class CDBManagerIDMgr : public CDBManager {
public:
    /// Adds an entry per stored resource; an entry already in the map stays.
    int GetIDResource(std::map<std::string, IDInfo>& resources, SAPooledConnection& conn) const;
    /// The highest number in the DN of a virtual NE; the lower end of their range when there is none.
    int GetVirNEMaxID(uint32_t& number, SAPooledConnection& conn) const;
    /// A name without a row changes nothing and is no failure.
    int SetMaxID(const std::string& name, int32_t maxID, SAPooledConnection& conn) const;
    /// Raises `maxID` to the largest value of the column; never lowers it.
    int checkMaxObjID(SAPooledConnection& conn, std::string_view table, std::string_view column, int32_t& maxID) const;
};

}  // namespace Oxelkiv
