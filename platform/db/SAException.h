#pragma once

#include <stdexcept>

namespace Oxelkiv {

/// Any failure of the database layer. The text is one line and never shows a secret.
class SAException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A commit whose answer was lost and whose outcome the server could not be asked for in time: the changes may be
/// stored or not. Only a database that can lose its connection throws it.
class SACommitInDoubt : public SAException {
public:
    using SAException::SAException;
};

}  // namespace Oxelkiv
