#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Oxelkiv {

class QueryBatch;

/// Some group classes allow an NE in only one of their groups. This knows, for one request, which of the NEs that are
/// to join a group of such a class are in one already: the stored memberships and those that earlier items of the
/// request have made or ended. Its caller holds `g_dataMutex` for writing.
class SingleGroupRule {
public:
    /// Names NEs that are to join groups of a class. A class that allows several groups per NE is passed over.
    void watch(int32_t classID, const std::vector<std::string>& nes);
    /// Reads the stored memberships of the watched NEs in the watched classes, on a connection of its own.
    int queryClass2SingleNE();
    /// The same as a query of `batch`, which has them once it is read.
    void queryClass2SingleNE(QueryBatch& batch);

    /// Whether the NE, which was watched for the class, cannot join another group of it.
    bool forbids(int32_t classID, const std::string& neDN) const;
    void join(int32_t classID, const std::string& neDN);
    void leave(int32_t classID, const std::string& neDN);

private:
    /// The DNs of the members among the watched NEs, for each watched class.
    std::map<int32_t, std::set<std::string>> m_members;
    std::set<std::string> m_watched;
};

}  // namespace Oxelkiv
