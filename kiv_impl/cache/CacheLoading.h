#pragma once

// The load of the five caches from the database as a whole, at start and after a change whose outcome was unknown.

namespace Oxelkiv {

/// Makes the caches that do not exist yet, in the order in which they read each other. Gives the name of the first
/// that could not be read, as the start traces it, or null.
const char* loadCaches();

/// When a commit's outcome was unknown (`cachesInDoubt`), replaces the caches by what the database holds now and
/// clears the doubt. On failure the caches stay as they were, still in doubt, and the result is `rc::kDatabase`. The
/// caller holds `g_dataMutex` for writing.
int reloadCachesInDoubt();

}  // namespace Oxelkiv
