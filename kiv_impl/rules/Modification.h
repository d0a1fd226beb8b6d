#pragma once

// What the attribute modifications of NEs, subnets, links and NE groups share.

#include <algorithm>
#include <span>

#include "idl/Fields.hh"
#include "kiv_impl/rules/FieldLengths.h"
#include "kiv_impl/rules/RuleFrame.h"

namespace Oxelkiv {

/// One change per DN, in DN order. Of an attribute that a later item names again, the later value counts.
ChangesByDN mergeByDN(const std::vector<ModifyInfo_C>& items);

/// The value that a list leaves in an attribute, or null. Names are matched in any case.
const std::string* lastValueOf(const std::vector<ModifyAttr_C>& attrs, std::string_view name);

/// Whether a text is a number that a 16-bit column holds.
bool isShortNumber(std::string_view text);

/// The same for digits only. An empty text passes, and is stored as 0.
bool isDataStatus(std::string_view text);

/// The object IDs of the changes, and the lower-case names of all their attributes.
std::vector<int32_t> objIDsOf(const ChangesByObjID& changes);
std::set<std::string> attrNamesOf(const ChangesByObjID& changes);

/// A field of a record as the text that a modification would give it.
template <class Record>
std::string attributeText(const Record& record, std::string_view name) {
    std::string text;
    const auto take = [&]<class Field>(std::string_view fieldName, const Field& field) {
        if (fieldName != name) return;
        if constexpr (std::same_as<Field, std::string>) text = field;
        if constexpr (std::is_integral_v<Field>) text = std::to_string(field);
    };
    Fields<typename Record::Mirrored>::visit(take, record);
    return text;
}

/// What a `stored` record holds for the attributes that `attrs` are about to overwrite, in the order of `names`.
template <class Record>
std::vector<ModifyAttr_C> oldValuesOf(const Record& stored, const std::vector<ModifyAttr_C>& attrs,
                                      std::span<const std::string_view> names) {
    std::vector<ModifyAttr_C> old;
    for (const std::string_view name : names) {
        if (lastValueOf(attrs, name)) old.push_back({std::string(name), attributeText(stored, name)});
    }
    return old;
}

/// Appends the `oldValuesOf` each of `changes`. Both they and the `stored` records are by ascending object ID; an
/// object without a stored record gives `rc::kDatabase`.
template <class Record>
int collectOldValues(const std::vector<Record>& stored, const ChangesByObjID& changes,
                     std::span<const std::string_view> names, std::vector<ModifyInfo_C>& oldValues) {
    if (stored.size() != changes.size()) return rc::kDatabase;
    for (const Record& record : stored)
        oldValues.push_back({record.dn, oldValuesOf(record, changes.at(record.obj_id), names)});
    return rc::kOk;
}

/// Runs `check(name, value)` on each attribute, with its name in lower case, until one fails; then whether the values
/// fit the columns of `table`. `master` is the rule class, for the trace.
template <class Attrs, class Check>
int checkEachAttr(const char* master, Attrs& attrs, std::string_view table, Check&& check) {
    for (auto& attr : attrs) {
        if (const int code = check(lowerCase(attr.name), attr.value)) return code;
    }
    if (fitsColumns(attrs, table)) return rc::kOk;
    return refusal(rc::kInvalid, "%s::checkModifyAttr>> checkAtrrItems failed!", master);
}

/// The changes of the objects that are cached, by object ID.
template <class Cache>
ChangesByObjID changesByObjID(const Cache& cache, const std::vector<ModifyInfo_C>& items) {
    ChangesByObjID changes;
    for (const auto& [dn, attrs] : items) {
        const auto* object = cache.findByDN(dn);
        if (object && !attrs.empty()) changes.emplace(object->obj_id, attrs);
    }
    return changes;
}

/// How a batch modification traces its refusals and failures, each with the DN or the code.
struct BatchTraces {
    const char* noAttrs;      ///< An item without attributes (level 4).
    const char* unknown;      ///< An item that names no cached object (level 4).
    const char* refused;      ///< An item that its checks refused (level 4).
    const char* noneLeft;     ///< No item passed (level 5).
    const char* storeFailed;  ///< The database step failed (level 5).
};

/// A batch modification of the objects of `cache`, checked in DN order. `check(object, attrs)` gives a code and may
/// complete the attributes; `apply(changes)` stores and caches those that passed, which are then appended to `done` by
/// ascending object ID. `rc::kInvalid` when none passed; when `apply` fails, each is refused with its code.
template <class Cache, class Check, class Apply>
int modifyBatch(const BatchTraces& traces, const Cache& cache, const std::vector<ModifyInfo_C>& items,
                std::vector<ModifyInfo_C>& done, Refusals& refused, Check&& check, Apply&& apply) {
    ChangesByObjID changes;
    for (auto& [dn, attrs] : mergeByDN(items)) {
        const auto* object = cache.findByDN(dn);
        if (attrs.empty()) {
            KIV_WARN(traces.noAttrs, dn);
            refused.push_back({dn, rc::kEmptyValue});
        } else if (!object) {
            KIV_WARN(traces.unknown, dn);
            refused.push_back({dn, rc::kNoSuchObject});
        } else if (const int code = check(*object, attrs); code != rc::kOk) {
            KIV_WARN(traces.refused, code);
            refused.push_back({dn, code});
        } else {
            changes.emplace(object->obj_id, std::move(attrs));
        }
    }
    if (changes.empty()) return refusal(rc::kInvalid, traces.noneLeft, rc::kInvalid);
    const int result = apply(changes);
    for (auto& [objID, attrs] : changes) done.push_back({cache.findByID(objID)->dn, std::move(attrs)});
    if (result == rc::kOk) return result;
    refuseAll(done, result, refused);
    return refusal(result, traces.storeFailed, result);
}

}  // namespace Oxelkiv
