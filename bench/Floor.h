#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/Bare.h"
#include "platform/db/Schema.h"

namespace Oxelkiv::bench {

/// The rows of the service's database that name one of a few DNs, by table: each row as its columns' texts.
using Snapshot = std::map<std::string, std::vector<std::vector<std::string>>>;

/// Reads the rows of the tables that the floors write which name one of `dns`.
Snapshot snapshotOf(BareConnection& service, const std::vector<std::string>& dns);

/// The least that the service's changes can cost: bare prepared statements (`BareConnection`) that write the rows
/// which the service wrote for a model object, on a database of the floor's own with the service's tables, in a
/// transaction per batch as the service's, with the same durability.
///
/// A kind of change is learnt from two snapshots of the service's model objects, before and after the service made
/// the change: a row that appeared is inserted, one that went is deleted by its index, one whose DN stayed and whose
/// columns changed is updated. In the statements the model's names become those of the floor's object n, and the
/// object IDs and timers count with n; a statement that names no object runs once per batch, as a group's journal
/// row does. Used by one thread; a failure throws.
///
/// With a `lean` database the floor keeps a second copy, whose NE, subnet and link tables lack the indexes that only
/// filters use, and which `apply` writes when asked: the difference between the two is what those indexes cost.
class Floor {
public:
    /// What each of the model's names becomes for floor object n.
    using Names = std::vector<std::pair<std::string, std::function<std::string(int64_t)>>>;
    enum class Copy { kFull, kLean };

    /// `target` and `lean` must be empty; their tables are made here.
    explicit Floor(const DatabaseServer& target, const std::optional<DatabaseServer>& lean = std::nullopt);

    void learn(const std::string& kind, const Snapshot& before, const Snapshot& after, const Names& names);
    /// A kind that reads: `sql` once per object, with the values that `values` gives.
    void learnQuery(const std::string& kind, const std::string& sql,
                    const std::function<std::vector<std::string>(int64_t)>& values);

    /// Does `kind` for the floor objects `numbers`, `batch` to a transaction (or a pipeline of reads), and gives the
    /// seconds per object, counting only the time in the database.
    double apply(const std::string& kind, std::span<const int64_t> numbers, size_t batch, Copy copy = Copy::kFull);

    /// The numbers of `count` floor objects that no earlier call gave.
    std::vector<int64_t> take(size_t count);

    /// What each kind writes per object, one "kind: statements" line each.
    std::string describe() const;

private:
    /// A value of a statement: a constant, a name of object n, or a number that counts with n.
    struct Value {
        std::string constant;
        std::function<std::string(int64_t)> name;
        bool counts = false;
        bool number = false;  ///< of an integer column
    };
    struct Statement {
        size_t prepared;
        std::vector<Value> values;
        bool perObject;
        std::string summary;
    };
    struct Kind {
        std::vector<Statement> statements;
        bool reads = false;
    };

    void add(Kind& kind, const std::string& summary, const std::string& sql, std::vector<Value> values);
    static Value valueOf(const ColumnSchema& column, const std::string& text, const Names& names);

    BareConnection m_conn;
    std::optional<BareConnection> m_lean;
    std::map<std::string, Kind> m_kinds;
    int64_t m_next = 0;
};

}  // namespace Oxelkiv::bench
