#pragma once

namespace Oxelkiv {

/// Makes the installation's folders, or checks and tightens those that exist as `makePrivateFolder` does, and copies
/// into its etc/ each default file that it lacks. A file appears whole or not at all, and none is replaced. Throws
/// `std::exception` with one line.
void installDefaults();

}  // namespace Oxelkiv
