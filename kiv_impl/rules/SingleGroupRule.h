#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace Oxelkiv {

/// Some group classes allow an NE in only one of their groups. This knows, for one request, which NEs are in a group of
/// such a class: the stored ones and those that earlier items of the request have put there. Its caller holds
/// `g_dataMutex` for writing.
class SingleGroupRule {
public:
    /// Names a class whose groups are to gain members. One that allows several groups per NE is passed over.
    void watch(int32_t classID);
    /// Reads the memberships of the watched classes, on a connection of its own.
    int queryClass2SingleNE();

    /// Whether the NE cannot join another group of the class.
    bool forbids(int32_t classID, const std::string& neDN) const;
    void join(int32_t classID, const std::string& neDN);
    void leave(int32_t classID, const std::string& neDN);

private:
    /// The CRCs of the members' DNs, for each watched class.
    std::map<int32_t, std::set<int32_t>> m_members;
};

}  // namespace Oxelkiv
