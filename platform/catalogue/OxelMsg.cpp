#include "platform/catalogue/OxelMsg.h"

#include <pugixml.hpp>

#include "platform/os/PrivateFiles.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

OxelMsg* OxelMsg::instance() {
    static OxelMsg catalogue;
    return &catalogue;
}

int OxelMsg::init(const std::string& name, const std::filesystem::path& file) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_texts, [prefix = '/' + name + '/'](const auto& entry) { return entry.first.starts_with(prefix); });

    std::string text;
    try {
        text = readPrivateFile(file);
    } catch (const std::exception& error) {
        KIV_ERROR("OxelMsg::init>> %s", error.what());
        return -1;
    }
    pugi::xml_document document;
    if (const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size()); !parsed) {
        KIV_ERROR("OxelMsg::init>> cannot load %s: %s", file.string(), parsed.description());
        return -1;
    }
    for (const pugi::xpath_node& found : document.child(name.c_str()).select_nodes(".//msg[@key and @text]")) {
        const pugi::xml_node message = found.node();
        m_texts.emplace(message.parent().path() + '/' + message.attribute("key").value(),
                        message.attribute("text").value());
    }
    return 0;
}

int OxelMsg::sgetMsg(std::string_view path, std::string_view key, std::string& text) const {
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const std::lock_guard lock(m_mutex);
    const auto found = m_texts.find(std::string(path) + '/' + std::string(key));
    if (found == m_texts.end()) {
        return -1;
    }
    text = found->second;
    return 0;
}

std::string OxelMsg::getMsg(std::string_view path, std::string_view key) const {
    std::string text;
    sgetMsg(path, key, text);
    return text;
}

}  // namespace Oxelkiv
