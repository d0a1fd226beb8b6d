/*
 * Keeps the objects of one kind by object ID, with further indexes by the CRC of the DN and by
 * label, which insert(), erase() and relabel() update together with the entries. A counter numbers
 * arrivals and departures, so that a query read in pages can go on seeing the objects that were
 * there when it began. For this openMoment() records the counter, noteDeparture() remembers
 * objects that leave while a moment is open, and objIDsAt() merges them with those still present.
 * Look-ups call for the cache's read lock and changes for its change lock through the require
 * functions.
 */
#include "kiv_impl/cache/ObjectCache.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

// Covers at most the first 510 bytes, so texts that differ only after that get the same checksum.
// A shorter text is taken whole.
int32_t clientChecksumOf(std::string_view text) {
    constexpr size_t kChecksumBytes = 510;
    return crcOf(text.substr(0, kChecksumBytes));
}

std::shared_ptr<const void> OpenMoments::open(uint64_t change) {
    {
        // The lock ends with this block, before the pointer is made: if making it fails,
        // shared_ptr runs the deleter, and close() takes the same mutex.
        const std::lock_guard lock(m_mutex);
        m_open.insert(change);
    }
    // The moments share one pointer: the query needs it only to keep its place among them.
    return {this, [moments = shared_from_this(), change](const void*) { moments->close(change); }};
}

void OpenMoments::close(uint64_t change) {
    const std::lock_guard lock(m_mutex);
    // Erases by iterator to remove a single element. Several moments can be open at the same
    // change number, and erasing by value would close them all.
    m_open.erase(m_open.find(change));
}

std::vector<uint64_t> OpenMoments::changes() const {
    const std::lock_guard lock(m_mutex);
    return {m_open.begin(), m_open.end()};
}

namespace {

/// Whether one of the open moments, in ascending order, came while the object was there.
bool seenDuring(const std::vector<uint64_t>& moments, uint64_t born, uint64_t left) {
    const auto first = std::ranges::lower_bound(moments, born);
    return first != moments.end() && *first < left;
}

}  // namespace

template <class Node>
CacheMoment ObjectCache<Node>::openMoment() const {
    requireCacheRead();
    // The highest ID bounds later walks, so objects added above it need not be visited. In an
    // empty cache the lowest possible value makes objIDsAt() find nothing.
    const int32_t highest = m_entries.empty() ? std::numeric_limits<int32_t>::min() : m_entries.rbegin()->first;
    return {.change = m_changes, .highest = highest, .hold = m_moments->open(m_changes)};
}

template <class Node>
bool ObjectCache<Node>::wasHeldAt(const CacheMoment& moment, int32_t objID) const {
    // An ID can leave and come back more than once, so all its recorded stays are tried. A stay
    // with born 3 and left 8 counts for a moment at change 7, but not for one opened at 8, after
    // the departure.
    const auto departed = m_departed.find(objID);
    return departed != m_departed.end() && std::ranges::any_of(departed->second, [&](const Stay& stay) {
               return stay.born <= moment.change && moment.change < stay.left;
           });
}

// Gives the next IDs above `after` that were cached at the moment; fewer than `count` means that
// the end is reached. For a moment at change 5 with highest ID 9, let 1 and 9 be older and still
// here, 3 have left at change 6 and 4 have arrived at change 7. The result is 1, 3, 9.
template <class Node>
void ObjectCache<Node>::objIDsAt(const CacheMoment& moment, int32_t after, size_t count,
                                 std::vector<int32_t>& objIDs) const {
    requireCacheRead();
    objIDs.clear();
    // The objects still here and those that left since, merged in ascending ID.
    auto present = m_entries.upper_bound(after);
    auto gone = m_departed.upper_bound(after);
    while (objIDs.size() < count) {
        int32_t next = moment.highest;
        const bool anyPresent = present != m_entries.end() && present->first <= next;
        const bool anyGone = gone != m_departed.end() && gone->first <= next;
        if (!anyPresent && !anyGone) return;
        if (anyPresent) next = present->first;
        if (anyGone) next = std::min(next, gone->first);
        const bool isPresent = anyPresent && present->first == next;
        // The second test also serves an ID that is here now but was removed and added again
        // since: its present entry is too young, but an earlier stay may cover the moment.
        if ((isPresent && present->second.born <= moment.change) || wasHeldAt(moment, next)) objIDs.push_back(next);
        // Both walks step past an ID that they share, so it is not listed twice.
        if (isPresent) ++present;
        if (anyGone && gone->first == next) ++gone;
    }
}

