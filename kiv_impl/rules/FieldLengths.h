#pragma once

// Whether the texts of an item fit the columns that are to hold them. The caller traces and reports a refusal.

#include <string_view>
#include <vector>

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// A new object. An NE's location data and SNMP parameters count, the secrets in their stored form.
bool fitsColumns(const NE_C& ne);
bool fitsColumns(const Subnet_C& subnet);
bool fitsColumns(const Link_C& link);
bool fitsColumns(const NEGroup_C& group);

bool fitsColumns(const MaintainInfo_C& maintainer);
bool fitsColumns(const DevMaintainInfo_C& record);

bool fitsColumns(const NERelation_C& relation);
bool fitsColumns(const std::vector<FuncUnit_C>& features);

/// The changed attributes of an object of `table`, such as "tbl_ne".
bool fitsColumns(const std::vector<ModifyAttr_C>& attrs, std::string_view table);

/// A definition for the type table `table`, such as "tbl_netype".
bool fitsColumns(const TypeInfo_C& type, std::string_view table);

}  // namespace Oxelkiv
