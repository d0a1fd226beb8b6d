#include "host/remote/Operation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>

#include "host/remote/GrowingAnswers.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/service/AccessChecks.h"
#include "kiv_impl/service/IteratorTable.h"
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

/// The copies of its arguments that the service of an operation holds at once: its own records, and those of the
/// interface, the request's or those that it hands on to the extensions and the events.
struct Copies {
    std::string_view interface;
    std::string_view operation;
    size_t mirrored = 1;
    size_t built = 1;
};

/// Most operations hold one of each, each form let go as the next one stands. A change of objects' attributes or
/// states holds the request's, what it was given, what it changes and the old values, and hands on the first and the
/// last; so do the relations that are added and the objects that a batch deletes, which it looks up, journals and
/// announces one by one.
constexpr Copies kMostCopies[] = {
    {"NEMgr", "ModifyNEAttr", 3, 3},        {"SNMgr", "ModifySubnet", 3, 3},       {"LinkMgr", "ModifyLink", 3, 3},
    {"NEMgr", "ModifyNEAttrSeq", 3, 3},     {"SNMgr", "ModifySubnetSeq", 3, 3},    {"LinkMgr", "ModifyLinkSeq", 3, 3},
    {"NEMgr", "ModifyPrimaryStatus", 3, 3}, {"NEMgr", "ModifySecondStatus", 3, 3}, {"NEMgr", "AddNERelation", 3, 3},
    {"NEMgr", "DeleteNESeq", 3, 3},         {"SNMgr", "DeleteSubnetSeq", 3, 3},    {"LinkMgr", "DeleteLinkSeq", 3, 3},
    {"NEGroupMgr", "DeleteNEGroup", 3, 3},
};

Copies copiesOf(const Operation& operation) {
    const auto found = std::ranges::find_if(kMostCopies, [&](const Copies& each) {
        return each.interface == operation.interface && each.operation == operation.name;
    });
    return found == std::end(kMostCopies) ? Copies{} : *found;
}

/// What a request holds at most at once. While it is read: the body, with the ends of its long arrays and objects (16
/// bytes for 64 or more), and the interface's records. While it is served: the service's copies, and half their
/// records again for what the caches and the database take of them. While it is answered: the interface's records
/// and their JSON.
size_t costOf(size_t bodyBytes, const JsonWeight& weight, const Copies& copies) {
    const size_t reading = bodyBytes + bodyBytes / 4 + weight.built;
    const size_t serving = copies.built * weight.built + copies.mirrored * weight.mirrored + weight.mirrored / 2;
    const size_t answering = weight.built + weight.written;
    return std::max({reading, serving, answering});
}

/// The root of a body, which must be an object.
JsonValue rootObject(const JsonDocument& document) {
    const JsonValue root = document.root();
    if (!root.isObject()) throw BadRequest("body: expected an object");
    return root;
}

/// The sequence of a batch over its limit, of which only the first `kept` elements are built.
struct Shortening {
    std::string_view argument;
    size_t kept = 0;
};

/// What checking the arguments of a body found.
struct Checked {
    Shortening shortening;
    /// The room that the answer will take, which it is given at once: grown as it is written, it would hold its old
    /// room and the new one at once.
    size_t answerRoom = 0;
};

/// Checks the arguments of a body against those of its operation and weighs what its records would cost, before any
/// is built. Throws `BadRequest` or `TooCostly`.
Checked checkArguments(const Operation& operation, const JsonObject& given, size_t bodyBytes) {
    for (size_t at = 0; at < given.size(); ++at) {
        const std::string_view name = given.member(at).key;
        const auto argument = std::ranges::find(operation.arguments, name, &Operation::Argument::name);
        if (argument == operation.arguments.end() || argument->mode == "out")
            throw BadRequest(std::string(name) + ": unknown argument");
    }
    const auto limit = std::ranges::find_if(kBatchLimits, [&](const BatchLimit& each) {
        return each.interface == operation.interface && each.operation == operation.name;
    });
    const Shortening shortening = limit != std::end(kBatchLimits) && limit->applies(given)
                                      ? Shortening{limit->argument, limit->limit + 1}
                                      : Shortening{};
    JsonWeight weight;
    Call weighing(given, shortening.argument, shortening.kept, weight);
    operation.dispatch(weighing);
    if (costOf(bodyBytes, weight, copiesOf(operation)) > mostCostOf(bodyBytes))
        throw TooCostly(formatText("body: its records would cost more than %d times its size", kMostCostPerBodyByte));
    // What the service completes may make it a little longer than the records were.
    return {shortening, weight.written + weight.written / 4};
}

