#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace Oxelkiv {

/// Sees every database call of the process before it is made: the text of a statement or batch,
/// "begin", "commit", or `kTakeConnectionCall`. Throwing `SAException` fails the call the way the
/// database would. It runs on the calling thread, one call at a time.
using DatabaseHook = std::function<void(std::string_view call)>;

inline constexpr std::string_view kTakeConnectionCall = "take a connection";

/// Replaces the hook; an empty function removes it. This is where tests inject faults.
void setDatabaseHook(DatabaseHook hook);
void runDatabaseHook(std::string_view call);

/// How often this thread has waited for the answer of a database server: what tests count to hold the round trips that
/// a change takes. The PostgreSQL driver counts each wait with `countRoundTrip`; SQLite, in the process, waits for
/// none.
uint64_t roundTripsOfThisThread();
void countRoundTrip();

}  // namespace Oxelkiv
