#pragma once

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

}  // namespace Oxelkiv
