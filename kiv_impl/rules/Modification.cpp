/*
 * Merges, searches and lists attribute changes, and tests the texts of numbers. The functions work
 * on their arguments alone: they look up no object and ask for no lock.
 */
#include "kiv_impl/rules/Modification.h"

#include <utility>

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"

namespace Oxelkiv {

ChangesByDN mergeByDN(const std::vector<ModifyInfo_C>& items) {
    ChangesByDN merged;
    for (const auto& [dn, attrs] : items) {
        const auto [entry, isFirst] = merged.try_emplace(dn, attrs);
        if (!isFirst) CKIVCommon::UnionAttrVec(attrs, entry->second);
    }
    return merged;
}

const std::string* lastValueOf(const std::vector<ModifyAttr_C>& attrs, std::string_view name) {
    // Searches from the back: label = A followed by Label = B gives B. The pointer leads into
    // attrs and lasts only while that list stays unchanged.
    const auto last =
        std::find_if(attrs.rbegin(), attrs.rend(), [&](auto& attr) { return equalsIgnoreCase(attr.name, name); });
    return last == attrs.rend() ? nullptr : &last->value;
}

bool isShortNumber(std::string_view text) {
    const auto number = parseInteger(trimmed(text));
    // The range is tested before any narrowing, so 40000 is refused and not wrapped.
    return number && std::in_range<int16_t>(*number);
}

bool isDataStatus(std::string_view text) {
    return text.empty() || (KIVUtils::isAllNum(text) && isShortNumber(text));
}

std::vector<int32_t> objIDsOf(const ChangesByObjID& changes) {
    std::vector<int32_t> objIDs;
    for (const auto& [objID, attrs] : changes) objIDs.push_back(objID);
    return objIDs;
}

std::set<std::string> attrNamesOf(const ChangesByObjID& changes) {
    std::set<std::string> names;
    for (const auto& [objID, attrs] : changes) {
        for (const ModifyAttr_C& attr : attrs) names.insert(lowerCase(attr.name));
    }
    return names;
}

}  // namespace Oxelkiv