template <class Node>
void ObjectCache<Node>::noteDeparture(const Entry& entry) {
    const std::vector<uint64_t> moments = m_moments->changes();
    // With no moment open nobody can ask for past stays, so all of them can go.
    if (moments.empty()) {
        m_departed.clear();
        return;
    }
    // Needs m_changes to be raised for this departure already and the entry to be still alive;
    // erase() sees to both. An object that came after the last open moment is not recorded.
    if (seenDuring(moments, entry.born, m_changes)) m_departed[entry.obj_id].push_back({entry.born, m_changes});
    // A sweep each time the stays have doubled keeps them in proportion to what the open moments have seen.
    if (m_departed.size() < 2 * m_departedAtLastSweep) return;
    // Moments may have closed since the stays were recorded, so each is tested again. If the last
    // sweep kept 50 IDs, this one starts at 100.
    for (auto departed = m_departed.begin(); departed != m_departed.end();) {
        std::erase_if(departed->second, [&](const Stay& stay) { return !seenDuring(moments, stay.born, stay.left); });
        departed = departed->second.empty() ? m_departed.erase(departed) : std::next(departed);
    }
    m_departedAtLastSweep = m_departed.size();
}

template <class Node>
auto ObjectCache<Node>::findByID(int32_t objID) const -> const Entry* {
    requireCacheRead();
    const auto found = m_entries.find(objID);
    return found == m_entries.end() ? nullptr : &found->second;
}

// Different DNs can share a CRC, so all entries under it are tried. Choosing the lowest ID makes
// the answer independent of the order in which they were added.
template <class Node>
template <class Predicate>
auto ObjectCache<Node>::lowestWithCrc(int32_t crc, Predicate matches) const -> const Entry* {
    requireCacheRead();
    const Entry* lowest = nullptr;
    for (auto [it, end] = m_byCrc.equal_range(crc); it != end; ++it) {
        const Entry* entry = it->second;
        if (matches(*entry) && (!lowest || entry->obj_id < lowest->obj_id)) lowest = entry;
    }
    return lowest;
}

template <class Node>
auto ObjectCache<Node>::findByDN(const std::string& dn) const -> const Entry* {
    // The CRC only narrows the search; the full text decides, so another DN with the same CRC is
    // not taken for this one.
    return lowestWithCrc(crcOf(dn), [&](const Entry& entry) { return entry.dn == dn; });
}

template <class Node>
auto ObjectCache<Node>::findByCrc(int32_t crc) const -> const Entry* {
    // kNoParentCrc stands for "no parent" and so finds nothing. For other values there is no text
    // to compare, and the lowest ID under the CRC wins.
    return crc == kNoParentCrc ? nullptr : lowestWithCrc(crc, [](const Entry&) { return true; });
}

template <class Node>
void ObjectCache<Node>::dnIsExist(const std::vector<std::string>& dns, std::deque<bool>& flags) const {
    if (dns.empty()) {
        // An empty question leaves `flags` as it was, without clearing it.
        KIV_ERROR(" %s::dnIsExist>> dnVec size is 0", m_name);
        return;
    }
    flags.clear();
    for (const std::string& dn : dns) flags.push_back(dnIsExist(dn));
}

template <class Node>
bool ObjectCache<Node>::isLookalike(const std::string& dn) const {
    // True when the DN itself is not cached but its CRC belongs to another one that is.
    return !dnIsExist(dn) && dnIsExist(crcOf(dn));
}

