#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The small records that the object caches keep, and the form in which the database managers hand
// them over at start-up. Nodes hold DNs and feature names as their CRC; see crcOf().

namespace Oxelkiv {

/// The CRC-32 (ISO 8802-3) of a text as a signed number. Case and blanks count. Clients compute the
/// same values, so neither the algorithm nor the sign may change.
int32_t crcOf(std::string_view text);

/// The CRC of the empty text: in a parent field, "no parent".
inline constexpr int32_t kNoParentCrc = 0;

struct NENode {
    std::vector<int32_t> feature_crcs;  ///< Ascending, without repeats.
    std::string ipaddr;
    std::string label;
    std::string version;
    int32_t dn_crc = 0;
    int32_t obj_id = 0;
    int32_t type = 0;
    int32_t parent_ne_crc = kNoParentCrc;
    int32_t parent_sn_crc = kNoParentCrc;
    int32_t category = 0;
    int32_t sync = 0;
    bool secu_reg = false;

    bool operator==(const NENode&) const = default;
};

struct LinkNode {
    int32_t dn_crc = 0;
    std::string label;
    int32_t type = 0;
    int32_t parent_lk_crc = kNoParentCrc;
    int32_t left_ne_crc = 0;
    int32_t right_ne_crc = 0;
    int32_t obj_id = 0;
    int32_t sync = 0;
    bool is_set = false;
    std::set<int32_t> child_links{};  ///< Object IDs of a link set's members; the cache fills it.

    bool operator==(const LinkNode&) const = default;
};

struct SubnetNode {
    int32_t dn_crc = 0;
    int32_t type = 0;
    int32_t parent_sn_crc = kNoParentCrc;
    int32_t obj_id = 0;
    int32_t sync = 0;
    std::string label;

    bool operator==(const SubnetNode&) const = default;
};

struct NEGroupNode {
    int32_t dn_crc = 0;
    int32_t class_id = 0;
    int32_t type = 0;
    int32_t parent_crc = kNoParentCrc;  ///< Equal to dn_crc for the root group of a class.
    int32_t obj_id = 0;
    std::string label;
    std::set<int32_t> child_groups{};  ///< Object IDs of the child groups; the cache fills it.

    bool operator==(const NEGroupNode&) const = default;
};

struct GPClassNode {
    int32_t class_id = 0;
    std::string label;
    bool allow_ne_multigroup = false;  ///< An NE may belong to several groups of the class.
    std::string root;                  ///< DN of the class's root group.

    bool operator==(const GPClassNode&) const = default;
};

/// An exported triple of numbers that the service itself does not use.
struct NERel {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
};

// A loader streams its table into a sink, row by row and in any order, so that a large network is
// never in memory twice. A sink does not use the database.

/// Takes one stored link or NE group with its DN (getLinkInfo, getGPInfo).
template <class Node>
using NodeSink = std::function<void(Node node, std::string dn)>;

/// Takes one stored NE or subnet with its DN and the trimmed DN of its parent in the DN tree: the
/// parent subnet, or else the parent NE (getNEInfo, getSNInfo).
template <class Node>
using TreeNodeSink = std::function<void(Node node, std::string dn, std::string parentDN)>;

/// The object IDs from `first` up to and not including `end`, which may lie beyond the IDs that a column holds.
struct ObjIDRange {
    int64_t first = 0;
    int64_t end = 0;
};

/// Takes one stored NE feature (getNEFeatures). It passes over the features of an NE that it does not know.
using FeatureSink = std::function<void(int32_t objID, int32_t featureCrc)>;

}  // namespace Oxelkiv
