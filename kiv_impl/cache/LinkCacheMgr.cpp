/*
 * Answers look-ups on cached links and applies committed changes to them. Beside the entries of
 * ObjectCache it keeps the line attributes by type and two indexes, one by single end and one by
 * type with both ends. `add` files a link in both indexes and `deleteLinkByObjID` takes it out by
 * the same fields, so a link's type and ends must not change while it is cached. Set membership is
 * held twice, as the CRC in the link and as the ID in the set's `child_links`; `joinSet` and
 * `leaveSet` update the second from the first.
 */
#include "kiv_impl/cache/LinkCacheMgr.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

constexpr int16_t kMaxLineType = 9;
constexpr int16_t kMaxLineWidth = 20;

// Pairs each feature name with the field it fills, so a further line attribute needs a field and a
// row here.
constexpr std::pair<std::string_view, int16_t SLinkType::*> kLineFeatures[] = {
    {"line-direction", &SLinkType::line_direction},
    {"line-type", &SLinkType::line_type},
    {"line-width", &SLinkType::line_width},
    {"ismulti", &SLinkType::ismulti},
};

// Features without a row in the table are passed over, and a field whose feature is missing keeps
// its default of 1.
SLinkType lineAttributesOf(const TypeInfo_C& type) {
    SLinkType attributes;
    for (const FeatureInfo_C& feature : type.features) {
        for (const auto& [name, field] : kLineFeatures) {
            if (feature.featurename == name) attributes.*field = static_cast<int16_t>(toInt32(feature.featurevalue));
        }
    }
    return attributes;
}

/// A link's type and its two ends, whichever is left and right.
struct Connection {
    // Sorting the ends makes the direction irrelevant: type 7 from 20 to 10 and type 7 from 10 to
    // 20 both hold the ends (10, 20). `std::minmax` returns references to the parameters, which
    // `ends` copies while they still live.
    Connection(int32_t typeID, int32_t leftCrc, int32_t rightCrc)
        : type(typeID), ends(std::minmax(leftCrc, rightCrc)) {}
    explicit Connection(const LinkNode& link) : Connection(link.type, link.left_ne_crc, link.right_ne_crc) {}

    // Type, lower end and higher end must go in by this order, as another order gives another key.
    // The result is a digest, so a hit still has to be compared with `==`.
    IdIndex::Key key() const { return IdIndex::keyOf(IdIndex::keyOf(IdIndex::keyOf(type), ends.first), ends.second); }
    bool operator==(const Connection&) const = default;

    int32_t type;
    std::pair<int32_t, int32_t> ends;
};

/// Links keep only the CRCs of their ends; the caches of the ends know the texts.
bool isLookalikeOfEnd(const std::string& dn) {
    return NECacheMgr::instance()->isLookalike(dn) || SubnetCacheMgr::instance()->isLookalike(dn);
}

}  // namespace

// A repeated type is replaced as a whole: an attribute that its new features leave out goes back
// to 1 and does not keep the earlier value.
void LinkCacheMgr::AddLinkType(const std::vector<TypeInfo_C>& types) {
    requireCacheChange();
    for (const TypeInfo_C& type : types) m_mapType2Attr[type.type_id] = lineAttributesOf(type);
}

// A known type without an "ismulti" feature also gives true, by the default in SLinkType.
bool LinkCacheMgr::typeIsMulti(int32_t typeID) const {
    requireCacheRead();
    const auto type = m_mapType2Attr.find(typeID);
    if (type == m_mapType2Attr.end()) {
        KIV_INFO(" LinkCacheMgr::typeIsMuliti>> typeID:%ld not exist in m_mapType2Attr! ", typeID);
        return true;
    }
    return type->second.ismulti != 0;
}

