#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiv_impl/cache/IdIndex.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/persistence/Nodes.h"

namespace Oxelkiv {

/// What a look-up of an object ID, a type or a class answers when there is none.
inline constexpr int32_t kNotCached = -1;

/// The checksum that clients compute too: the CRC of the first 510 bytes of an object's text.
int32_t clientChecksumOf(std::string_view text);

/// The moment at which a paged query over every object of a cache was opened (`ObjectCache::openMoment`). While it is
/// held, the cache keeps what it needs to tell which objects it held then.
struct CacheMoment {
    uint64_t change = 0;  ///< the number of changes of the cache's objects until then
    int32_t highest = 0;  ///< the highest object ID then; every later creation takes a higher one
    std::shared_ptr<const void> hold;
};

/// The moments of the paged queries over a cache that are open. It outlives the cache that made it, as the queries
/// may, and has a lock of its own, since a query ends under `g_dataMutex` held for reading.
class OpenMoments : public std::enable_shared_from_this<OpenMoments> {
public:
    std::shared_ptr<const void> open(uint64_t change);
    /// The changes of the open moments, in ascending order.
    std::vector<uint64_t> changes() const;

private:
    void close(uint64_t change);

    mutable std::mutex m_mutex;
    std::multiset<uint64_t> m_open;
};

/// The core of the NE, subnet, link and NE-group caches: the objects of one kind, found by object
/// ID, by DN, by the CRC of the DN and by label. Labels compare byte for byte and may repeat.
///
/// A look-up by DN compares the text, so a DN never stands for another with the same CRC. Where
/// stored objects share a CRC, a look-up by CRC gives the one with the lowest object ID.
///
/// No cache has a lock of its own. Callers hold g_dataMutex, for writing around a change, which holds g_intfMutex for
/// writing too, so a look-up may hold that instead (see requireCacheRead). Without these holds a look-up or a change
/// ends the process.
template <class Node>
class ObjectCache {
public:
    struct Entry : Node {
        std::string dn;
        uint64_t born = 0;  ///< the number of the change that inserted it
    };
    using const_iterator = typename std::map<int32_t, Entry>::const_iterator;

    /// The object, or null. The pointer is good until the object is deleted.
    const Entry* findByID(int32_t objID) const;
    const Entry* findByDN(const std::string& dn) const;
    /// As above; kNoParentCrc finds nothing.
    const Entry* findByCrc(int32_t crc) const;

    bool dnIsExist(const std::string& dn) const { return findByDN(dn) != nullptr; }
    /// Whether any object's DN has this CRC. Parents and link ends are kept as CRCs, so a new object
    /// must not take one that is in use.
    bool dnIsExist(int32_t crc) const {
        requireCacheRead();
        return m_byCrc.contains(crc);
    }
    /// One flag per DN. An empty list leaves `flags` as they are.
    void dnIsExist(const std::vector<std::string>& dns, std::deque<bool>& flags) const;
    /// Whether the DN is not cached but shares its CRC with one that is.
    bool isLookalike(const std::string& dn) const;

    /// The object ID, or kNotCached.
    int32_t queryObjIDByDN(const std::string& dn) const;
    /// Replace `objIDs` by the IDs of the cached DNs, in the order given.
    void queryObjIDByDN(const std::vector<std::string>& dns, std::vector<int32_t>& objIDs) const;
    void CvtDNSetToObjIDVec(const std::set<std::string>& dns, std::vector<int32_t>& objIDs) const;

    /// The DN with this CRC, else the empty text.
    void queryDNBycrcDN(int32_t crc, std::string& dn) const;
    /// Appends the DNs of the cached IDs, in the order given.
    void queryDNByObjID(const std::vector<int32_t>& objIDs, std::vector<std::string>& dns) const;

    bool labelIsExist(const std::string& label) const;
    /// One flag per label; a label that is asked twice is flagged at its first position only. An
    /// empty list leaves `flags` as they are.
    void labelIsExist(const std::vector<std::string>& labels, std::deque<bool>& flags) const;
    /// How many objects carry the label: 0, 1, or 2 for more than one. Unless there is none, `dn`
    /// becomes the DN of the one with the lowest object ID.
    int getDNByLabel(const std::string& label, std::string& dn) const;
    /// Leaves `label` as it is when the DN is not cached.
    void GetLabelByDN(const std::string& dn, std::string& label) const;

    /// Appends, in ascending object ID, the DNs of the objects of a type that the client lacks.
    void getDiffData(const std::set<std::string>& clientDNs, int32_t type, std::vector<std::string>& dns) const;
    /// The same for the objects above `after`, up to `count` of them looked at; gives the ID of the last one looked at,
    /// or none when no object is left above it.
    std::optional<int32_t> getDiffData(const std::set<std::string>& clientDNs, int32_t type, int32_t after,
                                       size_t count, std::vector<std::string>& dns) const;