template <class Node>
int32_t ObjectCache<Node>::queryObjIDByDN(const std::string& dn) const {
    const Entry* entry = findByDN(dn);
    return entry ? entry->obj_id : kNotCached;
}

template <class Node>
template <class DNs>
void ObjectCache<Node>::toObjIDs(const DNs& dns, std::vector<int32_t>& objIDs) const {
    objIDs.clear();
    for (const std::string& dn : dns) {
        // Unknown DNs drop out, so positions in `objIDs` need not match those in `dns`.
        if (const Entry* entry = findByDN(dn)) objIDs.push_back(entry->obj_id);
    }
}

template <class Node>
void ObjectCache<Node>::queryObjIDByDN(const std::vector<std::string>& dns, std::vector<int32_t>& objIDs) const {
    toObjIDs(dns, objIDs);
}

template <class Node>
void ObjectCache<Node>::CvtDNSetToObjIDVec(const std::set<std::string>& dns, std::vector<int32_t>& objIDs) const {
    toObjIDs(dns, objIDs);
}

template <class Node>
void ObjectCache<Node>::queryDNBycrcDN(int32_t crc, std::string& dn) const {
    const Entry* entry = findByCrc(crc);
    dn = entry ? entry->dn : std::string();
}

template <class Node>
void ObjectCache<Node>::queryDNByObjID(const std::vector<int32_t>& objIDs, std::vector<std::string>& dns) const {
    for (const int32_t objID : objIDs) {
        // Appends without clearing, unlike the look-ups from DNs to IDs, so callers can collect
        // several results in one vector.
        if (const Entry* entry = findByID(objID)) dns.push_back(entry->dn);
    }
}

template <class Node>
bool ObjectCache<Node>::labelIsExist(const std::string& label) const {
    requireCacheRead();
    // The label is compared as well, since an ID under the same key need not have the same text.
    // at() throws if the index names an ID that is gone, so both must change together.
    return m_byLabel.anyOf(IdIndex::keyOf(label), [&](int32_t objID) { return m_entries.at(objID).label == label; });
}

template <class Node>
void ObjectCache<Node>::labelIsExist(const std::vector<std::string>& labels, std::deque<bool>& flags) const {
    if (labels.empty()) {
        KIV_ERROR(" %s::labelIsExist>> labeVec size is 0", m_name);
        return;
    }
    flags.clear();
    std::unordered_set<std::string_view> asked;
    // A repeated label is flagged only at its first place: {"a", "a"} with "a" cached gives true,
    // false. The views in `asked` point into `labels`, which outlives them.
    for (const std::string& label : labels) flags.push_back(asked.insert(label).second && labelIsExist(label));
}

template <class Node>
int ObjectCache<Node>::getDNByLabel(const std::string& label, std::string& dn) const {
    requireCacheRead();
    int matches = 0;
    m_byLabel.anyOf(IdIndex::keyOf(label), [&](int32_t objID) {
        const Entry& entry = m_entries.at(objID);
        // `dn` gets the first match and stays as it is without one. The predicate turns true at
        // the second match, which is enough to tell a unique label from a shared one.
        if (entry.label == label && ++matches == 1) dn = entry.dn;
        return matches > 1;
    });
    return matches;
}

template <class Node>
void ObjectCache<Node>::GetLabelByDN(const std::string& dn, std::string& label) const {
    if (const Entry* entry = findByDN(dn)) label = entry->label;
}

template <class Node>
void ObjectCache<Node>::getDiffData(const std::set<std::string>& clientDNs, int32_t type,
                                    std::vector<std::string>& dns) const {
    getDiffData(clientDNs, type, std::numeric_limits<int32_t>::min(), m_entries.size(), dns);
}