void LinkCacheMgr::CheckValidLinkType(int32_t typeID, int16_t& direction, int16_t& lineType, int16_t& width) const {
    requireCacheRead();
    const auto type = m_mapType2Attr.find(typeID);
    const SLinkType defaults = type == m_mapType2Attr.end() ? SLinkType{} : type->second;
    const auto choice = [](int16_t given, int16_t fallback, int16_t highest) -> int16_t {
        // The type's default passes through the same range check as a given value, since
        // `AddLinkType` stores it unchecked.
        const int16_t value = given != 0 ? given : fallback;
        return value >= 1 && value <= highest ? value : int16_t{1};
    };
    direction = choice(direction, defaults.line_direction, kMaxLinkDirection);
    lineType = choice(lineType, defaults.line_type, kMaxLineType);
    // Width goes to the nearest bound, while the other two fall back to 1 when out of range: a
    // width of 25 becomes 20, but a line type of 12 becomes 1.
    width = std::clamp<int16_t>(width != 0 ? width : defaults.line_width, 1, kMaxLineWidth);
}

int LinkCacheMgr::queryDNByObjID(int32_t objID, std::string& dn) const {
    const Entry* link = findByID(objID);
    if (!link) return rc::kNotInCache;
    dn = link->dn;
    return rc::kOk;
}

void LinkCacheMgr::getDNByObjID(int32_t objID, std::string& dn) const {
    if (queryDNByObjID(objID, dn) != rc::kOk) {
        KIV_WARN(" LinkCacheMgr::getDNByObjID>> link not exist in m_objID2DN!              link_objID:%ld", objID);
        dn.clear();
    }
}

void LinkCacheMgr::getLabelByobjID(int32_t objID, std::string& label) const {
    if (const Entry* link = findByID(objID)) {
        label = link->label;
    } else {
        KIV_WARN(" LinkCacheMgr::getLabelByobjID>> link not exist in m_linkCache!              link_objID:%ld", objID);
    }
}

// Both outputs are written in either case, so a caller never keeps values from an earlier link.
void LinkCacheMgr::getLeftRightDNByObjID(int32_t objID, int32_t& leftCrc, int32_t& rightCrc) const {
    const Entry* link = findByID(objID);
    if (!link) {
        KIV_WARN(" LinkCacheMgr::getLeftRightDNByObjID>> link not exist in m_linkCache!              link_objID:%ld",
                 objID);
    }
    leftCrc = link ? link->left_ne_crc : 0;
    rightCrc = link ? link->right_ne_crc : 0;
}

// The ends go in as left and right, unsorted, unlike in Connection. The object ID, the DN, `sync`
// and `is_set` are left out, so a difference in those alone does not show in the checksum.
int32_t LinkCacheMgr::CalcCheckSum(const LinkNode& node) const {
    return clientChecksumOf(
        formatText("%d%d%d%d%s", node.type, node.parent_lk_crc, node.left_ne_crc, node.right_ne_crc, node.label));
}

bool LinkCacheMgr::isLinkSet(const std::string& dn) const {
    const Entry* link = findByDN(dn);
    return link && link->is_set;
}

// The result is 0 when the link is not cached, and also when its set is not found; just the first
// case is logged.
void LinkCacheMgr::getParentlkobjIDByObjID(int32_t objID, int32_t& parentID) const {
    const Entry* link = findByID(objID);
    if (!link) {
        KIV_WARN(" LinkCacheMgr::getParentlkobjIDByObjID>> link not exist in m_linkCache!              link_objID:%ld",
                 objID);
    }
    const Entry* parent = link ? findByCrc(link->parent_lk_crc) : nullptr;
    parentID = parent ? parent->obj_id : 0;
}

