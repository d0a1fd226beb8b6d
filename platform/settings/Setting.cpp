#include "platform/settings/Setting.h"

#include <toml++/toml.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

/// Flattens one settings file into paths.
class Setting::Reader {
public:
    explicit Reader(std::filesystem::path file) : m_file(std::move(file)) {}

    Contents read() {
        // A file that another user could have planted is refused before a byte of it is read.
        const std::string text = readPrivateFile(m_file);
        try {
            addTable("", toml::parse(text, m_file.native()));
        } catch (const toml::parse_error& error) {
            fail(error.source(), std::string(error.description()));
        }
        return std::move(m_contents);
    }

private:
    void addTable(const std::string& path, const toml::table& table) {
        auto& group = m_contents.groups[path];
        for (const auto& [name, node] : table) {
            const std::string key = path + '/' + std::string(name.str());
            if (const toml::table* child = node.as_table()) {
                addTable(key, *child);
            } else if (const toml::array* array = node.as_array()) {
                auto& list = m_contents.lists[key];
                for (const toml::node& item : *array) {
                    list.push_back(textOf(key, item));
                }
            } else {
                group[std::string(name.str())] = m_contents.values[key] = textOf(key, node);
            }
        }
    }

    std::string textOf(const std::string& key, const toml::node& node) const {
        if (const auto* text = node.as_string()) {
            return text->get();
        }
        if (const auto* number = node.as_integer()) {
            return std::to_string(number->get());
        }
        if (const auto* flag = node.as_boolean()) {
            return flag->get() ? "1" : "0";
        }
        if (!node.is_value()) {
            fail(node.source(), key + " may list only plain values");
        }
        std::ostringstream text;
        node.visit([&text](const auto& value) { text << value; });
        return text.str();
    }

    [[noreturn]] void fail(const toml::source_region& place, std::string reason) const {
        std::ranges::replace(reason, '\n', ' ');
        throw std::runtime_error(
            formatText("%s:%u:%u: %s", m_file.string(), place.begin.line, place.begin.column, reason));
    }

    std::filesystem::path m_file;
    Contents m_contents;
};

Setting* Setting::instance() {
    static Setting setting;
    return &setting;
}

std::filesystem::path Setting::defaultFile() {
    return oxelRoot() / "etc/conf/settings.toml";
}

void Setting::load(const std::filesystem::path& file) {
    Contents contents = Reader(file).read();
    const std::unique_lock lock(m_mutex);
    m_contents = std::move(contents);
}

template <class Value>
int Setting::read(const ByPath<Value>& entries, std::string_view key, Value& value) const {
    const std::shared_lock lock(m_mutex);
    const auto found = entries.find(key);
    if (found == entries.end()) {
        return kMissing;
    }
    value = found->second;
    return 0;
}

int Setting::getParamValue(std::string_view key, std::string& value) const {
    return read(m_contents.values, key, value);
}

int Setting::getParamList(std::string_view key, std::vector<std::string>& values) const {
    return read(m_contents.lists, key, values);
}

int Setting::getGroupParams(std::string_view key, std::map<std::string, std::string>& params) const {
    return read(m_contents.groups, key, params);
}

}  // namespace Oxelkiv
