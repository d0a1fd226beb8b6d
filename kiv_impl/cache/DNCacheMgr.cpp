/*
 * Keeps the DN tree as a hash map of nodes joined by raw pointers, which hold because an
 * unordered_map never moves its elements, not even when it grows or is merged into another. A load
 * enters nodes first, directly or through a batch built without locks, and links them in a second
 * pass, since a child may arrive before its parent. Later changes enter, link and unlink single
 * nodes at once. Queries look up a start node, then walk down through the child lists or up by
 * looking up each parent's DN, and copy the results out.
 */
#include "kiv_impl/cache/DNCacheMgr.h"

#include <algorithm>
#include <limits>
#include <ranges>
#include <unordered_set>
#include <utility>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

bool passes(DNCacheType type, DNCacheType filter) {
    return filter == DNCacheType::kAny || type == filter;
}

}  // namespace

// Static and given its map, so that a batch and the tree share it; the members named find add the
// lock check.
DNCacheMgr::Node* DNCacheMgr::lookUp(Nodes& nodes, const std::string& dn, const char* operation) {
    const auto found = nodes.find(dn);
    if (found == nodes.end()) {
        KIV_WARN("DNCacheMgr::%s>> dn:%s not exist in the DN tree!", operation, dn);
        return nullptr;
    }
    return &found->second;
}

const DNCacheMgr::Node* DNCacheMgr::find(const std::string& dn, const char* operation) const {
    requireCacheRead();
    return lookUp(const_cast<Nodes&>(m_nodes), dn, operation);
}

DNCacheMgr::Node* DNCacheMgr::find(const std::string& dn, const char* operation) {
    return const_cast<Node*>(std::as_const(*this).find(dn, operation));
}

DNCacheMgr::Node* DNCacheMgr::enter(Nodes& nodes, std::string dn, std::string parentDN, DNCacheType type) {
    const auto [position, isNew] = nodes.try_emplace(std::move(dn));
    if (!isNew) return nullptr;
    // Filled in only after the insertion, because the address of the key is not known before the
    // map holds it.
    position->second = {.dn = &position->first, .parentDN = std::move(parentDN), .type = type};
    return &position->second;
}

DNCacheMgr::Node* DNCacheMgr::insert(const std::string& dn, std::string parentDN, DNCacheType type) {
    requireCacheChange();
    return enter(m_nodes, dn, std::move(parentDN), type);
}

bool DNCacheMgr::link(Node& node, const char* operation) {
    requireCacheChange();
    return link(m_nodes, node, operation);
}

bool DNCacheMgr::link(Nodes& nodes, Node& node, const char* operation) {
    Node* parent = lookUp(nodes, node.parentDN, operation);
    if (parent) attach(node, *parent);
    return parent != nullptr;
}

void DNCacheMgr::attach(Node& node, Node& parent) {
    // A root names itself as parent. Linked below itself it would show up among its own children.
    if (&parent == &node) return;
    Node*& first = node.type == DNCacheType::kNE ? parent.firstNE : parent.firstSubnet;
    // Expects an unlinked node, as both of its links are overwritten. With A as the only NE of P,
    // attaching B gives P.firstNE = B, B.nextSibling = A, A.linkedFrom = &B.nextSibling and
    // B.linkedFrom = &P.firstNE.
    if (first) first->linkedFrom = &node.nextSibling;
    node.nextSibling = std::exchange(first, &node);
    node.linkedFrom = &first;
}

void DNCacheMgr::unlink(Node& node) {
    if (!node.linkedFrom) return;
    // Whether `linkedFrom` points into the parent or into the previous sibling makes no
    // difference, so neither has to be looked up. The next sibling must be told first, since the
    // following step clears `nextSibling`.
    if (node.nextSibling) node.nextSibling->linkedFrom = node.linkedFrom;
    *node.linkedFrom = std::exchange(node.nextSibling, nullptr);
    node.linkedFrom = nullptr;
}

void DNCacheMgr::initDN(const std::map<std::string, std::string>& dnToParent, DNCacheType type) {
    for (const auto& [dn, parentDN] : dnToParent) initDN(dn, parentDN, type);
}

void DNCacheMgr::initDN(const std::string& dn, std::string parentDN, DNCacheType type) {
    if (Node* node = insert(dn, std::move(parentDN), type)) m_unlinked.push_back(node);
}

