#include "host/remote/JsonConversion.h"
#include "platform/util/Utf8.h"

namespace Oxelkiv {

std::string JsonPlace::path() const {
    const std::string outer = parent ? parent->path() : "";
    if (!name) return outer + "[" + std::to_string(index) + "]";
    return outer + (parent ? "." : "") + name;
}

JsonWeight& JsonWeight::operator+=(const JsonWeight& other) {
    built += other.built;
    mirrored += other.mirrored;
    written += other.written;
    return *this;
}

void JsonPlace::refuse(std::string_view problem) const {
    throw BadRequest(path().append(": ").append(problem));
}

std::string_view textOf(JsonValue json, const JsonPlace& place) {
    if (!json.isText()) place.refuse("expected a text");
    const std::string_view text = json.text();
    if (text.find('\0') != std::string_view::npos) place.refuse("a text may not hold a NUL");
    return text;
}

namespace {

/// The length of the leading run of bytes that stand in JSON as they are.
size_t plainPrefix(std::string_view text) {
    size_t length = 0;
    for (const char each : text) {
        const auto byte = static_cast<unsigned char>(each);
        if (byte < ' ' || byte >= 0x80 || byte == '"' || byte == '\\') break;
        ++length;
    }
    return length;
}

}  // namespace

void writeJsonText(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        size_t taken = 1;
        if (const size_t plain = plainPrefix(text)) {
            out.append(text.substr(0, taken = plain));
        } else if (first == '"' || first == '\\') {
            out.append(1, '\\').append(1, text[0]);
        } else if (first == '\n') {
            out += "\\n";
        } else if (first < ' ') {
            out.append("\\u00").append(toHex(text.substr(0, 1)));
        } else if (const size_t length = firstCharacter(text).size) {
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
