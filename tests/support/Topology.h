#pragma once

#include "tests/support/Client.h"
#include "tests/support/DatabaseTest.h"

namespace Oxelkiv::test {

/// A maintenance region, of which an NE can be in only one, with these members; below the root region by default.
Json region(const std::string& dn, const Texts& members = {}, const std::string& parent = "");
/// A change of a group for `NEGroupMgr/ModifyNEGroup`.
Json groupChange(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& attrs,
                 const Texts& added = {}, const Texts& removed = {});

/// The stored objects whose parent in the DN tree, link end, link set or group is not stored, each as
/// "table dn: what is missing".
Texts orphans(TestDatabase& database);

}  // namespace Oxelkiv::test