void DNCacheMgr::initDN(Batch batch) {
    requireCacheChange();
    if (!batch.m_linked) {
        for (auto& [dn, node] : batch.m_nodes) {
            // Looked up before the merge: a node whose DN the tree has already stays in the batch
            // and is destroyed with it, so its pointer must not be kept.
            if (!m_nodes.contains(dn)) m_unlinked.push_back(&node);
        }
    }
    // The nodes move as they stand, keys and all, so that each keeps pointing at its own key and at its relatives.
    if (m_nodes.empty()) {
        m_nodes.swap(batch.m_nodes);
    } else {
        m_nodes.merge(batch.m_nodes);
    }
}

void DNCacheMgr::Batch::add(std::string dn, std::string parentDN, DNCacheType type) {
    if (Node* node = enter(m_nodes, std::move(dn), std::move(parentDN), type)) m_entered.push_back(node);
}

void DNCacheMgr::Batch::join(Batch other) {
    // Room for both at once, so that the nodes here are placed anew once at most.
    m_nodes.reserve(m_nodes.size() + other.m_nodes.size());
    m_nodes.merge(other.m_nodes);
    // A node that is here already stayed in the other batch, and ends with it.
    for (Node* node : other.m_entered) {
        // After the merge the other batch holds just the refused duplicates, and within one batch
        // a DN is entered once, so finding the DN there means that this very node was left behind.
        // The test for empty spares the lookups in the usual case without duplicates.
        if (other.m_nodes.empty() || !other.m_nodes.contains(*node->dn)) m_entered.push_back(node);
    }
}

void DNCacheMgr::Batch::link() {
    // In the order of entry, which is mostly that of the nodes in memory. The children of a parent mostly come one
    // after the other, so that the parent found last is tried first.
    Node* parent = nullptr;
    for (Node* node : m_entered) {
        if (!parent || node->parentDN != *parent->dn) parent = lookUp(m_nodes, node->parentDN, "buildDNChildSet");
        if (parent) attach(*node, *parent);
    }
    m_entered = {};
    m_linked = true;
}

void DNCacheMgr::buildDNChildSet() {
    requireCacheChange();
    // The list is emptied as it is taken, so a second call does not attach the same nodes again,
    // which would corrupt the sibling lists. A node whose parent is missing is not tried again
    // either.
    for (Node* node : std::exchange(m_unlinked, {})) link(*node, "buildDNChildSet");
}

int DNCacheMgr::addDN(const std::string& dn, const std::string& parentDN, DNCacheType type) {
    Node* node = insert(dn, parentDN, type);
    // The node is in the map before its parent is looked up, so a root finds itself, is attached
    // to nothing and still gives rc::kOk.
    return node && link(*node, "addDN") ? rc::kOk : kRefused;
}

int DNCacheMgr::deleteDN(const std::string& dn) {
    requireCacheChange();
    Node* node = find(dn, "deleteDN");
    if (!node) return kRefused;
    // Both the parent's list and the children point into this node, so all of them are detached
    // before it is erased. Each unlink of a first child moves the next one to the front, which is
    // what ends the loop below.
    unlink(*node);
    while (Node* child = node->firstNE ? node->firstNE : node->firstSubnet) unlink(*child);
    // A node deleted between load and linking would otherwise leave a dangling pointer for
    // buildDNChildSet.
    std::erase(m_unlinked, node);
    m_nodes.erase(dn);
    return rc::kOk;
}

int DNCacheMgr::modifyParent(const std::string& dn, const std::string& newParentDN) {
    requireCacheChange();
    Node* node = find(dn, "modifyParent");
    // Both DNs are checked before anything changes, so a refusal leaves the node where it was.
    if (!node || !find(newParentDN, "modifyParent")) return kRefused;
    unlink(*node);
    node->parentDN = newParentDN;
    link(*node, "modifyParent");
    return rc::kOk;
}

DNCacheType DNCacheMgr::getObjType(const std::string& dn) const {
    const Node* node = find(dn, "getObjType");
    return node ? node->type : DNCacheType::kNone;
}

bool DNCacheMgr::hasChild(const std::string& dn) const {
    const Node* node = find(dn, "hasChild");
    return node && (node->firstSubnet || node->firstNE);
}

