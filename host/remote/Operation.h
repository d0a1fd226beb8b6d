#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/remote/Json.h"
#include "kiv_impl/service/AnswersInPieces.h"

namespace Oxelkiv {

class Call;

/// The JSON answer of an operation, which may come in pieces.
struct Answer {
    std::string first;
    /// Unless null, appends the next piece to its argument and gives false once that was the last. It throws when the
    /// answer cannot be finished. One thread at a time calls it.
    std::function<bool(std::string& piece)> next;
};

/// One operation of the remote interface.
struct Operation {
    struct Argument {
        std::string_view name;
        std::string_view mode;  ///< "in", "out" or "inout"
        std::string_view type;
    };

    std::string_view interface;
    std::string_view name;
    std::vector<Argument> arguments;
    void (*dispatch)(Call& call);
    /// It changes the service, or runs a device's command or a discovery: it may wait long for the locks of a change.
    bool changes;
    /// A query whose answer grows with the inventory, not with a count, or with what its body names many times.
    bool grows;

    /// Calls the facade with the arguments of a JSON body and gives the JSON answer; the body is let go before the
    /// facade runs. Throws `BadRequest`, before anything is called, when the body does not fit, and `TooCostly`
    /// before its records are built when they, the service's work on them and the answer would cost more than
    /// `mostCostOf` the body.
    std::string invoke(std::string body) const;

    /// The same answer, byte for byte, where a query with pages asks for more than `kRowsPerPiece` rows, or that of a
    /// query that `grows` holds more: it is built a piece at a time, each in a call of its own (for a query with pages
    /// its first page first and then the pages of its `…Next`), so that what the records and the text of one piece
    /// hold is all that a piece costs. Throws as `invoke` does.
    Answer invokeInPieces(std::string body) const;

    /// The rows of one piece of an answer in pieces.
    static constexpr uint32_t kRowsPerPiece = Oxelkiv::kRowsPerPiece;
};

/// Generated from idl/operations.
const std::vector<Operation>& allOperations();

/// Generated: the most levels of arrays and objects that the body of any operation needs, the body's own included.
extern const size_t kDeepestArguments;

/// Null when there is none at "/<Interface>/<Operation>".
const Operation* findOperation(std::string_view path);

/// Every operation with its arguments, as JSON.
std::string listOperations();

/// What a request may cost at most for each byte of its body: the body itself, its records, the service's work on
/// them and its answer. A body under `kLeastWeighedBody` may cost as much as one of that size.
inline constexpr size_t kMostCostPerBodyByte = 8;
inline constexpr size_t kLeastWeighedBody = 1 << 20;

constexpr size_t mostCostOf(size_t bodyBytes) {
    return kMostCostPerBodyByte * std::max(bodyBytes, kLeastWeighedBody);
}

/// One page of a query with pages, as a piece of an answer: the arguments that name the page, in place of what the body
/// gives, and what the call gave.
struct Page {
    std::string_view count;  ///< The names of the arguments of the page's size, of the handle and of the rows.
    std::string_view handle;
    std::string_view rows;
    uint32_t size = 0;
    int64_t handleGiven = 0;

    int64_t result = 0;
    int64_t handleTaken = 0;
    std::string elements;  ///< The JSON of the rows, without the brackets of their array.
};

/// One call on its way through the generated dispatch, which reads its arguments, runs it and writes its outputs. A
/// call that weighs only adds up what its arguments will cost, and runs nothing.
class Call {
public:
    /// Of the sequence `shortened`, only the first `kept` elements are kept; those beyond are checked and dropped.
    /// `letGo`, if given, lets go of the body of `arguments` and what was read of it, once the arguments are read.
    explicit Call(const JsonObject& arguments, std::string_view shortened = {}, size_t kept = 0,
                  std::function<void()> letGo = {})
        : m_arguments(arguments), m_shortened(shortened), m_kept(kept), m_letGo(std::move(letGo)) {}

    /// A call that adds the weight of each argument to `weight`.
    Call(const JsonObject& arguments, std::string_view shortened, size_t kept, JsonWeight& weight)
        : m_arguments(arguments), m_shortened(shortened), m_kept(kept), m_weight(&weight) {}

    /// The call of one page, which `page` names and which gives its rows and handle to `page`.
    Call(const JsonObject& arguments, Page& page) : m_arguments(arguments), m_kept(0), m_page(&page) {}

    /// An argument that was left out reads as the default of its type.
    template <class Value>
    void read(const char* name, Value& value) const {
        if constexpr (std::is_arithmetic_v<Value>) {
            if (m_page && name == m_page->count) return void(value = static_cast<Value>(m_page->size));
            if (m_page && name == m_page->handle) return void(value = static_cast<Value>(m_page->handleGiven));
        }
        const size_t kept = name == m_shortened ? m_kept : kEveryElement;
        if (const std::optional<JsonValue> json = m_arguments.find(name)) {
            if (m_weight) {
                *m_weight += weighJson<Value>(*json, {nullptr, name}, kept);
            } else {
                readJson(*json, {nullptr, name}, value, kept);
            }
        } else if constexpr (std::is_aggregate_v<Value>) {
            if (!m_weight) readJson(emptyObject(), {nullptr, name}, value);
        }
    }

    template <class Facade>
    void run(Facade&& facade) {
        if (m_weight) return;
        if (m_letGo) std::exchange(m_letGo, nullptr)();
        try {
            const auto result = facade();
            if (m_page) m_page->result = static_cast<int64_t>(result);
            writeJson(m_answer, result);
        } catch (...) {
            reportException();
        }
    }

    template <class Value>
    void write(std::string_view name, const Value& value) {
        if (m_weight) return;
        if (m_page && name == m_page->rows) {
            writeJson(m_page->elements, value);
            // The elements without the brackets of their array.
            m_page->elements.pop_back();
            m_page->elements.erase(0, 1);
            return;
        }
        if constexpr (std::is_arithmetic_v<Value>) {
            if (m_page && name == m_page->handle) return void(m_page->handleTaken = static_cast<int64_t>(value));
        }
        m_answer.append(",\"").append(name).append("\":");
        writeJson(m_answer, value);
    }

    /// Gives the answer the room that it will take, which costs nothing until it is written.
    void reserveAnswer(size_t bytes) { m_answer.reserve(bytes); }

    std::string finish() { return std::move(m_answer += "}\n"); }

private:
    static JsonValue emptyObject();
    void reportException();

    const JsonObject& m_arguments;
    std::string_view m_shortened;
    size_t m_kept;
    std::function<void()> m_letGo;
    JsonWeight* m_weight = nullptr;
    Page* m_page = nullptr;
    std::string m_answer = "{\"result\":";
};

}  // namespace Oxelkiv
