#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "kiv_impl/core/Records.h"

/// The checks that changes of a device's SNMP parameters and changes of profiles share.

namespace Oxelkiv {

/// Checks the attributes in order and returns the first refusal, or 0: `rc::kEmptyValue` for none at all, the code of
/// `ownCheck`, `rc::kUnknownAttribute`, `rc::kNotModifiable` for the owner of a profile, `rc::kNotANumber`, also for an
/// integer that the parameter's column cannot hold. `kind` is `objtype::kDevSnmp` or `objtype::kDefaultSnmp`.
int checkModifyAttr(const std::vector<ModifyAttr_C>& attrs, int kind,
                    const std::function<int(const ModifyAttr_C&)>& ownCheck = {});

/// Whether every value, in the form in which it would be stored, fits its column of `table`. A refusal is traced
/// under the name of the `check`.
bool fitSnmpColumns(const char* check, std::string_view table, const std::vector<ModifyAttr_C>& attrs, bool isV3);

}  // namespace Oxelkiv
