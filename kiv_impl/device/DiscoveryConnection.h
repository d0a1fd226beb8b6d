#pragma once

#include <string_view>

#include "kiv_impl/persistence/Database.h"

namespace Oxelkiv {

/// `withConnection` for discovery, whose operations answer a missing connection with a code of their own.
template <typename Work>
int withDiscoveryConnection(std::string_view operation, int codeWithoutConnection, Work&& work) {
    bool connected = false;
    const int code = withConnection(operation, [&](SAPooledConnection& conn) {
        connected = true;
        return work(conn);
    });
    return connected ? code : codeWithoutConnection;
}

}  // namespace Oxelkiv
