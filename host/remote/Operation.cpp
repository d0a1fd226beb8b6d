#include "host/remote/Operation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>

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

/// The root of a body, which must be an object.
JsonValue rootObject(const JsonDocument& document) {
    const JsonValue root = document.root();
    if (!root.isObject()) throw BadRequest("body: expected an object");
    return root;
}

/// A body read as the arguments of its operation, which it must outlive. Throws `BadRequest` when it is no JSON
/// object, or names an argument that the operation does not take.
class Arguments {
public:
    Arguments(const Operation& operation, std::string_view body)
        // An empty body has no arguments.
        : m_document(body.empty() ? std::string_view("{}") : body, kDeepestArguments + kSpareLevels),
          m_given(rootObject(m_document)) {
        for (size_t at = 0; at < m_given.size(); ++at) {
            const std::string_view name = m_given.member(at).key;
            const auto argument = std::ranges::find(operation.arguments, name, &Operation::Argument::name);
            if (argument == operation.arguments.end() || argument->mode == "out")
                throw BadRequest(std::string(name) + ": unknown argument");
        }
    }

    const JsonObject& given() const { return m_given; }

private:
    const JsonDocument m_document;
    const JsonObject m_given;
};

/// The whole answer of one call.
std::string answerOf(const Operation& operation, const JsonObject& given) {
    const auto limit = std::ranges::find_if(kBatchLimits, [&](const BatchLimit& each) {
        return each.interface == operation.interface && each.operation == operation.name;
    });
    const bool shortens = limit != std::end(kBatchLimits) && limit->applies(given);
    Call call(given, shortens ? limit->argument : "", shortens ? limit->limit + 1 : 0);
    operation.dispatch(call);
    return call.finish();
}

/// The argument that gives the size of a query's first page, and of each later page.
constexpr char kPageSize[] = "count";
/// The argument that names a query's rows. Each page of such a query is in the order of its own rows, so it is answered
/// in one call; what it can find is bounded by its body.
constexpr char kNamedRows[] = "dns";

/// How a query with pages is asked for its rows a page at a time: its own first page, then those of `next`, which
/// takes the page's size and the handle and gives the rows by the same names.
struct Paging {
    const Operation* next;
    std::string_view rows;
    std::string_view handle;
};

bool takes(const Operation& operation, std::string_view name, std::string_view mode) {
    return std::ranges::any_of(operation.arguments,
                               [&](const Operation::Argument& each) { return each.name == name && each.mode == mode; });
}

/// A query has pages when it takes the size of its first page, gives its rows and then its handle and nothing else,
/// and has a `…Next` of the same interface that goes on from the handle.
std::optional<Paging> pagingOf(const Operation& operation) {
    std::vector<const Operation::Argument*> outputs;
    for (const Operation::Argument& argument : operation.arguments) {
        if (argument.mode != "in") outputs.push_back(&argument);
    }
    if (outputs.size() != 2 || !outputs[0]->type.ends_with("Seq") || outputs[1]->type != "long long" ||
        !takes(operation, kPageSize, "in")) {
        return std::nullopt;
    }
    const Paging paging{findOperation(formatText("/%s/%sNext", operation.interface, operation.name)), outputs[0]->name,
                        outputs[1]->name};
    const bool goesOn = paging.next && takes(*paging.next, kPageSize, "in") &&
                        takes(*paging.next, paging.handle, "inout") && takes(*paging.next, paging.rows, "out");
    return goesOn ? std::optional(paging) : std::nullopt;
}

/// The answer of a query with pages that asks for more rows than a piece holds, in pieces of a page each. It owns the
/// body that its calls read. Its pages are each read under the data lock on their own, as a client's pages are, so
/// that changes go on between them; the answer is what one call would give when none came in between.
class PagedAnswer {
public:
    PagedAnswer(const Operation& first, const Paging& paging, std::string body)
        : m_first(first),
          m_paging(paging),
          m_body(std::move(body)),
          m_arguments(first, m_body),
          m_left(readIfFits<uint32_t>(m_arguments.given(), kPageSize).value_or(0)) {}

    /// False when the query asks for no more rows than a piece holds, gives no valid count or names its rows.
    bool inPieces() const {
        const std::optional<JsonValue> named = m_arguments.given().find(kNamedRows);
        const bool namesRows = named && named->isArray() && JsonElements(*named).remaining() > 0;
        return m_left > Operation::kRowsPerPiece && !namesRows;
    }

    /// The answer of one call.
    std::string whole() const { return answerOf(m_first, m_arguments.given()); }

    /// The result of the first page and its rows, and the end of the answer when that page was the last.
    std::string first() {
        const Page page = take(m_first);
        std::string piece = formatText(R"({"result":%d,"%s":[)", page.result, m_paging.rows);
        if (page.result != rc::kOk) m_left = 0;
        append(piece, page);
        return piece;
    }

    bool finished() const { return m_finished; }

    /// Appends the rows of the next page, and the end of the answer after the last; false then. Throws when a page
    /// fails, after the answer has begun with success.
    bool next(std::string& piece) {
        const Page page = take(*m_paging.next);
        if (page.result != rc::kOk) {
            throw std::runtime_error(
                formatText("%s/%s: a later page failed with %d", m_first.interface, m_paging.next->name, page.result));
        }
        append(piece, page);
        return !m_finished;
    }

private:
    Page take(const Operation& operation) {
        const uint32_t size = std::min(m_left, Operation::kRowsPerPiece);
        m_left -= size;
        Page page{.count = kPageSize,
                  .handle = m_paging.handle,
                  .rows = m_paging.rows,
                  .size = size,
                  .handleGiven = m_handle};
        Call call(m_arguments.given(), page);
        operation.dispatch(call);
        return page;
    }

    void append(std::string& piece, const Page& page) {
        if (!page.elements.empty()) {
            if (std::exchange(m_anyRows, true)) piece += ',';
            piece += page.elements;
        }
        m_handle = page.handleTaken;
        if (m_left > 0 && m_handle != 0) return;
        m_finished = true;
        piece += formatText(R"(],"%s":%d})", m_paging.handle, m_handle);
        piece += '\n';
    }

    const Operation& m_first;
    const Paging m_paging;
    const std::string m_body;
    const Arguments m_arguments;
    uint32_t m_left;  ///< The rows yet to be asked for.
    int64_t m_handle = 0;
    bool m_anyRows = false;
    bool m_finished = false;
};

}  // namespace

std::string Operation::invoke(const std::string& body) const {
    return answerOf(*this, Arguments(*this, body).given());
}

Answer Operation::invokeInPieces(std::string body) const {
    static const auto pagings = [] {
        std::map<const Operation*, Paging> found;
        for (const Operation& each : allOperations()) {
            if (const std::optional<Paging> paging = pagingOf(each)) found.emplace(&each, *paging);
        }
        return found;
    }();
    const auto paging = pagings.find(this);
    if (paging == pagings.end()) return {invoke(body)};
    auto answer = std::make_shared<PagedAnswer>(*this, paging->second, std::move(body));
    if (!answer->inPieces()) return {answer->whole()};
    std::string first = answer->first();
    if (answer->finished()) return {std::move(first)};
    return {std::move(first), [answer](std::string& piece) { return answer->next(piece); }};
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
    if (m_page) m_page->result = rc::kException;
    writeJson(m_answer, rc::kException);
}

}  // namespace Oxelkiv
