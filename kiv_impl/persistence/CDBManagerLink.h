#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_impl/persistence/CDBManager.h"
#include "kiv_impl/persistence/Nodes.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The tables of links and link types. The conventions are those of `CDBManager`.
class CDBManagerLink : public CDBManager, public Singleton<CDBManagerLink> {
public:
    int clearAllTableData(SAPooledConnection& conn) const;

    int createLinkType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn, bool clearFirst) const;
    /// Kept for the library's users; the service deletes no type.
    int deleteLinkType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn) const;
    int queryLinkType(const std::vector<int32_t>& typeIDs, SAPooledConnection& conn,
                      std::vector<TypeInfo_C>& types) const;
    int queryLinkType(SAPooledConnection& conn, std::vector<TypeInfo_C>& types) const;

    int createLink(const std::vector<Link_C>& links, SAPooledConnection& conn) const;
    int createLink(const std::vector<const Link_C*>& links, SAPooledConnection& conn) const;
    /// Replaces `links` with the stored links, by ascending object ID. It fills obj_id and the named
    /// columns; all of them when none is named. Any other name gives `rc::kUnknownAttribute`.
    int queryLinkByID(const std::vector<int32_t>& objIDs, std::string_view idTable, const std::set<std::string>& attrs,
                      std::vector<Link_C>& links, SAPooledConnection& conn) const;
    int deleteLink(const std::vector<int32_t>& objIDs, std::string_view idTable, SAPooledConnection& conn) const;
    /// Hands every link to the sink.
    int getLinkInfo(SAPooledConnection& conn, const NodeSink<LinkNode>& takeLink) const;
    /// Adds the extend attributes "LineType" and "LineWidth" of each link's type where they are
    /// missing, and gives a link without a direction that of its type, or else 1.
    int extendLinkInfo(std::vector<Link_C>& links, SAPooledConnection& conn) const;

    /// Stages changes of label, parent_lk, paras, memo and direction in the connection's temporary
    /// table `stagingTable`; other names are ignored. After a failure it must not be applied.
    int CreateTmpLinkTbl(const ChangesByObjID& changes, SAPooledConnection& conn, std::string_view stagingTable) const;
    /// Appends, per staged link, its DN and the present values of the attributes that are to change.
    int getOldAttrVal(SAPooledConnection& conn, const ChangesByObjID& changes, std::string_view stagingTable,
                      std::vector<ModifyInfo_C>& oldValues) const;
    /// Applies the staged `changes` with one statement for each set of columns that they change, which names only
    /// those columns.
    int modifyLink(std::string_view stagingTable, const ChangesByObjID& changes, SAPooledConnection& conn) const;
    /// Changes any columns, link by link; see `modifyEachRow`.
    int modifyLink(const ChangesByObjID& changes, SAPooledConnection& conn) const;

private:
    friend Singleton;
    CDBManagerLink() = default;
};

}  // namespace Oxelkiv
