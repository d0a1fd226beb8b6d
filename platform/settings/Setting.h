#pragma once

#include <filesystem>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Oxelkiv {

/// The installation's settings, addressed by path: "/oxel/kiv/DiscoveryParam/pingPath" is pingPath in the TOML table
/// [oxel.kiv.DiscoveryParam]. Every value reads as text; true and false read as "1" and "0".
///
/// A read returns 0, or kMissing with its output untouched. Before the first load every key is missing.
/// Safe to use from any thread.
class Setting {
public:
    static constexpr int kMissing = -1;

    /// Never null.
    static Setting* instance();

    /// etc/conf/settings.toml below the installation's root.
    static std::filesystem::path defaultFile();

    /// Replaces all settings by those of the file. Throws std::runtime_error with one line that names the file and the
    /// place when it is unreadable or broken; the settings then stay as they were.
    void load(const std::filesystem::path& file = defaultFile());

    int getParamValue(std::string_view key, std::string& value) const;

    /// Reads an array.
    int getParamList(std::string_view key, std::vector<std::string>& values) const;

    /// Reads the plain values of a table by name. A table without values is present and empty.
    int getGroupParams(std::string_view key, std::map<std::string, std::string>& params) const;

private:
    template <class Value>
    using ByPath = std::map<std::string, Value, std::less<>>;

    struct Contents {
        ByPath<std::string> values;
        ByPath<std::vector<std::string>> lists;
        ByPath<std::map<std::string, std::string>> groups;
    };

    class Reader;

    template <class Value>
    int read(const ByPath<Value>& entries, std::string_view key, Value& value) const;

    mutable std::shared_mutex m_mutex;
    Contents m_contents;
};

}  // namespace Oxelkiv
