#include "host/remote/Operation.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

std::string Operation::invoke(const std::string& body) const {
    const JsonDocument document(body.empty() ? std::string_view("{}") : body);  // an empty body has no arguments
    const JsonValue given = document.root();
    if (!given.isObject()) throw BadRequest("body: expected an object");
    for (size_t at = 0; at < given.size(); ++at) {
        const std::string_view name = given.member(at).key;
        const auto argument = std::ranges::find(arguments, name, &Argument::name);
        if (argument == arguments.end() || argument->mode == "out")
            throw BadRequest(std::string(name) + ": unknown argument");
    }
    Call call(given);
    dispatch(call);
    return call.finish();
}

const Operation* findOperation(std::string_view path) {
    static const auto byPath = [] {
        std::map<std::string, const Operation*, std::less<>> operations;
        for (const Operation& each : allOperations())
            operations[formatText("/%s/%s", each.interface, each.name)] = &each;
        return operations;
    }();
    const auto found = byPath.find(path);
    return found == byPath.end() ? nullptr : found->second;
}

std::string listOperations() {
    using Json = nlohmann::ordered_json;
    Json listing = Json::object();
    for (const Operation& operation : allOperations()) {
        Json& arguments = listing[std::string(operation.interface)][std::string(operation.name)] = Json::array();
        for (const auto& [name, mode, type] : operation.arguments) {
            arguments.push_back({{"name", name}, {"mode", mode}, {"type", type}});
        }
    }
    return listing.dump() + "\n";
}

JsonValue Call::emptyObject() {
    static const JsonDocument empty("{}");
    return empty.root();
}

std::optional<JsonValue> Call::find(std::string_view name) const {
    for (size_t at = 0; at < m_arguments.size(); ++at) {
        if (const auto [key, value] = m_arguments.member(at); key == name) return value;
    }
    return std::nullopt;
}

void Call::reportException() {
    KIV_ERROR("Call::run>> !!!Unexpected exception!!!");
    writeJson(m_answer, rc::kException);
}

}  // namespace Oxelkiv
