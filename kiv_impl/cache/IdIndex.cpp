/*
 * Keeps each key's lowest ID in the bucket itself and allocates a set just for further IDs; `add`
 * and `remove` hold the two apart.
 */
#include "kiv_impl/cache/IdIndex.h"

#include <utility>

namespace Oxelkiv {

IdIndex::Key IdIndex::keyOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

IdIndex::Key IdIndex::keyOf(Key key, int32_t value) {
    constexpr Key kSpreader = 0x9e3779b97f4a7c15;
    // The order counts: narrowing 1 by 2 and narrowing 2 by 1 give different keys.
    return key * kSpreader + keyOf(value);
}

void IdIndex::add(Key key, int32_t objID) {
    Bucket& bucket = m_buckets.try_emplace(key, Bucket{objID, nullptr}).first->second;
    if (objID == bucket.lowest) return;
    // With 5 filed, adding 3 makes 3 the lowest and sends 5 to the set.
    if (objID < bucket.lowest) std::swap(objID, bucket.lowest);
    if (!bucket.others) bucket.others = std::make_unique<std::set<int32_t>>();
    bucket.others->insert(bucket.others->end(), objID);
}

void IdIndex::merge(const IdIndex& other) {
    for (const auto& [key, bucket] : other.m_buckets) {
        add(key, bucket.lowest);
        if (bucket.others) {
            for (const int32_t objID : *bucket.others) add(key, objID);
        }
    }
}

void IdIndex::remove(Key key, int32_t objID) {
    const auto found = m_buckets.find(key);
    if (found == m_buckets.end()) return;
    Bucket& bucket = found->second;
    if (!bucket.others) {
        if (objID == bucket.lowest) m_buckets.erase(found);
        return;
    }
    // Removing 3 from 3 and {5, 8} promotes 5, which then leaves the set, so no ID is held twice.
    if (objID == bucket.lowest) objID = bucket.lowest = *bucket.others->begin();
    bucket.others->erase(objID);
    if (bucket.others->empty()) bucket.others.reset();
}

}  // namespace Oxelkiv
