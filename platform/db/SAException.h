#pragma once

#include <stdexcept>

namespace Oxelkiv {

/// Any failure of the database layer. The text is one line and never shows a secret.
class SAException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Oxelkiv
