/*
 * Translates between the free list of named features that a type carries and the fixed fields of a
 * device type. CheckTypeFeature and CheckDevTypeFeature bring a feature list into its agreed form,
 * and typeInfoVec2DevTypeList reads such lists into device types through describeDevType. Both
 * directions give "create-by-Client" precedence over "UserCreatable" and let the label stand in
 * for missing names, so a change to either rule has to be made in both.
 */
#include <algorithm>
#include <map>

#include "kiv_impl/core/CKIVCommon.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

namespace {

constexpr const char* kUserCreatable = "UserCreatable";
constexpr const char* kCreateByClient = "create-by-Client";

/// The data types of a feature.
constexpr int32_t kNumber = 0;
constexpr int32_t kText = 1;

bool isFilled(const FeatureInfo_C& feature) {
    return !trimmed(feature.featurename).empty() && !trimmed(feature.featurevalue).empty();
}

// The map holds views into the features of `type` and keeps the first of repeated names. Names are
// matched exactly here, without trimming, and a field whose feature is absent keeps the value it
// had before.
DevTypeInfo_C describeDevType(const TypeInfo_C& type) {
    std::map<std::string_view, std::string_view> values;
    for (const FeatureInfo_C& feature : type.features) {
        values.emplace(feature.featurename, feature.featurevalue);
    }
    const auto read = [&values]<class Field>(std::string_view name, Field& field) {
        if (const auto found = values.find(name); found != values.end()) {
            if constexpr (std::is_integral_v<Field>) {
                field = static_cast<Field>(toInt32(found->second));
            } else {
                field = found->second;
            }
        }
    };

    DevTypeInfo_C devType;
    // These are fallbacks, so they have to precede the reads of the specific features. With label
    // "X" and only DevSeriesName "Y" given, the type and version names are "X" and the series name
    // is "Y".
    devType.DevVersionID = type.type_id;
    read("label", devType.DevTypeName);
    devType.DevVersionName = devType.DevSeriesName = devType.DevTypeName;

    read("DevTypeID", devType.DevTypeID);
    read("DevVersionID", devType.DevVersionID);
    read("DevSeriesID", devType.DevSeriesID);
    read("Protocol", devType.Protocol);
    read("DaemonProcID", devType.DaemonProcID);
    read("EnableUpdate", devType.EnableUpdate);
    read("SupportZone", devType.SupportZone);
    read("ExtAttr", devType.ExtAttr);
    read(kUserCreatable, devType.UserCreatable);
    // Read after the other feature into the same field, so this one wins when both are present.
    read(kCreateByClient, devType.UserCreatable);
    read("DevTypeName", devType.DevTypeName);
    read("DevVersionName", devType.DevVersionName);
    read("DevSeriesName", devType.DevSeriesName);
    read("DevSysOID", devType.DevSysOID);
    read("DevTypeTreeName", devType.DevTypeTreeName);
    return devType;
}

}  // namespace

bool CKIVCommon::CheckTypeFeature(const TypeInfo_C& type, TypeInfo_C& completed) {
    completed = type;
    auto& features = completed.features;
    // Searches from the back, so the last filled feature of that name is found; blank ones are
    // passed over.
    const auto findLast = [&features](std::string_view name) {
        return std::find_if(features.rbegin(), features.rend(), [name](const FeatureInfo_C& feature) {
            return isFilled(feature) && trimmed(feature.featurename) == name;
        });
    };
    if (const auto userCreatable = findLast(kUserCreatable); userCreatable != features.rend()) {
        if (findLast(kCreateByClient) == features.rend()) {
            userCreatable->featurename = kCreateByClient;
        } else {
            // A reverse iterator's base lies one element further on. For the element at index 2
            // the base is 3, and stepping once more gives 2, the one to erase.
            features.erase(std::next(userCreatable).base());
        }
    }
    return true;
}

bool CKIVCommon::CheckDevTypeFeature(const TypeInfo_C& type, TypeInfo_C& completed) {
    std::map<std::string, FeatureInfo_C> features;
    for (const FeatureInfo_C& feature : type.features) {
        if (isFilled(feature)) {
            // The first filled feature of a name is kept, and later ones are dropped.
            features.emplace(trimmed(feature.featurename), feature);
        }
    }
    const auto addIfMissing = [&features](const char* name, const std::string& value, int32_t dataType) {
        features.try_emplace(name, FeatureInfo_C{name, value, dataType});
    };

    // The old feature leaves the map in either case, but its value is used only if
    // "create-by-Client" is missing. This has to come before the defaults below, whose "0" would
    // otherwise take the place of the old value.
    if (const auto userCreatable = features.extract(kUserCreatable)) {
        addIfMissing(kCreateByClient, userCreatable.mapped().featurevalue, userCreatable.mapped().data_type);
    }
    const DevTypeInfo_C defaults;
    const std::string typeID = std::to_string(type.type_id);
    addIfMissing("label", typeID, kText);
    addIfMissing("DevVersionID", typeID, kNumber);
    addIfMissing("DevTypeID", std::to_string(defaults.DevTypeID), kNumber);
    addIfMissing("DevSysOID", defaults.DevSysOID, kText);
    for (const char* name : {"DevTypeName", "DevVersionName", "DevSeriesName"}) {
        // The label is certain to exist by now, so at() cannot throw. For type 7 without a label,
        // the three names become "7".
        addIfMissing(name, features.at("label").featurevalue, kText);
    }
    for (const char* name :
         {kCreateByClient, "DevSeriesID", "Protocol", "DaemonProcID", "EnableUpdate", "SupportZone", "ExtAttr"}) {
        addIfMissing(name, "0", kNumber);
    }

    completed.type_id = type.type_id;
    completed.type_name = type.type_name;
    completed.parent_typeid = type.parent_typeid;
    for (auto& entry : features) {
        completed.features.push_back(std::move(entry.second));
    }
    return true;
}

void CKIVCommon::typeInfoVec2DevTypeList(const std::vector<TypeInfo_C>& types, std::list<DevTypeInfo_C>& devTypes,
                                         bool onlyWithoutDevType) {
    // The preset number means that no device type is named, so a type that states this very number
    // counts as naming none.
    const uint16_t noDevType = DevTypeInfo_C().DevTypeID;
    for (const TypeInfo_C& type : types) {
        DevTypeInfo_C devType = describeDevType(type);
        if (!onlyWithoutDevType || devType.DevTypeID == noDevType) {
            devTypes.push_back(std::move(devType));
        }
    }
}

}  // namespace Oxelkiv
