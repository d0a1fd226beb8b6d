#pragma once

#include <gmock/gmock.h>

#include <numeric>

#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "kiv_impl/persistence/IDMgr.h"
#include "tests/support/DatabaseTest.h"

namespace Oxelkiv::test {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

/// A text that would break a statement or a format into which it was pasted.
inline const std::string kHostile = "it's \\' :1 %s ; -- 网元";

/// `count` consecutive numbers from `first` on.
inline std::vector<int32_t> numbers(int32_t first, size_t count) {
    std::vector<int32_t> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

template <typename Record>
std::vector<int32_t> objIDsOf(const std::vector<Record>& records) {
    std::vector<int32_t> objIDs;
    for (const Record& record : records) objIDs.push_back(record.obj_id);
    return objIDs;
}

class TopologyTablesTest : public DatabaseTest {
protected:
    ~TopologyTablesTest() override { IDMgr::destroy(); }

    static std::string dnOf(int32_t objID) { return kHostile + std::to_string(objID); }

    /// Stores NEs with the object IDs 1 to `count`, the highest first, and returns their DNs.
    std::vector<std::string> storeNEs(int32_t count) {
        std::vector<NE_C> nes;
        std::vector<std::string> dns;
        for (int32_t objID = count; objID > 0; --objID) {
            nes.push_back({.dn = dnOf(objID), .type = objID % 3, .features = {{"z"}, {"a"}}, .obj_id = objID});
            dns.push_back(nes.back().dn);
        }
        EXPECT_EQ(m_nes.createNE(nes, conn()), 0);
        return dns;
    }

    /// The name of an ID table that is ready for a statement over `objIDs`.
    std::string idTableFor(const std::vector<int32_t>& objIDs) {
        EXPECT_EQ(m_nes.BulkInsertIntToTbl(objIDs, conn(), "tbl_tmpint", true), 0);
        return "tbl_tmpint";
    }

    void provideObjectIDs() { execute("insert into tbl_idresource(name, curid) values('KIV', 1000)"); }

    const CDBManagerNE& m_nes = *CDBManagerNE::Instance();
    const CDBManagerLink& m_links = *CDBManagerLink::Instance();
    const CDBManagerSN& m_subnets = *CDBManagerSN::Instance();
    const CDBManagerNEGroup& m_groups = *CDBManagerNEGroup::Instance();
};

}  // namespace Oxelkiv::test
