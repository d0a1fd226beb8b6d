#pragma once

#include <string_view>

#include "kiv_impl/service/Request.h"

namespace Oxelkiv {

/// `serveRequest` for an operation that traces its result, after `label`.
template <class Body>
int serveTraced(std::string_view operation, Body&& body, std::string_view label = " retcode:") {
    return serveRequest(operation, [&] {
        const int code = body();
        KIV_INFO("%s>>%s%ld", operation, label, code);
        return code;
    });
}

}  // namespace Oxelkiv
