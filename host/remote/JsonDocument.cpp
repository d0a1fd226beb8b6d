#include "host/remote/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "host/remote/Json.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

using Kind = JsonValue::Kind;

/// Takes the parser's events and lays the values out in the document.
class JsonDocument::Builder {
public:
    explicit Builder(JsonDocument& document) : m_document(document) {}

    bool null() {
        add(Kind::kNull);
        return true;
    }
    bool boolean(bool value) {
        add(Kind::kBoolean).boolean = value;
        return true;
    }
    bool number_integer(int64_t value) {
        add(Kind::kInteger).integer = value;
        return true;
    }
    bool number_unsigned(uint64_t value) {
        add(Kind::kUnsigned).unsignedInteger = value;
        return true;
    }
    bool number_float(double value, const std::string&) {
        add(Kind::kFloat).number = value;
        return true;
    }
    bool string(std::string& text) {
        const size_t first = store(text);
        Node& node = add(Kind::kText);
        node.first = first;
        node.count = text.size();
        return true;
    }
    bool binary(nlohmann::json::binary_t&) { return true; }  // JSON text has none
    bool key(std::string& key) {
        m_keyFirst = store(key);
        m_keyLength = key.size();
        return true;
    }
    bool start_object(size_t) { return open(Kind::kObject); }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(Kind::kArray); }
    bool end_array() { return close(); }

    template <class Exception>
    bool parse_error(size_t position, const std::string&, const Exception&) {
        if constexpr (std::same_as<Exception, nlohmann::json::out_of_range>)
            throw BadRequest("body: number out of range");
        throw BadRequest(formatText("byte %d: malformed JSON", position));
    }

private:
    Node& add(Kind kind) {
        std::vector<Node>& nodes = m_document.m_nodes;
        if (!m_open.empty()) m_pending.push_back({m_keyFirst, m_keyLength, nodes.size()});
        return nodes.emplace_back(Node{kind});
    }

    size_t store(std::string_view text) {
        std::string& texts = m_document.m_texts;
        const size_t first = texts.size();
        texts.append(text).push_back('\0');
        return first;
    }

    bool open(Kind kind) {
        add(kind);
        m_open.push_back({m_document.m_nodes.size() - 1, m_pending.size()});
        return true;
    }

    bool close() {
        const auto [node, start] = m_open.back();
        m_open.pop_back();
        const auto run = m_pending.begin() + static_cast<ptrdiff_t>(start);
        auto end = m_pending.end();
        if (m_document.m_nodes[node].kind == Kind::kObject) end = orderByKey(run, end);
        std::vector<Child>& children = m_document.m_children;
        m_document.m_nodes[node].first = children.size();
        m_document.m_nodes[node].count = static_cast<size_t>(end - run);
        children.insert(children.end(), run, end);
        m_pending.erase(run, m_pending.end());
        return true;
    }

    /// Sorts the members by key, keeps the last of equal keys and gives the new end.
    std::vector<Child>::iterator orderByKey(std::vector<Child>::iterator first, std::vector<Child>::iterator last) {
        const auto keyOf = [&](const Child& child) { return m_document.textAt(child.keyFirst, child.keyLength); };
        const auto byKey = [&](const Child& left, const Child& right) { return keyOf(left) < keyOf(right); };
        if (last - first <= kFewMembers) {
            for (auto each = first; each != last; ++each) {  // an insertion sort, which allocates nothing
                for (auto at = each; at != first && byKey(*at, *(at - 1)); --at) std::iter_swap(at, at - 1);
            }
        } else {
            std::stable_sort(first, last, byKey);
        }
        auto kept = first;
        for (auto each = first; each != last; ++each) {
            if (each + 1 != last && keyOf(*each) == keyOf(*(each + 1))) continue;
            *kept++ = *each;
        }
        return kept;
    }

    static constexpr ptrdiff_t kFewMembers = 16;

    struct Open {
        size_t node;
        size_t start;  ///< the container's first entry in `m_pending`
    };

    JsonDocument& m_document;
    std::vector<Open> m_open;
    /// The entries of the open containers, innermost last.
    std::vector<Child> m_pending;
    size_t m_keyFirst = 0;
    size_t m_keyLength = 0;
};

JsonDocument::JsonDocument(std::string_view text) {
    // The parser would take a NUL for the end of the text.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw BadRequest(formatText("byte %d: malformed JSON", nul + 1));
    }
    m_texts.reserve(text.size());  // a text takes no more than its quotes and escapes, a NUL included
    Builder builder(*this);
    nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
}

JsonValue::Kind JsonValue::kind() const {
    return m_document->m_nodes[m_node].kind;
}

bool JsonValue::boolean() const {
    return m_document->m_nodes[m_node].boolean;
}

int64_t JsonValue::integer() const {
    return m_document->m_nodes[m_node].integer;
}

uint64_t JsonValue::unsignedInteger() const {
    return m_document->m_nodes[m_node].unsignedInteger;
}

double JsonValue::number() const {
    const JsonDocument::Node& node = m_document->m_nodes[m_node];
    if (node.kind == Kind::kInteger) return static_cast<double>(node.integer);
    if (node.kind == Kind::kUnsigned) return static_cast<double>(node.unsignedInteger);
    return node.number;
}

std::string_view JsonValue::text() const {
    const JsonDocument::Node& node = m_document->m_nodes[m_node];
    return m_document->textAt(node.first, node.count);
}

size_t JsonValue::size() const {
    return m_document->m_nodes[m_node].count;
}

JsonValue JsonValue::operator[](size_t element) const {
    return {*m_document, m_document->m_children[m_document->m_nodes[m_node].first + element].node};
}

JsonMember JsonValue::member(size_t at) const {
    const JsonDocument::Child& child = m_document->m_children[m_document->m_nodes[m_node].first + at];
    return {m_document->textAt(child.keyFirst, child.keyLength), JsonValue(*m_document, child.node)};
}

}  // namespace Oxelkiv
