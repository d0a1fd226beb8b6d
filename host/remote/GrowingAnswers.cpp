#include "host/remote/GrowingAnswers.h"

#include <map>
#include <memory>
#include <span>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/service/AnswersInPieces.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

template <class Element>
void writeElement(std::string& out, const Element& element) {
    if constexpr (std::same_as<Element, std::string>) {
        writeJsonText(out, element);
    } else {
        writeJson(out, toIDL(element));
    }
}

/// Writes the records of an output whose records each name a DN and list what lies below it, part by part.
template <class Element>
class RecordsWriter {
public:
    using Part = RecordPart<Element>;

    RecordsWriter(std::string_view output, std::string_view elements) : m_output(output), m_elements(elements) {}

    void begin(std::string& out) const { out.append(",\"").append(m_output).append("\":["); }

    void write(std::string& out, std::span<const Part> parts) {
        for (const Part& part : parts) {
            if (part.opens) {
                if (std::exchange(m_anyRecord, true)) out += ',';
                out += R"({"dn":)";
                writeJsonText(out, part.dn);
                out.append(",\"").append(m_elements).append("\":[");
                m_anyElement = false;
            }
            for (const Element& element : part.elements) {
                if (std::exchange(m_anyElement, true)) out += ',';
                writeElement(out, element);
            }
            if (part.closes) out += "]}";
        }
    }

    void end(std::string& out) const { out += ']'; }

private:
    const std::string_view m_output;
    const std::string_view m_elements;
    bool m_anyRecord = false;
    bool m_anyElement = false;
};

/// Writes lists of elements, one after the other, part by part: those that no part names are empty.
template <class Element>
class ListsWriter {
public:
    using Part = ListPart<Element>;

    /// `opening` comes before the first list, and `closing` after the last.
    ListsWriter(std::vector<std::string_view> names, std::string opening = ",", std::string_view closing = {})
        : m_names(std::move(names)), m_opening(std::move(opening)), m_closing(closing) {}

    void begin(std::string&) const {}

    void write(std::string& out, std::span<const Part> parts) {
        for (const Part& part : parts) {
            reach(out, part.list);
            for (const Element& element : part.elements) {
                if (std::exchange(m_anyElement, true)) out += ',';
                writeElement(out, element);
            }
        }
    }

    void end(std::string& out) {
        reach(out, m_names.size());
        out += m_closing;
    }

private:
    /// Ends the lists before `list` and begins it.
    void reach(std::string& out, size_t list) {
        for (; m_next <= list && m_next <= m_names.size(); ++m_next) {
            if (m_next > 0) out += ']';
            if (m_next == m_names.size()) break;
            out.append(m_next == 0 ? m_opening : ",").append("\"").append(m_names[m_next]).append("\":[");
            m_anyElement = false;
        }
    }

    const std::vector<std::string_view> m_names;
    const std::string m_opening;
    const std::string_view m_closing;
    size_t m_next = 0;  ///< The list that begins next.
    bool m_anyElement = false;
};

/// An answer whose pieces `Pieces` builds and `Writer` writes.
template <class Part, class Writer>
class PiecedAnswer {
public:
    PiecedAnswer(std::unique_ptr<Pieces<Part>> pieces, Writer writer)
        : m_pieces(std::move(pieces)), m_writer(std::move(writer)) {}

    /// The result, what comes before the records and the records of the first piece, and the end of the answer when
    /// that was the last.
    std::string first(std::string_view head = {}) {
        std::string piece = formatText(R"({"result":%d)", m_pieces->result());
        piece += head;
        m_writer.begin(piece);
        next(piece);
        return piece;
    }

    bool finished() const { return m_finished; }

    bool next(std::string& piece) {
        std::vector<Part> parts;
        m_finished = !m_pieces->next(parts);
        m_writer.write(piece, parts);
        if (!m_finished) return true;
        m_writer.end(piece);
        piece += "}\n";
        return false;
    }

private:
    const std::unique_ptr<Pieces<Part>> m_pieces;
    Writer m_writer;
    bool m_finished = false;
};

template <class Value>
Value argument(const JsonObject& given, const char* name) {
    Value value{};
    Call(given).read(name, value);
    return value;
}

