#pragma once

#include <gmock/gmock.h>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "tests/support/DatabaseTest.h"

namespace Oxelkiv::test {

/// The base of suites that store objects and then load the caches. The tables start with the root subnet "/" (ID 1)
/// and the root group "G" (ID 2) of class 1. A test calls the caches as a rule object does, under `g_intfMutex` and
/// `g_dataMutex` for writing, which the fixture holds.
class CacheTest : public DatabaseTest {
protected:
    ~CacheTest() override { destroyCaches(); }

    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped()) return;
        storeSubnets({{.dn = "/", .type = 1, .label = "root", .parent_sn = "/", .obj_id = 1}});
        storeGroups({{.dn = "G", .label = "regions", ._cxx_class = 1, .parent = "G", .obj_id = 2}});
        execute("insert into tbl_negroupclass(class, label, extattr, root) values(1, 'regions', 2, 'G')");
    }

    /// Loads them all afresh, in the order of the service's start.
    static void loadCaches() {
        destroyCaches();
        ASSERT_TRUE(NECacheMgr::instance() && SubnetCacheMgr::instance());
        tree().buildDNChildSet();
        ASSERT_TRUE(LinkCacheMgr::instance() && NEGroupCacheMgr::instance());
    }

    static void destroyCaches() {
        NECacheMgr::destroy();
        SubnetCacheMgr::destroy();
        DNCacheMgr::destroy();
        LinkCacheMgr::destroy();
        NEGroupCacheMgr::destroy();
    }

    static DNCacheMgr& tree() { return *DNCacheMgr::instance(); }
    static NECacheMgr& nes() { return *NECacheMgr::instance(); }
    static SubnetCacheMgr& subnets() { return *SubnetCacheMgr::instance(); }
    static LinkCacheMgr& links() { return *LinkCacheMgr::instance(); }
    static NEGroupCacheMgr& groups() { return *NEGroupCacheMgr::instance(); }

    void storeNEs(const std::vector<NE_C>& records) { ASSERT_EQ(m_neStore.createNE(records, conn()), 0); }
    void storeSubnets(const std::vector<Subnet_C>& records) {
        ASSERT_EQ(m_subnetStore.createSubnet(records, conn()), 0);
    }
    void storeLinks(const std::vector<Link_C>& records) { ASSERT_EQ(m_linkStore.createLink(records, conn()), 0); }
    void storeGroups(const std::vector<NEGroup_C>& records) {
        ASSERT_EQ(m_groupStore.createNEGroup(records, conn()), 0);
    }

    std::unique_lock<RWMutex> m_changeHold{g_intfMutex};
    std::unique_lock<RWMutex> m_dataHold{g_dataMutex};
    const CDBManagerNE& m_neStore = *CDBManagerNE::Instance();
    const CDBManagerSN& m_subnetStore = *CDBManagerSN::Instance();
    const CDBManagerLink& m_linkStore = *CDBManagerLink::Instance();
    const CDBManagerNEGroup& m_groupStore = *CDBManagerNEGroup::Instance();
};

}  // namespace Oxelkiv::test
