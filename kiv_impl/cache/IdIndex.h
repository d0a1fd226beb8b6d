#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

namespace Oxelkiv {

/// Finds the object IDs filed under a key in constant time. It is small where keys are unique, which
/// is the rule, and stays fast where a million objects share one.
///
/// The key of a single number is exact. Any other is a digest, so the caller checks each object that
/// it leads to.
class IdIndex {
public:
    using Key = uint64_t;

    static Key keyOf(int32_t value) { return static_cast<uint32_t>(value); }
    static Key keyOf(std::string_view text);
    /// Narrows a key by a further value.
    static Key keyOf(Key key, int32_t value);

    /// Filing an ID twice under one key, or removing one that is not filed, changes nothing.
    void add(Key key, int32_t objID);
    void remove(Key key, int32_t objID);
    /// Files every ID of `other` under its key here too.
    void merge(const IdIndex& other);

    /// Tries the key's IDs in ascending order until `accept` answers true.
    template <class Predicate>
    bool anyOf(Key key, Predicate accept) const {
        const auto found = m_buckets.find(key);
        if (found == m_buckets.end()) return false;
        const Bucket& bucket = found->second;
        return accept(bucket.lowest) || (bucket.others && std::ranges::any_of(*bucket.others, accept));
    }

    /// Visits the key's IDs in ascending order.
    template <class Visitor>
    void forEach(Key key, Visitor visit) const {
        anyOf(key, [&](int32_t objID) {
            visit(objID);
            return false;
        });
    }

private:
    struct Bucket {
        int32_t lowest;
        std::unique_ptr<std::set<int32_t>> others;  ///< Null or not empty.
    };

    std::unordered_map<Key, Bucket> m_buckets;
};

}  // namespace Oxelkiv
