#include "host/remote/Operation.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

nlohmann::json parseArguments(const std::string& body) {
    if (body.empty()) return nlohmann::json::object();
    // The parser would take a NUL for the end of the body.
    if (const size_t nul = body.find('\0'); nul != std::string::npos) {
        throw BadRequest(formatText("byte %d: malformed JSON", nul + 1));
    }
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& error) {
        throw BadRequest(formatText("byte %d: malformed JSON", error.byte));
    } catch (const nlohmann::json::out_of_range&) {
        throw BadRequest("body: number out of range");
    }
}

}  // namespace

std::string Operation::invoke(const std::string& body) const {
    const nlohmann::json given = parseArguments(body);
    if (!given.is_object()) throw BadRequest("body: expected an object");
    for (const auto& member : given.items()) {
        const auto argument = std::ranges::find(arguments, member.key(), &Argument::name);
        if (argument == arguments.end() || argument->mode == "out")
            throw BadRequest(member.key() + ": unknown argument");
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

const nlohmann::json& Call::emptyObject() {
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

const nlohmann::json* Call::find(const char* name) const {
    const auto found = m_arguments.find(name);
    return found == m_arguments.end() ? nullptr : &*found;
}

void Call::reportException() {
    KIV_ERROR("Call::run>> !!!Unexpected exception!!!");
    writeJson(m_answer, rc::kException);
}

}  // namespace Oxelkiv
