#include "host/remote/Operation.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/service/AccessChecks.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {

namespace {

/// Levels that a body may nest beyond what its operation can need, so that a client sending a few too many hears of
/// the field that is wrong.
constexpr size_t kSpareLevels = 2;

/// An argument, or none when it does not fit; the dispatch then refuses it in its turn.
template <class Value>
std::optional<Value> readIfFits(const JsonObject& given, const char* name) {
    Value value{};
    try {
        Call(given).read(name, value);
    } catch (const BadRequest&) {
        return std::nullopt;
    }
    return value;
}

bool checkedCaller(const JsonObject& given) {
    const auto token = readIfFits<SecurityToken>(given, "token");
    const auto check = readIfFits<int32_t>(given, "check");
    return token && check && AccessChecks::isChecked(*token, *check);
}

/// A move is checked whatever its `check` says.
bool checkedMover(const JsonObject& given) {
    const auto token = readIfFits<SecurityToken>(given, "token");
    return token && AccessChecks::isChecked(*token, kCheckAccess);
}

bool always(const JsonObject&) {
    return true;
}

/// A limit that the facade puts on the length of a sequence, and when it applies. The facade refuses a longer one
/// whole, with an answer that does not depend on its length or on its elements, so that it is built only one element
/// beyond the limit: the others are checked and dropped, and the client gets the answer and refusals of old.
struct BatchLimit {
    std::string_view interface;
    std::string_view operation;
    const char* argument;
    size_t limit;
    bool (*applies)(const JsonObject& given);
};

constexpr BatchLimit kBatchLimits[] = {
    {"NEMgr", "DeleteNESeq", "nes", kMaxDeleteBatch, checkedCaller},
    {"SNMgr", "DeleteSubnetSeq", "subnets", kMaxDeleteBatch, checkedCaller},
    {"NEMgr", "ModifyNEAttrSeq", "changes", kMaxChangeBatch, checkedCaller},
    {"SNMgr", "ModifySubnetSeq", "changes", kMaxChangeBatch, checkedCaller},
    {"NEMgr", "ModifyNEFeature", "changes", kMaxChangeBatch, checkedCaller},
    {"NEMgr", "MoveNE", "dns", kMaxChangeBatch, checkedMover},
    {"SNMgr", "MoveSubnet", "dns", kMaxChangeBatch, checkedMover},
    {"SnmpMgr", "DeleteDefaultSnmpPara", "keys", kMaxChangeBatch, always},
    {"SnmpMgr", "ModifyDefaultSnmpPara", "changes", kMaxChangeBatch, always},
};

/// The copies of its records that the service may hold at once: its own, and the one that it hands on to the caches,
/// the extensions and the events.
constexpr size_t kServiceCopies = 2;

/// What a request costs at most: the body, with the ends of its long arrays and objects (16 bytes for 64 or more)
/// while it is read, the interface's records, the service's copies of them and the answer.
size_t costOf(size_t bodyBytes, const JsonWeight& weight) {
    return bodyBytes + bodyBytes / 4 + weight.built + kServiceCopies * weight.mirrored + weight.written;
}

}  // namespace

std::string Operation::invoke(std::string body) const {
    // Read as no arguments, a body lost on its way would run the operation with every argument empty.
    if (body.empty()) throw BadRequest("body: empty, expected an object");
    const JsonDocument document(body, kDeepestArguments + kSpareLevels);
    const JsonValue root = document.root();
    if (!root.isObject()) throw BadRequest("body: expected an object");
    const JsonObject given(root, nullptr);
    for (size_t at = 0; at < given.size(); ++at) {
        const std::string_view name = given.member(at).key;
        const auto argument = std::ranges::find(arguments, name, &Argument::name);
        if (argument == arguments.end() || argument->mode == "out")
            throw BadRequest(std::string(name) + ": unknown argument");
    }
    const auto limit = std::ranges::find_if(
        kBatchLimits, [&](const BatchLimit& each) { return each.interface == interface && each.operation == name; });
    const bool shortens = limit != std::end(kBatchLimits) && limit->applies(given);
    const std::string_view shortened = shortens ? limit->argument : "";
    const size_t kept = shortens ? limit->limit + 1 : 0;
    JsonWeight weight;
    Call weighing(given, shortened, kept, weight);
    dispatch(weighing);
    if (costOf(body.size(), weight) > mostCostOf(body.size()))
        throw TooCostly(formatText("body: its records would cost more than %d times its size", kMostCostPerBodyByte));
    Call call(given, shortened, kept, &body);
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
    static const JsonDocument empty("{}", 1);
    return empty.root();
}

void Call::reportException() {
    KIV_ERROR("Call::run>> !!!Unexpected exception!!!");
    writeJson(m_answer, rc::kException);
}

}  // namespace Oxelkiv
