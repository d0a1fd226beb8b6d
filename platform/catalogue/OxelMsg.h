#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace Oxelkiv {

/// The message catalogue: the texts of the language files. In a file, the elements spell a path and
/// `<msg key="..." text="..."/>` is one text below it. Safe to use from any thread.
class OxelMsg {
public:
    /// Never null.
    static OxelMsg* instance();

    /// Replaces the texts below "/<name>" by those of the file, whose root element is <name>. Returns 0, or -1 for a
    /// missing or broken file, which is traced and leaves no texts below that name.
    int init(const std::string& name, const std::filesystem::path& file);

    /// Returns 0, or -1 with the text untouched. The path may end in "/".
    int sgetMsg(std::string_view path, std::string_view key, std::string& text) const;

    /// Empty when missing.
    std::string getMsg(std::string_view path, std::string_view key) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_texts;  ///< by "<path>/<key>"
};

}  // namespace Oxelkiv
