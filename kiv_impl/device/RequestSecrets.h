#pragma once

#include <vector>

#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/trace/Trace.h"

// How the interface facades of device access and discovery turn the secrets that a request brings into the internal
// form. One secret that cannot be decrypted refuses the whole request.

namespace Oxelkiv {

/// Traces that a secret of the request could not be decrypted, and hands the code on.
inline int decryptionFailed(const char* operation, int code) {
    KIV_ERROR("%s>>decrypt data failed!", operation);
    return code;
}

/// Decrypts the items in order with `decrypt(item)`. The first that fails ends the batch: `refuse(item, code)` learns
/// of it, and its code is returned; the items after it keep their transport form.
template <class Item, class Decrypt, class Refuse>
int decryptEach(const char* operation, std::vector<Item>& items, Decrypt decrypt, Refuse refuse) {
    for (Item& item : items) {
        if (const int code = decrypt(item); code != rc::kOk) {
            refuse(item, code);
            return decryptionFailed(operation, code);
        }
    }
    return rc::kOk;
}

/// The parameters of a profile, with secrets encrypted for the service's public key.
inline int decryptProfile(DefaultSnmpPara_C& profile) {
    return KIVUtils::DecryptSNMPInfo(profile.snmpPara);
}

/// Where the internal form is expected, another one (a plain text, say) is a secret that cannot be decrypted.
inline int checkInternalForm(bool isInternal) {
    return isInternal ? rc::kOk : rc::kFailed;
}

}  // namespace Oxelkiv