// `count` limits the entries looked at, not the DNs found, so a page may add nothing and still not
// be the last. The result is the last ID looked at, to be passed as the next `after`. With IDs 1,
// 4, 6, 9 and a count of 2, the calls return 4, then 9, then no value.
template <class Node>
std::optional<int32_t> ObjectCache<Node>::getDiffData(const std::set<std::string>& clientDNs, int32_t type,
                                                      int32_t after, size_t count,
                                                      std::vector<std::string>& dns) const {
    requireCacheRead();
    std::optional<int32_t> last;
    for (auto entry = m_entries.upper_bound(after); entry != m_entries.end() && count > 0; ++entry, --count) {
        if (entry->second.type == type && !clientDNs.contains(entry->second.dn)) dns.push_back(entry->second.dn);
        last = entry->first;
    }
    return last;
}

template <class Node>
auto ObjectCache<Node>::insert(Node node, std::string dn) -> Entry* {
    requireCacheChange();
    const int32_t objID = node.obj_id;
    const size_t oldSize = m_entries.size();
    // IDs mostly come in ascending order, where the hint saves the search.
    Entry& entry = m_entries.try_emplace(m_entries.end(), objID)->second;
    // try_emplace() with a hint does not report whether it inserted, so the size tells. For an ID
    // already present the old entry is left untouched.
    if (m_entries.size() == oldSize) return nullptr;
    entry = Entry{std::move(node), std::move(dn), ++m_changes};
    // The indexes read the CRC and the label from the entry, so it has to be filled first.
    m_byCrc.emplace(entry.dn_crc, &entry);
    m_byLabel.add(IdIndex::keyOf(entry.label), objID);
    return &entry;
}

template <class Node>
void ObjectCache<Node>::takeLoaded(Entries entries, IdIndex labels, CrcIndex byCrc) {
    requireCacheChange();
    // Read before the move empties `entries`. Entries must not carry a `born` above this count, or
    // a moment opened now would miss them.
    m_changes = entries.size();
    m_entries = std::move(entries);
    m_byLabel = std::move(labels);
    m_byCrc = std::move(byCrc);
}

template <class Node>
void ObjectCache<Node>::erase(const Entry& entry) {
    requireCacheChange();
    // Copied because the entry is destroyed at the end, while its ID is needed until then.
    const int32_t objID = entry.obj_id;
    const auto [first, last] = m_byCrc.equal_range(entry.dn_crc);
    // Found by address, since other entries may share the CRC and must stay.
    m_byCrc.erase(std::find_if(first, last, [&](const auto& own) { return own.second == &entry; }));
    m_byLabel.remove(IdIndex::keyOf(entry.label), objID);
    // Raised before the departure is noted, so `left` is greater than the change number of any
    // moment opened while the object was here.
    ++m_changes;
    noteDeparture(entry);
    m_entries.erase(objID);
}

template <class Node>
void ObjectCache<Node>::relabel(Entry& entry, const std::string& label) {
    requireCacheChange();
    // Must use the old label, so it comes before the assignment; otherwise the ID would stay under
    // the old key.
    m_byLabel.remove(IdIndex::keyOf(entry.label), entry.obj_id);
    entry.label = label;
    m_byLabel.add(IdIndex::keyOf(entry.label), entry.obj_id);
}

template <class Node>
int ObjectCache<Node>::copyNode(const std::string& dn, Node& node) const {
    const Entry* entry = findByDN(dn);
    if (!entry) return rc::kNotInCache;
    // The cast copies only the Node part and leaves out what Entry adds, such as the DN.
    node = static_cast<const Node&>(*entry);
    return rc::kOk;
}

// The member templates are defined in this source file, so a further node type needs its own line
// here or its users will not link.
template class ObjectCache<NENode>;
template class ObjectCache<SubnetNode>;
template class ObjectCache<LinkNode>;
template class ObjectCache<NEGroupNode>;

void TypeNames::getTypeName(int32_t typeID, std::string& name) const {
    requireCacheRead();
    if (const auto found = m_typeID2Name.find(typeID); found != m_typeID2Name.end()) name = found->second;
}

void TypeNames::addTypeName(int32_t typeID, const std::string& name) {
    requireCacheChange();
    // emplace() keeps the first name given to a type; a later one is ignored.
    m_typeID2Name.emplace(typeID, name);
}

}  // namespace Oxelkiv
