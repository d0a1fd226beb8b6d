#pragma once

#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {

/// A service that holds this tree of subnets (capitals) and NEs, of which `rack` and `shelf` are containers:
///
///     /  ─┬─ A ─┬─ B ── b1
///         │     ├─ a1
///         │     └─ rack ─┬─ shelf ── card
///         │              └─ R ── r1
///         └─ C
class TreeTest : public ServiceTest {
protected:
    /// NEs of this type may name any NE as their parent.
    static constexpr int kChildType = 5000;

    void SetUp() override {
        InstallationTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_root.write("etc/conf/seed.toml", m_root.read("etc/conf/seed.toml") +
                                               "[[neType]]\nid = 5000\nname = 'Board'\n"
                                               "features = {isChildNE = true, regist-to-security = 1}\n");
        restart();
        ASSERT_EQ(createSubnets({newSubnet("A"), newSubnet("B", "A"), newSubnet("C")}), "0");
        ASSERT_EQ(createNEs({newNE("a1", "A"), newNE("b1", "B"), newContainer("rack", "A"),
                             newChildNE("shelf", "rack", {{"category", 1}}), newChildNE("card", "shelf")}),
                  "0");
        ASSERT_EQ(createSubnets({newSubnet("R", "rack")}), "0");
        ASSERT_EQ(createNEs({newNE("r1", "R")}), "0");
        takeEvents();
    }

    void makeLabelsUniquePerParent() {
        m_root.set("/oxel/kiv/ObjectLabelUnique/enabled", "0");
        m_root.set("/oxel/kiv/ObjectLabelUniqueOnSubnet/enabled", "1");
        restart();
    }

    void letAnnManage(const Texts& dns) { m_root.setList("/oxel/security/manageDomain/ann", dns); }

    /// "parent_sn|parent_ne" as stored.
    std::string parentsOf(const std::string& ne) {
        return rows("select parent_sn, parent_ne from tbl_ne where dn = '" + ne + "'").at(0);
    }
    Texts allNEs() { return rows("select dn from tbl_ne where dn <> 'OS=1' order by dn"); }
    Texts allSubnets() { return rows("select dn from tbl_sn where dn <> '/' order by dn"); }

    /// What a client learns that last asked at `timer`.
    Json changesSince(int32_t timer, const Texts& attrs = {}) {
        return call("NEMgr/SyncData", {{"timer", timer}, {"attrs", attrs}}).at("changes");
    }
};

}  // namespace Oxelkiv::test
