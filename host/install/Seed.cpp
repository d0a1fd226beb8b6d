/*
 * Turns the seed's TOML file into typed records, or refuses it with the file and line at fault.
 * `Seed::read` parses the text, and `readSeed` first reads the four lists of types, because the
 * types of the root subnet and the local manager are then looked up in them by id. Failed checks
 * throw the parser's own exception, so one handler words syntax errors and content errors alike.
 */
#include "host/install/Seed.h"

#include <toml++/toml.h>

#include <algorithm>

#include "platform/os/PrivateFiles.h"
#include "platform/settings/Setting.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

enum FeatureDataType { kIntegerFeature = 0, kTextFeature = 1, kBooleanFeature = 2 };

[[noreturn]] void refuse(const toml::node& node, const std::string& problem) {
    throw toml::parse_error(problem.c_str(), node.source());
}

template <class Value>
Value required(const toml::node& table, std::string_view key) {
    // Empty when the key is absent, the value has another kind or a number does not fit `Value`,
    // such as 3000000000 for int32_t.
    const auto value = table.at_path(key).value<Value>();
    if (!value) refuse(table, formatText("\"%s\" is missing or of the wrong kind", key));
    return *value;
}

FeatureInfo_C readFeature(std::string_view name, const toml::node& value) {
    if (const auto* number = value.as_integer()) {
        return {std::string(name), std::to_string(number->get()), kIntegerFeature};
    }
    if (const auto* flag = value.as_boolean())
        return {std::string(name), flag->get() ? "true" : "false", kBooleanFeature};
    if (!value.is_string()) refuse(value, "a feature is an integer, a text, true or false");
    return {std::string(name), value.as_string()->get(), kTextFeature};
}

TypeInfo_C readType(const toml::node& entry) {
    TypeInfo_C type{required<int32_t>(entry, "id"), required<std::string>(entry, "name")};
    // A type without a parent keeps the default; a parent of the wrong kind is refused.
    if (entry.at_path("parent")) type.parent_typeid = required<int32_t>(entry, "parent");
    const toml::table* features = entry.at_path("features").as_table();
    if (!features || features->empty()) refuse(entry, "a type needs at least one feature");
    for (const auto& [name, value] : *features) type.features.push_back(readFeature(name, value));
    return type;
}

const TypeInfo_C* findType(const std::vector<TypeInfo_C>& types, int32_t id) {
    const auto found = std::ranges::find(types, id, &TypeInfo_C::type_id);
    return found == types.end() ? nullptr : &*found;
}

std::vector<TypeInfo_C> readTypes(const toml::table& file, std::string_view kind) {
    const toml::array* entries = file[kind].as_array();
    if (!entries) refuse(file, formatText("no [[%s]] is defined", kind));
    std::vector<TypeInfo_C> types;
    for (const toml::node& entry : *entries) {
        TypeInfo_C type = readType(entry);
        // Ids are unique within one kind only: a neType and a linkType may both have the id 3.
        if (findType(types, type.type_id)) refuse(entry, formatText("the id %d is used twice", type.type_id));
        types.push_back(std::move(type));
    }
    return types;
}

/// Reads what the root subnet and the local manager have in common, and gives the object's type.
template <class Object>
const TypeInfo_C& readObject(const toml::table& file, const std::string& name, const std::vector<TypeInfo_C>& types,
                             Object& object) {
    object.type = required<int32_t>(file, name + ".type");
    object.label = required<std::string>(file, name + ".label");
    object.owner = required<std::string>(file, name + ".owner");
    object.parent_sn = "/";
    object.sync = 1;
    const TypeInfo_C* type = findType(types, object.type);
    // The table `name` exists here, since its fields were read from it above, so `get` does not
    // give null.
    if (!type) refuse(*file.get(name), formatText("the type %d is not defined", object.type));
    if (const auto* icon = findSeedFeature(*type, "map-icon")) object.paras = icon->featurevalue;
    return *type;
}

Seed readSeed(const toml::table& file) {
    Seed seed{readTypes(file, "subnetType"), readTypes(file, "neType"), readTypes(file, "linkType"),
              readTypes(file, "groupType")};
    readObject(file, "rootSubnet", seed.subnetTypes, seed.rootSubnet);
    seed.rootSubnet.dn = "/";

    NE_C& manager = seed.localManager;
    // Refers into seed.neTypes, which must not change while `type` is used.
    const TypeInfo_C& type = readObject(file, "localManager", seed.neTypes, manager);
    manager.ipaddr = required<std::string>(file, "localManager.ipaddr");
    // A DN in the settings goes first; OS=1 stands in when reading it fails.
    if (Setting::instance()->getParamValue("/oxel/kiv/dn_localne", manager.dn) != 0) manager.dn = "OS=1";
    if (const auto* feature = findSeedFeature(type, "security-object-class"))
        manager.secu_class = feature->featurevalue;
    if (const auto* feature = findSeedFeature(type, "regist-to-security")) {
        // Features are held as text, so a 1 in the file arrives as "1" and is turned back into a
        // number here.
        manager.secu_reg = toInt32(feature->featurevalue) != 0;
    }
    return seed;
}

}  // namespace

Seed Seed::read(const std::filesystem::path& file) {
    try {
        return readSeed(toml::parse(readPrivateFile(file), file.native()));
    } catch (const toml::parse_error& error) {
        throw std::runtime_error(
            formatText("%s:%d: %s", file.native(), error.source().begin.line, error.description()));
    }
}

// Gives null when the type lacks the feature. The pointer leads into `type`, so it holds only as
// long as that lives and its features stay unchanged.
const FeatureInfo_C* findSeedFeature(const TypeInfo_C& type, std::string_view name) {
    const auto found = std::ranges::find(type.features, name, &FeatureInfo_C::featurename);
    return found == type.features.end() ? nullptr : &*found;
}

}  // namespace Oxelkiv
