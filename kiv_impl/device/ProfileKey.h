#pragma once

#include "kiv_impl/core/Records.h"

namespace Oxelkiv {

/// The profile that an item of a batch is about.
inline DefaultSnmpParaKey_C keyOf(const DefaultSnmpPara_C& profile) {
    return {profile.szProfileName, profile.snmpPara.iVersion};
}

/// For a key, and for a change.
template <class Item>
DefaultSnmpParaKey_C keyOf(const Item& item) {
    return {item.szProfileName, item.iVersion};
}

template <class Item>
ResultDefaultSnmp_C refusalOf(const Item& item, int code) {
    const auto [name, version] = keyOf(item);
    return {name, version, code};
}

}  // namespace Oxelkiv