/// The argument that gives the size of a query's first page, and of each later page; as an output, it gives it back.
constexpr char kPageSize[] = "count";
/// The argument that asks a query for the number of its rows, in place of them.
constexpr char kCountOnly[] = "countOnly";
/// The type of the handle of a query with pages.
constexpr std::string_view kHandleType = "long long";
/// The argument that names a query's rows. Each page of such a query is in the order of its own rows, so it is answered
/// in one call; what it can find is bounded by its body.
constexpr char kNamedRows[] = "dns";
/// A query with a larger body is answered in one call: it names its rows, or what it asks for is bounded by its body.
constexpr size_t kLargestBodyInPieces = 64 << 10;

/// How a query with pages is asked for its rows a page at a time: its own first page, then those of `next`, which
/// takes the page's size and the handle and gives the rows by the same names. Its outputs, in the order of its answer,
/// are the rows, the handle and perhaps the page's size.
struct Paging {
    const Operation* next;
    std::string_view rows;
    std::string_view handle;
    std::vector<std::string_view> outputs;

    /// The handle comes before the rows, as in a `…Next`: the answer must tell it before it has taken them.
    bool handleFirst() const { return std::ranges::find(outputs, handle) < std::ranges::find(outputs, rows); }
};

bool takes(const Operation& operation, std::string_view name, std::string_view mode) {
    return std::ranges::any_of(operation.arguments,
                               [&](const Operation::Argument& each) { return each.name == name && each.mode == mode; });
}

/// A query has pages when it takes the size of its first page, gives its rows and its handle and nothing else but that
/// size, and is a `…Next` or has one of the same interface that goes on from the handle.
std::optional<Paging> pagingOf(const Operation& operation) {
    Paging paging{};
    for (const Operation::Argument& argument : operation.arguments) {
        if (argument.mode == "in") continue;
        std::string_view& named = argument.type == kHandleType ? paging.handle : paging.rows;
        if (argument.name == kPageSize) {
            if (argument.mode != "inout") return std::nullopt;
        } else if (!named.empty()) {
            return std::nullopt;
        } else {
            named = argument.name;
        }
        paging.outputs.push_back(argument.name);
    }
    const bool sized = takes(operation, kPageSize, "in") || takes(operation, kPageSize, "inout");
    if (paging.rows.empty() || paging.handle.empty() || !sized) return std::nullopt;
    paging.next = operation.name.ends_with("Next")
                      ? &operation
                      : findOperation(formatText("/%s/%sNext", operation.interface, operation.name));
    const bool goesOn = paging.next && takes(*paging.next, kPageSize, "in") &&
                        takes(*paging.next, paging.handle, "inout") && takes(*paging.next, paging.rows, "out");
    return goesOn ? std::optional(paging) : std::nullopt;
}

/// The answer of a query with pages that asks for more rows than a piece holds, in pieces of a page each. It keeps a
/// copy of the body that its calls read. Its pages are each read under the data lock on their own, as a client's pages
/// are, so that changes go on between them; the answer is what one call would give when none came in between. Where
/// the handle comes before the rows, the query is first asked whether it outlasts them. It holds the query whose pages
/// it reads, so that another call on that handle meanwhile is answered 10001 whole.
class PagedAnswer {
public:
    PagedAnswer(const Operation& first, const Paging& paging, std::string body)
        : m_first(first),
          m_paging(paging),
          m_body(std::move(body)),
          m_document(m_body, kDeepestArguments + kSpareLevels),
          m_given(rootObject(m_document), nullptr),
          m_asked(readIfFits<uint32_t>(m_given, kPageSize).value_or(0)),
          m_left(m_asked),
          m_handle(readIfFits<int64_t>(m_given, paging.handle.data()).value_or(kNoIterator)) {}

    /// False when the query asks for no more rows than a piece holds, gives no valid count, names its rows or asks only
    /// for their number.
    bool inPieces() const {
        const std::optional<JsonValue> named = m_given.find(kNamedRows);
        const bool namesRows = named && named->isArray() && JsonElements(*named).remaining() > 0;
        return m_left > Operation::kRowsPerPiece && !namesRows && !readIfFits<bool>(m_given, kCountOnly).value_or(true);
    }

