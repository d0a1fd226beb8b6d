#include <gmock/gmock.h>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/Locks.h"
#include "tests/support/DatabaseTest.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;

class ObjectChecksTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped()) return;
        execute(
            "insert into tbl_sn(dn, label, parent_sn, obj_id) values ('/', 'root', '/', 1), ('SN', 'subnet', '/', 2)");
        execute(
            "insert into tbl_ne(dn, label, parent_sn, obj_id) values ('NE', 'ne', '/', 3), ('NE=plumless', 'p', '/', "
            "6)");
        execute("insert into tbl_link(dn, label, obj_id) values ('LINK', 'link', 4)");
        execute("insert into tbl_negroup(dn, label, parent, obj_id) values ('GP', 'group', 'GP', 5)");
    }

    void TearDown() override {
        NECacheMgr::destroy();
        SubnetCacheMgr::destroy();
        LinkCacheMgr::destroy();
        NEGroupCacheMgr::destroy();
        DNCacheMgr::destroy();
        KIVUtils::m_isLabelRepeat = false;
        KIVUtils::m_isLabelRepeatOnSubnet = true;
    }

    // As a change holds them around its checks.
    const std::unique_lock<RWMutex> m_changeHold{g_intfMutex};
    const std::unique_lock<RWMutex> m_dataHold{g_dataMutex};
    const std::set<std::string> m_batch = {"batch"};
};

TEST_P(ObjectChecksTest, ADNMustBeNewShortEnoughAndNotItsParents) {
    const std::string parent(300, 'p');
    const std::pair<std::string, int> cases[] = {{" ", 0},
                                                 {std::string(255, 'x'), 0},
                                                 {std::string(256, 'x'), 10106},
                                                 {parent, 10104},
                                                 {"NE", 10105},
                                                 {"SN", 10105},
                                                 {"LINK", 10105},
                                                 {"GP", 10105},
                                                 {"NE=buckeroo", 10105},  // the CRC of NE=plumless
                                                 {"NE=136iHce", 10105},   // the CRC 0
                                                 {"batch", 10105}};
    for (const auto& [dn, code] : cases) {
        std::vector<ResultDesc_C> refused;
        EXPECT_EQ(CKIVCommon::CheckDN(dn, parent, m_batch, refused), code == 0) << dn;
        EXPECT_EQ(refused, std::vector<ResultDesc_C>(code == 0 ? 0 : 1, {dn, code}));
    }
}

TEST_P(ObjectChecksTest, LabelsFollowTheUniquenessSettingsExceptThoseOfGroups) {
    struct Mode {
        bool repeat;
        bool repeatOnSubnet;
        const char* parent;
        std::set<std::string> taken;
    };
    const Mode modes[] = {{false, true, "", {"ne", "link", "subnet", "batch"}},
                          {true, false, "/", {"subnet", "batch"}},
                          {true, false, "SN", {"batch"}},
                          {true, true, "/", {}}};
    for (const Mode& mode : modes) {
        KIVUtils::m_isLabelRepeat = mode.repeat;
        KIVUtils::m_isLabelRepeatOnSubnet = mode.repeatOnSubnet;
        for (const std::string label : {"ne", "NE", " ne", "link", "subnet", "group", "batch"}) {
            EXPECT_EQ(CKIVCommon::CheckLabel(label, m_batch, mode.parent), mode.taken.contains(label) ? 10103 : 0)
                << label << " in mode " << &mode - modes;
        }
        std::vector<ResultDesc_C> refused;
        EXPECT_FALSE(CKIVCommon::CheckLabel(" \t", "blank", m_batch, refused, mode.parent));
        for (const char* label : {"ne", "group", "batch"})
            CKIVCommon::CheckNEGroupLabel(label, label, m_batch, refused);
        EXPECT_EQ(refused, (std::vector<ResultDesc_C>{{"blank", 10102}, {"group", 10103}, {"batch", 10103}}));
    }
}

KIV_ON_BOTH_DATABASES(ObjectChecksTest);

}  // namespace
}  // namespace Oxelkiv::test
