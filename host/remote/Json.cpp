#include "host/remote/JsonConversion.h"

namespace Oxelkiv {
namespace {

/// The length of the well-formed multi-byte character that the text begins with, or 0.
size_t characterLength(std::string_view text) {
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    const int lead = byte(0);
    if (lead < 0xC2 || lead > 0xF4) return 0;
    // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
    const int lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const int highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < lowest || byte(1) > highest) return 0;
    const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    for (size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::string JsonPlace::path() const {
    const std::string outer = parent ? parent->path() : "";
    if (!name) return outer + "[" + std::to_string(index) + "]";
    return outer + (parent ? "." : "") + name;
}

void JsonPlace::refuse(std::string_view problem) const {
    throw BadRequest(path().append(": ").append(problem));
}

const std::string& textOf(const nlohmann::json& json, const JsonPlace& place) {
    if (!json.is_string()) place.refuse("expected a text");
    const auto& text = json.get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) place.refuse("a text may not hold a NUL");
    return text;
}

void writeJsonText(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        size_t taken = 1;
        if (first == '"' || first == '\\') {
            out.append(1, '\\').append(1, text[0]);
        } else if (first == '\n') {
            out += "\\n";
        } else if (first < ' ') {
            out.append("\\u00").append(toHex(text.substr(0, 1)));
        } else if (first < 0x80) {
            out += text[0];
        } else if (const size_t length = characterLength(text)) {
            out += text.substr(0, taken = length);
        } else {
            out += "\uFFFD";
        }
        text.remove_prefix(taken);
    }
    out += '"';
}

void writePayload(std::string& out, const CORBA::Any& payload) {
    if (writeRecordPayload(out, payload)) return;
    if (const char* text = nullptr; payload >>= text) {
        writeJsonText(out, text);
    } else if (CORBA::Long number = 0; payload >>= number) {
        writeJson(out, number);
    } else {
        out += "null";
    }
}

}  // namespace Oxelkiv
