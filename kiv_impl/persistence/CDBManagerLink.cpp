/*
 * Stores, reads and deletes links and their types, mostly by handing the link tables to the shared
 * operations of CDBManager and RecordTable. Two reads do more. getLinkInfo streams the whole table
 * to a sink as compact nodes that carry checksums in place of DNs. extendLinkInfo completes links
 * that are already loaded with the line features of their types, where a value of the link itself
 * takes precedence over that of its type.
 */
#include "kiv_impl/persistence/CDBManagerLink.h"

#include "kiv_impl/persistence/ObjectTable.h"

namespace Oxelkiv {
namespace {

// Marks a link whose direction is not set; only such a link takes the direction of its type or the
// default.
constexpr int16_t kNoDirection = 0;
constexpr int16_t kDefaultDirection = 1;

const RecordTable<Link_C>& linkTable() {
    // Built once, on the first call, and then shared. createLink and queryLinkByID both work from
    // this list, whereas getLinkInfo names its columns itself, so a new column may concern both
    // places.
    static const RecordTable<Link_C> table(kLinkTable, {
                                                           field("dn", &Link_C::dn),
                                                           field("label", &Link_C::label),
                                                           field("type", &Link_C::type),
                                                           field("paras", &Link_C::paras),
                                                           field("memo", &Link_C::memo),
                                                           field("parent_lk", &Link_C::parent_lk),
                                                           field("left_ne", &Link_C::left_ne),
                                                           field("right_ne", &Link_C::right_ne),
                                                           field("direction", &Link_C::direction),
                                                           field("is_set", &Link_C::is_set),
                                                           field("obj_id", &Link_C::obj_id),
                                                           syncField<Link_C>(),
                                                       });
    return table;
}

void applyLineFeature(Link_C& link, const FeatureInfo_C& feature) {
    if (feature.featurename == "line-direction") {
        // The first value other than 0 wins. A link with 0 and a type value of "2" gets 2, while a
        // link that has 1 keeps it.
        if (link.direction == kNoDirection) link.direction = static_cast<int16_t>(toInt32(feature.featurevalue));
        return;
    }
    // Every name but "line-type" ends up as LineWidth. That holds only because the query in
    // extendLinkInfo selects just three names; a fourth one there needs its own case here.
    const std::string name = feature.featurename == "line-type" ? "LineType" : "LineWidth";
    // An attribute that the link already has is kept, whether it was loaded with the link or added
    // from an earlier row of the type.
    if (std::ranges::find(link.extendAttrs, name, &ExtendInfo_C::name) == link.extendAttrs.end()) {
        link.extendAttrs.push_back({name, feature.featurevalue});
    }
}

}  // namespace

int CDBManagerLink::clearAllTableData(SAPooledConnection& conn) const {
    return clearTables("CDBManagerLink::clearAllTableData", conn, {kLinkTable, kLinkTypeTable});
}

int CDBManagerLink::createLinkType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn,
                                   bool clearFirst) const {
    return storeTypes("CDBManagerLink::createLinkType", types, kLinkTypeTable, conn, clearFirst);
}

int CDBManagerLink::deleteLinkType(const std::vector<TypeInfo_C>& types, SAPooledConnection& conn) const {
    return deleteObjectType(types, kLinkTypeTable, conn);
}

int CDBManagerLink::queryLinkType(const std::vector<int32_t>& typeIDs, SAPooledConnection& conn,
                                  std::vector<TypeInfo_C>& types) const {
    return queryObjectType(typeIDs, kLinkTypeTable, conn, types);
}

int CDBManagerLink::queryLinkType(SAPooledConnection& conn, std::vector<TypeInfo_C>& types) const {
    return queryObjectType(kLinkTypeTable, conn, types);
}

int CDBManagerLink::createLink(const std::vector<Link_C>& links, SAPooledConnection& conn) const {
    return createLink(pointersTo(links), conn);
}

int CDBManagerLink::createLink(const std::vector<const Link_C*>& links, SAPooledConnection& conn) const {
    // An empty list is only warned about; the result is still that of the guarded insert.
    if (links.empty()) KIV_WARN("CDBManager::createLink>>No link(s) need to insert.");
    return guardDatabase("CDBManagerLink::createLink", [&] { linkTable().insert(conn, links); });
}

int CDBManagerLink::queryLinkByID(const std::vector<int32_t>& objIDs, std::string_view idTable,
                                  const std::set<std::string>& attrs, std::vector<Link_C>& links,
                                  SAPooledConnection& conn) const {
    return queryByObjID("CDBManagerLink::queryLinkByID", linkTable(), objIDs, idTable, attrs, links, conn);
}

int CDBManagerLink::deleteLink(const std::vector<int32_t>& objIDs, std::string_view idTable,
                               SAPooledConnection& conn) const {
    return deleteNode(conn, kLinkTable, objIDs, idTable);
}

int CDBManagerLink::getLinkInfo(SAPooledConnection& conn, const NodeSink<LinkNode>& takeLink) const {
    // The columns must stay in the order in which row.read takes them below.
    constexpr char kSelect[] =
        "select dn, parent_lk, left_ne, right_ne, label, type, is_set, obj_id, sync from tbl_link";
    return streamRows("CDBManagerLink::getLinkInfo", conn, kSelect, [&](const SACommand& row) {
        LinkNode node;
        std::string dn;
        // The three views serve only to compute checksums within this call and are not kept. The
        // link's own DN is a string, because it is handed on to the sink.
        std::string_view parent;
        std::string_view left;
        std::string_view right;
        row.read(dn, parent, left, right, node.label, node.type, node.is_set, node.obj_id, node.sync);
        // Has to come before the DN is moved out in the call of takeLink.
        node.dn_crc = crcOf(dn);
        node.parent_lk_crc = crcOf(parent);
        node.left_ne_crc = crcOf(left);
        node.right_ne_crc = crcOf(right);
        takeLink(std::move(node), std::move(dn));
    });
}

int CDBManagerLink::extendLinkInfo(std::vector<Link_C>& links, SAPooledConnection& conn) const {
    // One query serves all links, whatever their number. The order by rowid decides between
    // repeated features: of two "line-width" rows with 3 and then 5, the link gets 3.
    const Sql select(
        "select type_id, featurename, featurevalue from tbl_linktype"
        " where featurename in ('line-type', 'line-width', 'line-direction') order by rowid");
    std::map<int32_t, std::vector<FeatureInfo_C>> featuresByType;
    const int result = queryRows("CDBManagerLink::extendLinkInfo", conn, select, [&](const SACommand& row) {
        featuresByType[row.integer(0)].push_back({row.text(1), row.text(2)});
    });
    // No link has been touched up to here, so a failed read leaves them all as they were.
    if (result != rc::kOk) return result;

    for (Link_C& link : links) {
        // A type without line features gets an empty list from the map, and the loop does nothing.
        for (const FeatureInfo_C& feature : featuresByType[link.type]) applyLineFeature(link, feature);
        // Comes after the type's features, since a default set earlier would keep the type's
        // direction from being applied. Links with 0 whose type gives no direction end with 1.
        if (link.direction == kNoDirection) link.direction = kDefaultDirection;
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