std::vector<const DNCacheMgr::Node*> DNCacheMgr::childrenOf(const Node& node, DNCacheType type) {
    std::vector<const Node*> children;
    for (const Node* child : {node.firstSubnet, node.firstNE}) {
        // Each list holds one kind, so a filter that rejects the first child skips the whole list.
        for (; child && passes(child->type, type); child = child->nextSibling) children.push_back(child);
    }
    return children;
}

int DNCacheMgr::getChildbyObjType(const std::string& dn, DNCacheType type, std::set<std::string>& out) const {
    const Node* node = find(dn, "getChildbyObjType");
    if (!node) return kRefused;
    if (type == DNCacheType::kAny) out.clear();
    for (const Node* child : childrenOf(*node, type)) out.insert(*child->dn);
    return rc::kOk;
}

int DNCacheMgr::getChildRecursivebyObjType(const std::string& dn, DNCacheType type, std::set<std::string>& out) const {
    const Node* start = find(dn, "getChildRecursivebyObjType");
    if (!start) return kRefused;
    if (type == DNCacheType::kAny) out.clear();
    // A node has one parent, so the only node that a walk downwards can meet again is its start.
    std::vector<const Node*> pending{start};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        for (const Node* child : childrenOf(*node, DNCacheType::kAny)) {
            if (child == start) continue;
            // Children go on the stack whatever their kind, as the filter applies to the output
            // alone: an NE below a subnet is found although the subnet itself is not asked for.
            pending.push_back(child);
            if (passes(child->type, type)) out.insert(*child->dn);
        }
    }
    return rc::kOk;
}

void DNCacheMgr::getParent(const std::vector<std::string>& dns,
                           std::map<std::string, std::vector<std::string>>& byParent) const {
    byParent.clear();
    for (const std::string& dn : dns) {
        if (const Node* node = find(dn, "getParent")) byParent[node->parentDN].push_back(dn);
    }
}

template <class Predicate>
std::vector<const DNCacheMgr::Node*> DNCacheMgr::climb(const Node& start, const char* operation, Predicate goOn) const {
    std::vector<const Node*> way{&start};
    std::unordered_set<const Node*> seen{&start};
    while (goOn(*way.back())) {
        const Node* parent = find(way.back()->parentDN, operation);
        // Ends the climb at a missing parent, at a root, whose parent is itself, and in a ring
        // such as A below B below A. Callers therefore can't take the end of the way as proof that
        // `goOn` refused.
        if (!parent || !seen.insert(parent).second) break;
        way.push_back(parent);
    }
    return way;
}

int DNCacheMgr::getParentSN(const std::string& dn, std::string& parentSN) const {
    const Node* start = find(dn, "getParentSN");
    if (!start) return kRefused;
    // For an NE below an NE below subnet S, the first has an NE as parent and the climb goes on;
    // the second lies in S, which becomes the answer. A root subnet is its own parent and so gives
    // its own DN.
    const auto liesOutsideSubnet = [this](const Node& node) {
        const auto parent = m_nodes.find(node.parentDN);
        return parent == m_nodes.end() || parent->second.type != DNCacheType::kSubnet;
    };
    const Node& last = *climb(*start, "getParentSN", liesOutsideSubnet).back();
    // Asked again because the climb also ends when the ancestors run out.
    if (!liesOutsideSubnet(last)) parentSN = last.parentDN;
    return rc::kOk;
}

int DNCacheMgr::getNewParentDN(const std::set<std::string>& excluded, const std::string& dn, std::string& newParent,
                               DNCacheType& newParentType) const {
    const Node* start = find(dn, "getNewParentDN");
    if (!start) return kRefused;
    // With a below b below c below d and {b, c} excluded, the climb passes a and b and ends at c,
    // whose parent d is the answer. `dn` itself is not tested against the set.
    const auto losesParent = [&](const Node& node) { return excluded.contains(node.parentDN); };
    const Node& last = *climb(*start, "getNewParentDN", losesParent).back();
    if (losesParent(last)) return kRefused;
    newParent = last.parentDN;
    // The parent found may be a DN that is not in the tree; its kind is then kNone and the result
    // still rc::kOk.
    newParentType = getObjType(newParent);
    return rc::kOk;
}