    /// The result of the first page, the outputs before the rows and the first rows, and the end of the answer when
    /// that page was the last; the whole answer of one call when the handle that comes first names no query. Throws as
    /// `Operation::invoke` does.
    std::string first() {
        checkArguments(m_first, m_given, m_body.size());
        std::optional<int64_t> told;  ///< The handle that comes before the rows.
        if (m_paging.handleFirst()) {
            const std::optional<bool> outlasts = m_hold.take(m_handle, m_left);
            if (!outlasts) {
                m_finished = true;
                return m_first.invoke(m_body);
            }
            told = *outlasts ? m_handle : kNoIterator;
        }
        const Page page = take(m_first);
        if (page.result != rc::kOk) {
            m_left = 0;
            told = page.handleTaken;
        }
        std::string piece = formatText(R"({"result":%d)", page.result);
        const auto rows = std::ranges::find(m_paging.outputs, m_paging.rows);
        for (const std::string_view output : std::ranges::subrange(m_paging.outputs.begin(), rows)) {
            appendOutput(piece, output, told.value_or(kNoIterator));
        }
        piece += formatText(R"(,"%s":[)", m_paging.rows);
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
        // A query that the first page opened is held from the next page on.
        if (!m_hold.holds() && m_handle != kNoIterator) m_hold.take(m_handle, 0);
        Call call(m_given, page);
        m_hold.use([&] { operation.dispatch(call); });
        return page;
    }

    void append(std::string& piece, const Page& page) {
        if (!page.elements.empty()) {
            if (std::exchange(m_anyRows, true)) piece += ',';
            piece += page.elements;
        }
        m_handle = page.handleTaken;
        if (m_left > 0 && m_handle != kNoIterator) return;
        m_finished = true;
        piece += ']';
        const auto rows = std::ranges::find(m_paging.outputs, m_paging.rows);
        for (const std::string_view output : std::ranges::subrange(rows + 1, m_paging.outputs.end())) {
            appendOutput(piece, output, m_handle);
        }
        piece += "}\n";
    }

    /// An output besides the rows: the handle, or the page's size, which comes back as it was asked.
    void appendOutput(std::string& piece, std::string_view output, int64_t handle) const {
        piece += formatText(R"(,"%s":%d)", output, output == m_paging.handle ? handle : int64_t(m_asked));
    }

    const Operation& m_first;
    const Paging m_paging;
    const std::string m_body;
    const JsonDocument m_document;
    const JsonObject m_given;
    const uint32_t m_asked;
    uint32_t m_left;  ///< The rows yet to be asked for.
    int64_t m_handle;
    PageHold m_hold;  ///< Of the query whose pages it reads.
    bool m_anyRows = false;
    bool m_finished = false;
};

}  // namespace

std::string Operation::invoke(std::string body) const {
    // Read as no arguments, a body lost on its way would run the operation with every argument empty.
    if (body.empty()) throw BadRequest("body: empty, expected an object");
    std::optional<JsonDocument> document(std::in_place, body, kDeepestArguments + kSpareLevels);
    const JsonObject given(rootObject(*document), nullptr);
    const auto [shortening, answerRoom] = checkArguments(*this, given, body.size());
    Call call(given, shortening.argument, shortening.kept, [&] {
        document.reset();
        std::string().swap(body);
    });
    call.reserveAnswer(answerRoom);
    dispatch(call);
    return call.finish();
}

Answer Operation::invokeInPieces(std::string body) const {
    static const auto pagings = [] {
        std::map<const Operation*, Paging> found;
        for (const Operation& each : allOperations()) {
            if (const std::optional<Paging> paging = pagingOf(each)) found.emplace(&each, *paging);
        }
        return found;
    }();
    if (body.empty()) return {invoke(std::move(body))};
    if (grows) {
        const JsonDocument document(body, kDeepestArguments + kSpareLevels);
        const JsonObject given(rootObject(document), nullptr);
        checkArguments(*this, given, body.size());
        return growingAnswer(*this, given, body);
    }
    const auto paging = pagings.find(this);
    if (paging == pagings.end() || body.size() > kLargestBodyInPieces) return {invoke(std::move(body))};
    auto answer = std::make_shared<PagedAnswer>(*this, paging->second, body);
    if (!answer->inPieces()) return {invoke(std::move(body))};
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
