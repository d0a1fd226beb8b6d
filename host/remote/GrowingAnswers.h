#pragma once

#include <string>

#include "host/remote/Operation.h"

namespace Oxelkiv {

/// The answer of a query whose answer grows with the inventory or with what its request names, in pieces of at most
/// `kRowsPerPiece` rows, each built on its own under the data lock. When nothing changes
/// between the pieces, they make what one call gives, byte for byte; an answer that fits in a piece comes whole, and so
/// does one whose first piece fails to be read, as one call gives it. A later piece that fails throws. `given` is of
/// `body`, and its arguments have been checked.
Answer growingAnswer(const Operation& operation, const JsonObject& given, const std::string& body);

}  // namespace Oxelkiv