std::vector<const DNCacheMgr::Node*> DNCacheMgr::descendantsInOrder(const Node& start, int64_t depth) {
    std::vector<const Node*> descendants;
    std::vector<std::pair<const Node*, int64_t>> pending{{&start, depth}};
    while (!pending.empty()) {
        const auto [node, levelsLeft] = pending.back();
        pending.pop_back();
        std::vector<const Node*> children = childrenOf(*node, DNCacheType::kAny);
        std::erase(children, &start);
        // The child lists are in no useful order; sorting gives repeated queries on an unchanged
        // tree the same sequence, on which reading by position depends.
        std::ranges::sort(children, [](const Node* a, const Node* b) { return *a->dn < *b->dn; });
        descendants.insert(descendants.end(), children.begin(), children.end());
        if (levelsLeft > 1) {
            // Pushed in reverse so that the smallest DN is popped first. For children a and b,
            // with a1 below a, a depth of 2 gives a, b, a1.
            for (const Node* child : children | std::views::reverse) pending.emplace_back(child, levelsLeft - 1);
        }
    }
    return descendants;
}

std::vector<const DNCacheMgr::Node*> DNCacheMgr::relativesOf(const std::string& dn, int32_t level) const {
    const Node* start = level == 0 ? nullptr : find(dn, "QueryRelationByDN");
    if (!start) {
        return {};
    }
    if (level < 0) {
        // Widened before the negation, because the lowest int32_t has no positive counterpart in
        // 32 bits.
        return descendantsInOrder(*start, -int64_t{level});
    }
    // The start uses up the first step: level 2 accepts the start and its parent, then stops at
    // the grandparent. Dropping the start leaves two ancestors.
    auto way = climb(*start, "QueryRelationByDN", [&](const Node&) { return level-- > 0; });
    way.erase(way.begin());
    return way;
}

int DNCacheMgr::QueryRelationByDN(const std::string& dn, int32_t level, std::list<DNCacheNode>& nodes) const {
    for (const Node* node : relativesOf(dn, level)) {
        nodes.push_back({*node->dn, node->parentDN, node->type, {}});
        // Taken from the tree, so a node at the last level names children that are not in the list
        // themselves.
        getChildbyObjType(*node->dn, DNCacheType::kAny, nodes.back().children);
    }
    return rc::kOk;
}

int DNCacheMgr::QueryRelationByDN(const std::string& dn, int32_t level, std::vector<DNInfo_C>& infos) const {
    QueryRelationByDN(dn, level, 0, std::numeric_limits<size_t>::max(), infos);
    return rc::kOk;
}

bool DNCacheMgr::QueryRelationByDN(const std::string& dn, int32_t level, size_t first, size_t count,
                                   std::vector<DNInfo_C>& infos) const {
    const std::vector<const Node*> relatives = relativesOf(dn, level);
    // Both bounds are cut to what is there before they are added, so the largest `count` can't
    // overflow. Of 5 relatives, `first` 3 and `count` 10 give the last two and false; `first` 9
    // gives none and false.
    const auto begin = relatives.begin() + static_cast<ptrdiff_t>(std::min(first, relatives.size()));
    const auto end = begin + static_cast<ptrdiff_t>(std::min(count, size_t(relatives.end() - begin)));
    for (const Node* node : std::ranges::subrange(begin, end)) {
        CvtDNCNode2DNInfo({*node->dn, node->parentDN, node->type, {}}, infos.emplace_back());
    }
    return end != relatives.end();
}

int DNCacheMgr::CvtDNCNode2DNInfo(const DNCacheNode& node, DNInfo_C& info) const {
    info.dn = node.dn;
    info.parentDN = node.parent_dn;
    // The names are already written here, so a refused node leaves them in `info`, with `dnType`
    // as it was.
    if (node.type != DNCacheType::kNE && node.type != DNCacheType::kSubnet) {
        KIV_WARN("DNCacheMgr::CvtDNCNode2DNInfo>> unknown type:%d", static_cast<int>(node.type));
        return kRefused;
    }
    info.dnType = node.type == DNCacheType::kNE ? kDNOfNE : kDNOfSubnet;
    return rc::kOk;
}

}  // namespace Oxelkiv
