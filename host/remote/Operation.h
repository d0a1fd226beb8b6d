#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/remote/Json.h"

namespace Oxelkiv {

class Call;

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

    /// Calls the facade with the arguments of a JSON body and gives the JSON answer. Throws `BadRequest`, before
    /// anything is called, when the body does not fit.
    std::string invoke(const std::string& body) const;
};

/// Generated from idl/operations.
const std::vector<Operation>& allOperations();

/// Generated: the most levels of arrays and objects that the body of any operation needs, the body's own included.
extern const size_t kDeepestArguments;

/// Null when there is none at "/<Interface>/<Operation>".
const Operation* findOperation(std::string_view path);

/// Every operation with its arguments, as JSON.
std::string listOperations();

/// One call on its way through the generated dispatch, which reads its arguments, runs it and writes its outputs.
class Call {
public:
    /// Of the sequence `shortened`, only the first `kept` elements are kept; those beyond are checked and dropped.
    explicit Call(const JsonObject& arguments, std::string_view shortened = {}, size_t kept = 0)
        : m_arguments(arguments), m_shortened(shortened), m_kept(kept) {}

    /// An argument that was left out reads as the default of its type.
    template <class Value>
    void read(const char* name, Value& value) const {
        if (const std::optional<JsonValue> json = m_arguments.find(name)) {
            readJson(*json, {nullptr, name}, value, name == m_shortened ? m_kept : kEveryElement);
        } else if constexpr (std::is_aggregate_v<Value>) {
            readJson(emptyObject(), {nullptr, name}, value);
        }
    }

    template <class Facade>
    void run(Facade&& facade) {
        try {
            writeJson(m_answer, facade());
        } catch (...) {
            reportException();
        }
    }

    template <class Value>
    void write(std::string_view name, const Value& value) {
        m_answer.append(",\"").append(name).append("\":");
        writeJson(m_answer, value);
    }

    std::string finish() { return std::move(m_answer += "}\n"); }

private:
    static JsonValue emptyObject();
    void reportException();

    const JsonObject& m_arguments;
    std::string_view m_shortened;
    size_t m_kept;
    std::string m_answer = "{\"result\":";
};

}  // namespace Oxelkiv
