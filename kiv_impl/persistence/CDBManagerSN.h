#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/persistence/CDBManager.h"
#include "kiv_impl/persistence/Nodes.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The tables of subnets and subnet types. The conventions are those of `CDBManager`.
class CDBManagerSN : public CDBManager, public Singleton<CDBManagerSN> {
public:
    int clearAllTableData(SAPooledConnection& conn) const;

    int createSNType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn, bool clearFirst) const;
    /// Kept for the library's users; the service deletes no type.
    int deleteSNType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn) const;
    int querySNType(const std::vector<int32_t>& typeIDs, SAPooledConnection& conn,
                    std::vector<TypeInfo_C>& types) const;
    int querySNType(SAPooledConnection& conn, std::vector<TypeInfo_C>& types) const;
    /// Replaces `icons` with the feature "map-icon" (or else "tree-icon") of each type that has it,
    /// read on a connection of its own.
    int GetSNTypeParas(const std::vector<int32_t>& typeIDs, std::map<int32_t, std::string>& icons, bool mapIcon) const;
    /// Gives each subnet without paras the map icon of its type. On failure none is changed.
    int extendSNInfo(std::vector<Subnet_C>& subnets) const;

    int createSubnet(const std::vector<Subnet_C>& subnets, SAPooledConnection& conn) const;
    int createSubnet(const std::vector<const Subnet_C*>& subnets, SAPooledConnection& conn) const;
    /// `createSubnet` for subnets that the checks before it have made certain: the inserts travel with the next
    /// statement that is read, or with the commit (`SACommand::SendBatch`), and a failure fails that step.
    int sendSubnets(const std::vector<Subnet_C>& subnets, SAPooledConnection& conn) const;
    /// Stores `root` under a new object ID, or only its label when the root subnet exists.
    int initRootSubnet(Subnet_C root, SAPooledConnection& conn) const;
    /// Replaces `subnets` with the stored subnets, by ascending object ID. It fills obj_id and the
    /// named columns; all of them when none is named. Any other name gives `rc::kUnknownAttribute`.
    int querySNByID(const std::vector<int32_t>& objIDs, std::string_view idTable, const std::set<std::string>& attrs,
                    std::vector<Subnet_C>& subnets, SAPooledConnection& conn) const;
    /// Hands every subnet to the sink.
    int getSNInfo(SAPooledConnection& conn, const TreeNodeSink<SubnetNode>& takeSubnet) const;
    /// Fails unless every subnet exists and every change fits a column; see `modifyEachRow`. A data_status must be
    /// decimal or empty, which stores 0 as for an NE: any other text fails before anything is written.
    int modifySubnet(const ChangesByObjID& changes, SAPooledConnection& conn, RowCheck check = RowCheck::kCount) const;
    int deleteSubnet(const std::vector<int32_t>& objIDs, std::string_view idTable, SAPooledConnection& conn) const;

private:
    friend Singleton;
    CDBManagerSN() = default;
};

}  // namespace Oxelkiv
