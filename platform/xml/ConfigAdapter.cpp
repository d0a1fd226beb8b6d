#include "platform/xml/ConfigAdapter.h"

#include <pugixml.hpp>

#include "platform/os/PrivateFiles.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

ConfigAdapter::ConfigAdapter() : m_document(std::make_unique<pugi::xml_document>()) {}

ConfigAdapter::~ConfigAdapter() = default;

int ConfigAdapter::init(const std::filesystem::path& file) {
    std::string text;
    try {
        text = readPrivateFile(file);
    } catch (const std::exception& error) {
        KIV_ERROR("ConfigAdapter::init>> %s", error.what());
        m_document->reset();
        return -1;
    }
    const pugi::xml_parse_result parsed = m_document->load_buffer(text.data(), text.size());
    if (!parsed) {
        KIV_ERROR("ConfigAdapter::init>> %s: %s at byte %d", file.string(), parsed.description(), parsed.offset);
        m_document->reset();
        return -1;
    }
    return 0;
}

int ConfigAdapter::getSysParamGroupsByTag(const std::string& path, const std::string& tag,
                                          std::vector<Group>& groups) const {
    const pugi::xml_node parent = m_document->select_node(path.c_str()).node();
    if (!parent) return -1;
    groups.clear();
    for (const pugi::xml_node group : parent.children(tag.c_str())) {
        groups.push_back({group.attribute("name").value(), formatText("%s/%s[%d]", path, tag, groups.size() + 1)});
    }
    return 0;
}

int ConfigAdapter::getSysParam(const std::string& path, const std::string& name, std::string& value) const {
    const pugi::xml_attribute parameter = m_document->select_node(path.c_str()).node().attribute(name.c_str());
    if (!parameter) return -1;
    value = parameter.value();
    return 0;
}

}  // namespace Oxelkiv
