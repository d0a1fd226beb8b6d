#pragma once

#include <filesystem>
#include <vector>

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// What a new database starts with.
struct Seed {
    std::vector<TypeInfo_C> subnetTypes;
    std::vector<TypeInfo_C> neTypes;
    std::vector<TypeInfo_C> linkTypes;
    std::vector<TypeInfo_C> groupTypes;
    Subnet_C rootSubnet;
    NE_C localManager;

    /// Throws `std::runtime_error` with one line that names the file and the place of a mistake.
    static Seed read(const std::filesystem::path& file);
};

/// The type's first feature of that name, or null.
const FeatureInfo_C* findSeedFeature(const TypeInfo_C& type, std::string_view name);

}  // namespace Oxelkiv