// Walks down the sets with a list of its own instead of recursion. The link itself need not be in
// `objIDs`, and for a link that is not a set the answer is true. With set 1 holding 2 and 3, and
// set 3 holding 4, the IDs {2, 3} give false because of 4.
bool LinkCacheMgr::isAllChildPresent(int32_t objID, const std::set<int32_t>& objIDs) const {
    const Entry* start = findByID(objID);
    if (!start) return false;
    std::set<int32_t> seen{objID};
    std::vector<const Entry*> pending{start};
    while (!pending.empty()) {
        const Entry* link = pending.back();
        pending.pop_back();
        // A member that is not cached comes back as null from `findByID`; it had to be in
        // `objIDs`, but nothing below it can be checked.
        if (!link || !link->is_set) continue;
        for (const int32_t member : link->child_links) {
            if (!objIDs.contains(member)) return false;
            // Each ID is expanded once, so sets that contain one another cannot keep the loop
            // running.
            if (seen.insert(member).second) pending.push_back(findByID(member));
        }
    }
    return true;
}

void LinkCacheMgr::getParentTypeSet(const std::string& dn, std::set<int32_t>& types) const {
    collectTypes(
        findByDN(dn), [](const LinkNode& link) { return link.parent_lk_crc; }, types);
}

void LinkCacheMgr::getLinkObjIDByDN(const std::set<std::string>& endDNs, std::vector<int32_t>& objIDs) const {
    requireCacheRead();
    // Collecting in a set gives the ascending order and drops repeats: a link between A and B is
    // found under both when both are asked for. IDs that `objIDs` held before the call are not
    // compared.
    std::set<int32_t> found;
    for (const std::string& dn : endDNs) {
        // The index knows ends by CRC alone, so a DN that merely looks like a cached end must be
        // skipped, or it would be given the links of that other one.
        if (!isLookalikeOfEnd(dn)) {
            m_byEnd.forEach(IdIndex::keyOf(crcOf(dn)), [&](int32_t objID) { found.insert(objID); });
        }
    }
    objIDs.insert(objIDs.end(), found.begin(), found.end());
}

bool LinkCacheMgr::hasLinkBetween(int32_t typeID, int32_t leftCrc, int32_t rightCrc) const {
    requireCacheRead();
    const Connection wanted(typeID, leftCrc, rightCrc);
    // The full comparison rules out links that share the digest but differ in type or ends. `at`
    // throws for an ID without an entry, so the index must not outlive the entries it names.
    return m_byTypeAndEnds.anyOf(wanted.key(),
                                 [&](int32_t objID) { return Connection(entries().at(objID)) == wanted; });
}

void LinkCacheMgr::getTypeLeftRightSet(const std::set<int32_t>& types,
                                       std::map<int32_t, std::set<std::string>>& keys) const {
    for (const auto& [objID, link] : entries()) {
        if (types.contains(link.type)) {
            keys[link.type].insert(KIVUtils::getConnectString(link.left_ne_crc, link.right_ne_crc, '_'));
        }
    }
}

LinkCacheMgr::Entry* LinkCacheMgr::add(LinkNode node, std::string dn) {
    Entry* link = insert(std::move(node), std::move(dn));
    // Null from `insert` means there is no entry, so nothing may be indexed. The keys are read
    // from the entry because `node` has been moved from.
    if (link) {
        m_byEnd.add(IdIndex::keyOf(link->left_ne_crc), link->obj_id);
        m_byEnd.add(IdIndex::keyOf(link->right_ne_crc), link->obj_id);
        m_byTypeAndEnds.add(Connection(*link).key(), link->obj_id);
    }
    return link;
}

bool LinkCacheMgr::joinSet(const LinkNode& link) {
    Entry* parent = editByCrc(link.parent_lk_crc);
    if (parent) parent->child_links.insert(link.obj_id);
    return parent != nullptr;
}

bool LinkCacheMgr::leaveSet(const LinkNode& link) {
    Entry* parent = editByCrc(link.parent_lk_crc);
    if (parent) parent->child_links.erase(link.obj_id);
    return parent != nullptr;
}