    /// A paged query over every object opens it, and takes its pages through `objIDsAt`.
    CacheMoment openMoment() const;
    /// Replaces `objIDs` by up to `count` IDs above `after`, in ascending order, of the objects that the cache held at
    /// `moment`, whether or not they are still here; a later change of the caches gives each page as it then gives the
    /// IDs of a list taken at the moment.
    void objIDsAt(const CacheMoment& moment, int32_t after, size_t count, std::vector<int32_t>& objIDs) const;

    /// Pairs of object ID and node, in ascending object ID.
    const_iterator GetCacheBegin() const {
        requireCacheRead();
        return m_entries.begin();
    }
    const_iterator GetCacheEnd() const { return m_entries.end(); }

protected:
    /// `name` is the cache's class name, for traces.
    explicit ObjectCache(const char* name) : m_name(name) {}
    ~ObjectCache() = default;

    const std::map<int32_t, Entry>& entries() const {
        requireCacheRead();
        return m_entries;
    }

    /// The object for changing, or null. Its ID, DN and label are indexed and must not be assigned.
    Entry* edit(int32_t objID) {
        requireCacheChange();
        return const_cast<Entry*>(findByID(objID));
    }
    Entry* editByCrc(int32_t crc) {
        requireCacheChange();
        return const_cast<Entry*>(findByCrc(crc));
    }

    /// The new entry, or null when the object ID is taken; the first object then stays.
    Entry* insert(Node node, std::string dn);
    /// The entries by object ID, and by the CRC of their DN.
    using Entries = std::map<int32_t, Entry>;
    using CrcIndex = std::unordered_multimap<int32_t, const Entry*>;
    /// Start-up: a load that builds the entries and their indexes of labels and of DN CRCs beside the cache, on other
    /// threads, hands them over at once; the cache must be empty until then. Each entry counts as one change, and what
    /// was loaded was there before any other, so that a loaded entry's `born` may be any number up to their count.
    void takeLoaded(Entries entries, IdIndex labels, CrcIndex byCrc);
    void erase(const Entry& entry);
    void relabel(Entry& entry, const std::string& label);

    /// Copies out the node of a DN. Gives rc::kNotInCache and leaves `node` alone when there is none.
    int copyNode(const std::string& dn, Node& node) const;

    /// Adds the types of `entry` (which may be null) and of its ancestors, whose CRCs `parentOf`
    /// gives, and returns the last of them. A cycle ends the walk.
    template <class ParentOf>
    const Entry* collectTypes(const Entry* entry, ParentOf parentOf, std::set<int32_t>& types) const {
        const Entry* last = nullptr;
        for (std::set<const Entry*> seen; entry && seen.insert(entry).second; entry = findByCrc(parentOf(*entry))) {
            types.insert(entry->type);
            last = entry;
        }
        return last;
    }

private:
    template <class DNs>
    void toObjIDs(const DNs& dns, std::vector<int32_t>& objIDs) const;
    template <class Predicate>
    const Entry* lowestWithCrc(int32_t crc, Predicate matches) const;

    /// Whether the object of an entry that has left the cache was there at a moment.
    struct Stay {
        uint64_t born;
        uint64_t left;
    };
    /// Remembers a departing entry while a moment is open that saw it, and forgets what no open moment saw, so that an
    /// abandoned query keeps no more than the objects that it could deliver when it was opened.
    void noteDeparture(const Entry& entry);
    bool wasHeldAt(const CacheMoment& moment, int32_t objID) const;

    const char* m_name;
    Entries m_entries;
    uint64_t m_changes = 0;
    std::shared_ptr<OpenMoments> m_moments = std::make_shared<OpenMoments>();
    /// The stays of the objects that left while a moment was open, by object ID.
    std::map<int32_t, std::vector<Stay>> m_departed;
    size_t m_departedAtLastSweep = 0;
    CrcIndex m_byCrc;
    IdIndex m_byLabel;
};

extern template class ObjectCache<NENode>;
extern template class ObjectCache<SubnetNode>;
extern template class ObjectCache<LinkNode>;
extern template class ObjectCache<NEGroupNode>;

/// The names of the types of one kind of object, kept by that kind's cache and guarded as it is.
class TypeNames {
public:
    bool typeIsExist(int32_t typeID) const {
        requireCacheRead();
        return m_typeID2Name.contains(typeID);
    }
    /// Leaves `name` as it is for an unknown type.
    void getTypeName(int32_t typeID, std::string& name) const;

protected:
    /// A type that is known already keeps its name.
    void addTypeName(int32_t typeID, const std::string& name);

private:
    std::map<int32_t, std::string> m_typeID2Name;
};

}  // namespace Oxelkiv
