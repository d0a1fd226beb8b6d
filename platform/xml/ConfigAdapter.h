#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
}

namespace Oxelkiv {

/// One XML configuration file. A group is an element, whose tag says what it is and whose attribute "name" names it;
/// its other attributes are its parameters. The path of the top group is "/" and its tag.
///
/// Every operation gives 0, or -1 and leaves its output untouched.
class ConfigAdapter {
public:
    struct Group {
        std::string name;
        std::string path;  ///< Leads to this very group, also where a sibling has the same name.
    };

    ConfigAdapter();
    ~ConfigAdapter();

    /// Loads the file; why it cannot be loaded, or is refused as one that another user could have planted, is traced.
    int init(const std::filesystem::path& file);

    /// The groups with this tag directly below a group, in the order of the file; there may be none.
    int getSysParamGroupsByTag(const std::string& path, const std::string& tag, std::vector<Group>& groups) const;
    int getSysParam(const std::string& path, const std::string& name, std::string& value) const;

private:
    std::unique_ptr<pugi::xml_document> m_document;
};

}  // namespace Oxelkiv
