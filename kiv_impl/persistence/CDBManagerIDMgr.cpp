#include "kiv_impl/persistence/CDBManagerIDMgr.h"

#include "kiv_impl/persistence/Database.h"
#include "platform/db/DBDiffer.h"

namespace Oxelkiv {

int CDBManagerIDMgr::GetIDResource(std::map<std::string, IDInfo>& resources, SAPooledConnection& conn) const {
    return queryRows("CDBManagerIDMgr::GetIDResource", conn, Sql("select name, curid from tbl_idresource"),
                     [&](const SACommand& row) {
                         IDInfo resource;
                         row.read(resource.name, resource.m_nDBMaxID);
                         resources.emplace(resource.name, resource);
                         KIV_INFO("GetIDResource>>mapIDInfo(%s)iValue(%ld).", resource.name, resource.m_CurMaxID);
                     });
}

int CDBManagerIDMgr::GetVirNEMaxID(uint32_t& number, SAPooledConnection& conn) const {
    // Every number of the range has eight digits, so among such DNs the order of texts is that of numbers. The DNs are
    // walked down from the highest by their index, whatever the number of NEs of the type: "+type" keeps the database
    // from choosing the index of the type, which would read every virtual NE.
    const std::string prefix = "NE=";
    const std::string lowestDN = prefix + std::to_string(kFirstVirtualNENumber);
    Sql select("select dn from tbl_ne where +type = ");
    select.bind(kVirtualNEType).add(" and " + DBDiffer::Instance()->lengthOf("dn") + " = ").bind(lowestDN.size());
    select.add(" and dn >= ").bind(lowestDN).add(" and dn <= ").bind(prefix + std::to_string(kLastVirtualNENumber));
    select.add(" and rtrim(dn, '0123456789') = ").bind(prefix).add(" order by dn desc limit 1");

    number = kFirstVirtualNENumber;
    const int result = queryRows("CDBManagerIDMgr::GetVirNEMaxID", conn, select,
                                 [&](const SACommand& row) { number = toInt32(row.view(0).substr(prefix.size())); });
    if (result == rc::kOk) KIV_INFO("CDBManagerIDMgr::GetVirNEMaxID>>VirtualNE max DevID(%lu).", number);
    return result;
}

int CDBManagerIDMgr::SetMaxID(const std::string& name, int32_t maxID, SAPooledConnection& conn) const {
    return executeStatement("CDBManagerIDMgr::SetMaxID", conn,
                            Sql("update tbl_idresource set curid = ").bind(maxID).add(" where name = ").bind(name));
}

int CDBManagerIDMgr::checkMaxObjID(SAPooledConnection& conn, std::string_view table, std::string_view column,
                                   int32_t& maxID) const {
    const FuncTrace trace("checkMaxObjID");
    KIV_INFO("CDBManagerIDMgr::checkMaxObjID>>init max objID is:%ld", maxID);
    const Sql select(formatText("select max(%s) from %s", column, table));
    return queryRows("checkMaxObjID", conn, select, [&](const SACommand& row) {
        if (row.integer(0) <= maxID) return;
        maxID = row.integer(0);
        KIV_INFO("CDBManagerIDMgr::checkMaxObjID>>update max objID from %s is : %ld", table, maxID);
    });
}

}  // namespace Oxelkiv
