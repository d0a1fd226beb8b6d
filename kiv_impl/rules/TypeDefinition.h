#pragma once

#include <functional>
#include <string_view>

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// The `checkTypeInfo` of every rule object: `master` is its class name, `table` its type table and `typeIsExist` asks
/// its cache. True, with `result` untouched, when the type may be stored. A root type is its own parent.
bool checkTypeDefinition(const char* master, std::string_view table, const std::function<bool(int32_t)>& typeIsExist,
                         const TypeInfo_C& type, TypeResultDesc_C& result);

/// Stores a checked type in one transaction. On failure `result` holds the type's ID and the returned code.
int storeTypeDefinition(const char* operation, std::string_view table, const TypeInfo_C& type,
                        TypeResultDesc_C& result);

}  // namespace Oxelkiv
