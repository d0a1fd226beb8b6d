#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv_impl/core/Locks.h"
#include "kiv_impl/core/Records.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

enum class DNCacheType {
    kNone = 0,  ///< The answer for a DN that is not in the tree.
    kSubnet = 1,
    kNE = 2,
    kAny = 3,  ///< Only a filter.
};

/// A copy of one node of the DN tree.
struct DNCacheNode {
    std::string dn;
    std::string parent_dn;  ///< Equal to `dn` for a root.
    DNCacheType type = DNCacheType::kNone;
    std::set<std::string> children;

    bool operator==(const DNCacheNode&) const = default;
};

/// The one tree of the DNs of all subnets and NEs. Only the NE and subnet caches change it.
///
/// A node may name a parent that is not in the tree; it is then nobody's child, also when that parent
/// is added later. Adding, moving and deleting a node cost the same however many siblings it has. No
/// walk recurses, and each stops at a node that it has seen, whatever the stored parents are.
///
/// Operations that return an int give rc::kOk, or kRefused for a DN that is not in the tree; their
/// outputs are then untouched. Callers hold the locks of ObjectCache.
class DNCacheMgr : public Singleton<DNCacheMgr> {
public:
    static constexpr int kRefused = -1;

    class Batch;
    /// Start-up: enter nodes without linking them. A DN that is in the tree keeps its node.
    void initDN(const std::map<std::string, std::string>& dnToParent, DNCacheType type);
    void initDN(const std::string& dn, std::string parentDN, DNCacheType type);
    /// The nodes of a batch, linked if it was.
    void initDN(Batch batch);
    /// Start-up: links every node that was entered unlinked to its parent, once the NEs and subnets are loaded.
    void buildDNChildSet();

    /// Refuses a DN that is in the tree. Below a missing parent it refuses too, but keeps the node.
    int addDN(const std::string& dn, const std::string& parentDN, DNCacheType type);
    /// Removes that one node; its children stay, naming a parent that is gone.
    int deleteDN(const std::string& dn);
    /// Also refuses a new parent that is not in the tree.
    int modifyParent(const std::string& dn, const std::string& newParentDN);

    bool dnIsExist(const std::string& dn) const {
        requireCacheRead();
        return m_nodes.contains(dn);
    }
    DNCacheType getObjType(const std::string& dn) const;
    bool hasChild(const std::string& dn) const;

    /// Add the children, or the descendants at any depth, of one kind to `out`. With kAny they
    /// replace what it held.
    int getChildbyObjType(const std::string& dn, DNCacheType type, std::set<std::string>& out) const;
    int getChildRecursivebyObjType(const std::string& dn, DNCacheType type, std::set<std::string>& out) const;

    /// Replaces `byParent` by the DNs grouped under their parents, in list order. DNs that are not
    /// in the tree are left out.
    void getParent(const std::vector<std::string>& dns,
                   std::map<std::string, std::vector<std::string>>& byParent) const;
    /// The nearest subnet above the DN; `parentSN` stays as it is when there is none.
    int getParentSN(const std::string& dn, std::string& parentSN) const;
    /// The nearest ancestor that is not in `excluded`, with its kind. Refuses when there is none.
    int getNewParentDN(const std::set<std::string>& excluded, const std::string& dn, std::string& newParent,
                       DNCacheType& newParentType) const;

    /// Appends up to `level` ancestors, nearest first, or for a negative level the descendants down
    /// to that depth: the children in DN order, then what lies below each of them. Always rc::kOk.
    int QueryRelationByDN(const std::string& dn, int32_t level, std::list<DNCacheNode>& nodes) const;
    /// The same as client records, without the cost of copying every node's children.
    int QueryRelationByDN(const std::string& dn, int32_t level, std::vector<DNInfo_C>& infos) const;
    /// The same for up to `count` of them from the one at `first` on; false when none is left after those.
    bool QueryRelationByDN(const std::string& dn, int32_t level, size_t first, size_t count,
                           std::vector<DNInfo_C>& infos) const;
    /// Refuses a node that is neither NE nor subnet.
    int CvtDNCNode2DNInfo(const DNCacheNode& node, DNInfo_C& info) const;

    /// Appends the labels from the root down to the DN. The way up is added to `visited`, and ends
    /// at a DN that is in it already.
    void GetDNPath(const std::string& dn, std::vector<std::string>& labels, std::set<std::string>& visited) const;

private:
    friend Singleton;
    DNCacheMgr() = default;

    /// A node's children form two doubly linked lists in no order, one of subnets and one of NEs.
    struct Node {
        const std::string* dn = nullptr;  ///< The node's key in m_nodes.
        std::string parentDN;
        DNCacheType type = DNCacheType::kNone;
        Node* firstSubnet = nullptr;
        Node* firstNE = nullptr;
        Node* nextSibling = nullptr;
        Node** linkedFrom = nullptr;  ///< The pointer that leads here; null for nobody's child.
    };
    using Nodes = std::unordered_map<std::string, Node>;

    // These three work on any nodes and ask for no lock; the members below ask for the callers' locks.

    /// Null when the DN is taken.
    static Node* enter(Nodes& nodes, std::string dn, std::string parentDN, DNCacheType type);
    static Node* lookUp(Nodes& nodes, const std::string& dn, const char* operation);
    static bool link(Nodes& nodes, Node& node, const char* operation);
    /// Makes the node the first child of its kind of the parent, unless that is the node itself.
    static void attach(Node& node, Node& parent);
    /// Null when the DN is missing, which is traced in the name of `operation`.
    const Node* find(const std::string& dn, const char* operation) const;
    Node* find(const std::string& dn, const char* operation);
    /// Null when the DN is taken.
    Node* insert(const std::string& dn, std::string parentDN, DNCacheType type);
    /// Makes an unlinked node the child of the parent it names. False when that is missing.
    bool link(Node& node, const char* operation);
    static void unlink(Node& node);

    static std::vector<const Node*> childrenOf(const Node& node, DNCacheType type);
    /// The node, then its ancestors for as long as `goOn` accepts the last one.
    template <class Predicate>
    std::vector<const Node*> climb(const Node& start, const char* operation, Predicate goOn) const;
    std::vector<const Node*> relativesOf(const std::string& dn, int32_t level) const;
    static std::vector<const Node*> descendantsInOrder(const Node& start, int64_t depth);

    Nodes m_nodes;
    std::vector<Node*> m_unlinked;  ///< entered by the load and not yet linked

public:
    /// Nodes entered on any thread, without the tree's locks, which the tree then takes whole (initDN). A DN that is in
    /// the batch keeps its node.
    class Batch {
    public:
        void add(std::string dn, std::string parentDN, DNCacheType type);
        /// Makes room for about that many nodes in all, so that adding them does not place the nodes anew.
        void reserve(size_t nodes) { m_nodes.reserve(nodes); }
        /// Takes in the nodes of another batch that is not linked; a DN that is here keeps its node.
        void join(Batch other);
        /// Links every node to the parent that it names within the batch, as buildDNChildSet does in the tree, which
        /// then passes over them. Nothing may be added after.
        void link();

    private:
        friend DNCacheMgr;
        Nodes m_nodes;
        std::vector<Node*> m_entered;  ///< until linked, in the order of entry
        bool m_linked = false;
    };
};

}  // namespace Oxelkiv