/// The first piece, and the others unless it was the last.
template <class Part, class Writer>
Answer inPieces(std::unique_ptr<Pieces<Part>> pieces, Writer writer, std::string_view head = {}) {
    auto answer = std::make_shared<PiecedAnswer<Part, Writer>>(std::move(pieces), std::move(writer));
    std::string first = answer->first(head);
    if (answer->finished()) return {std::move(first)};
    return {std::move(first), [answer](std::string& piece) { return answer->next(piece); }};
}

using Build = Answer (*)(const JsonObject& given);

Answer nesBelow(std::unique_ptr<NEsInPieces> pieces) {
    return inPieces(std::move(pieces), RecordsWriter<NE_C>("found", "nes"));
}

Answer relatives(std::unique_ptr<RelativesInPieces> pieces) {
    return inPieces(std::move(pieces), RecordsWriter<DNInfo_C>("found", "dnInfos"));
}

Answer compared(Compared objects, const JsonObject& given) {
    auto pieces = compareAllDataInPieces(objects, argument<DNSeq>(given, "dns"), argument<uint32_t>(given, "type"));
    return inPieces(std::move(pieces), ListsWriter<std::string>({"clientOnly", "serviceOnly"}));
}

const std::map<std::string_view, Build> kGrowing = {
    {"/NEMgr/GetNEByParentNE",
     [](const JsonObject& given) {
         return nesBelow(getNEByParentNEInPieces(argument<DNSeq>(given, "dns"), argument<KIV_POLICY>(given, "policy")));
     }},
    {"/SNMgr/GetNEBySubnet",
     [](const JsonObject& given) {
         return nesBelow(getNEBySubnetInPieces(argument<DNSeq>(given, "dns"), argument<KIV_POLICY>(given, "policy")));
     }},
    {"/NEMgr/GetNEDNByParentNE",
     [](const JsonObject& given) {
         return relatives(
             getNEDNByParentNEInPieces(argument<DNSeq>(given, "dns"), argument<KIV_POLICY>(given, "policy")));
     }},
    {"/SNMgr/QueryRelationByDN",
     [](const JsonObject& given) {
         return relatives(queryRelationByDNInPieces(argument<DNSeq>(given, "dns"), argument<int32_t>(given, "level")));
     }},
    {"/NEMgr/QueryNERelation",
     [](const JsonObject& given) {
         return inPieces(queryNERelationInPieces(argument<std::string>(given, "condition")),
                         ListsWriter<NERelation_C>({"relations"}));
     }},
    {"/NEMgr/SyncData",
     [](const JsonObject& given) {
         auto pieces = syncDataInPieces(argument<AttrTagSeq>(given, "attrs"), argument<int32_t>(given, "timer"));
         const std::string head = formatText(R"(,"timer":%d)", pieces->timer());
         ListsWriter<std::string> writer(
             {"createdNEs", "deletedNEs", "changedNEs", "createdSubnets", "deletedSubnets", "changedSubnets",
              "createdLinks", "deletedLinks", "changedLinks", "relationDNs"},
             R"(,"changes":{)", "}");
         return inPieces<ListPart<std::string>>(std::move(pieces), std::move(writer), head);
     }},
    {"/NEMgr/CompareAllData", [](const JsonObject& given) { return compared(Compared::kNEs, given); }},
    {"/SNMgr/CompareAllData", [](const JsonObject& given) { return compared(Compared::kSubnets, given); }},
    {"/LinkMgr/CompareAllData", [](const JsonObject& given) { return compared(Compared::kLinks, given); }},
};

}  // namespace

Answer growingAnswer(const Operation& operation, const JsonObject& given, const std::string& body) {
    const auto growing = kGrowing.find(formatText("/%s/%s", operation.interface, operation.name));
    if (growing == kGrowing.end()) return {operation.invoke(body)};
    try {
        return growing->second(given);
    } catch (const std::exception& error) {
        // Nothing has gone out yet: one call gives what the first piece could not.
        KIV_WARN("%s/%s>> the first piece of an answer failed, answered in one call: %s", operation.interface,
                 operation.name, error.what());
        return Answer{operation.invoke(body)};
    }
}

}  // namespace Oxelkiv