// Works in two passes, so that a member listed before its own set in the same call still finds it
// in `joinSet`.
void LinkCacheMgr::addLink(const std::vector<Link_C>& links) {
    requireCacheChange();
    // These pointers are used after further insertions, which relies on entries keeping their
    // address.
    std::vector<const Entry*> added;
    for (const Link_C& link : links) {
        if (const Entry* entry = add({.dn_crc = crcOf(link.dn),
                                      .label = link.label,
                                      .type = link.type,
                                      .parent_lk_crc = crcOf(link.parent_lk),
                                      .left_ne_crc = crcOf(link.left_ne),
                                      .right_ne_crc = crcOf(link.right_ne),
                                      .obj_id = link.obj_id,
                                      .sync = link.sync,
                                      .is_set = link.is_set},
                                     link.dn)) {
            added.push_back(entry);
            KIV_INFO("LinkCacheMgr::addLink>> link dn:%s, label:%s, type:%ld, leftdn:%s, rightdn:%s", link.dn,
                     link.label, link.type, link.left_ne, link.right_ne);
        }
    }
    for (const Entry* link : added) joinSet(*link);
}

void LinkCacheMgr::deleteLinkByObjID(const std::vector<int32_t>& objIDs) {
    requireCacheChange();
    for (const int32_t objID : objIDs) {
        const Entry* link = findByID(objID);
        if (!link) continue;
        KIV_INFO("LinkCacheMgr::deleteLinkByObjID>> link dn:%s, label:%s", link->dn, link->label);
        // The set and the indexes are found through the link's own fields, so all of this comes
        // before `erase`. A false result needs no action, as there is then no cached set to leave.
        leaveSet(*link);
        m_byEnd.remove(IdIndex::keyOf(link->left_ne_crc), objID);
        m_byEnd.remove(IdIndex::keyOf(link->right_ne_crc), objID);
        m_byTypeAndEnds.remove(Connection(*link).key(), objID);
        erase(*link);
    }
}

// Attributes of one link are applied in the order given, so the last of two labels stays. Other
// names are passed over, and neither of the two handled here is part of an index key.
void LinkCacheMgr::modifyLink(const std::map<int32_t, std::vector<ModifyAttr_C>>& changes) {
    requireCacheChange();
    for (const auto& [objID, attrs] : changes) {
        for (const ModifyAttr_C& attr : attrs) {
            if (equalsIgnoreCase(attr.name, "label")) {
                modifyLabel(objID, attr.value);
            } else if (equalsIgnoreCase(attr.name, "parent_lk")) {
                modifyParentLink(objID, attr.value);
            }
        }
    }
}

void LinkCacheMgr::modifyLabel(int32_t objID, const std::string& label) {
    if (Entry* link = edit(objID)) {
        relabel(*link, label);
    } else {
        KIV_WARN(" LinkCacheMgr::modifyLabel>> link not exist in m_linkCache!              link_objID:%ld", objID);
    }
}

// Moves a link from one set to another; a set that is not cached is logged but does not stop the
// move.
void LinkCacheMgr::modifyParentLink(int32_t objID, const std::string& parentDN) {
    Entry* link = edit(objID);
    if (!link) {
        KIV_WARN(" LinkCacheMgr::modifyParentLink>> link not exist in m_linkCache!              link_objID:%ld", objID);
        return;
    }
    if (!leaveSet(*link)) {
        KIV_WARN(" LinkCacheMgr::modifyParentLink>> old dn not exist in m_dnObjID!              parent_lk dn:%ld",
                 link->parent_lk_crc);
    }
    // `leaveSet` and `joinSet` both find the set through this field, so it changes between the two
    // calls. Assigned earlier, it would leave the link's ID behind in the old set.
    link->parent_lk_crc = crcOf(parentDN);
    if (!joinSet(*link)) {
        KIV_WARN(" LinkCacheMgr::modifyParentLink>> new dn not exist in m_dnObjID!              parent_lk dn:%ld",
                 link->parent_lk_crc);
    }
}

}  // namespace Oxelkiv
