/*
 * Gathers the NE types that the two sibling plug-ins display into one list and one result code.
 * GetNeTypes takes both instances from their holders, asks Tamsk and then Brell, and succeeds if
 * neither failed. A plug-in that is not loaded counts as no failure as long as the other one is
 * there. Tamsk has to come first: its failure may empty the list, which would take Brell's types
 * along.
 */
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/ResultCodes.h"
#include "platform/api/KIVAPI.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

namespace {

bool answered(const char* query, int result) {
    if (result == TM_LB_NOTIMPL) {
        KIV_ERROR("KIVUtil::GetNeTypes>>%s's return is TM_LB_NOTIMPL.", query);
    } else if (result != 0) {
        KIV_ERROR("KIVUtil::GetNeTypes>>%s failed, errorCode: %ld", query, result);
    }
    return result == 0;
}

// The two sibling products answer in different terms: Tamsk names NE types, and its failure empties the list;
// Brell names device types, which the NE type map translates.

bool addTamskTypes(ProductTopoManager* plugin, std::vector<int32_t>& types) {
    if (plugin == nullptr) {
        KIV_ERROR("KIVUtil::GetNeTypes>>GetDisplayNETypes m_ProductTamskTopoManager is NULL.");
        // True, because GetNeTypes has already refused the case in which both are missing.
        return true;
    }
    const int result = plugin->GetDisplayNETypes(types);
    if (!answered("GetDisplayNETypes", result)) {
        // A plug-in without this query leaves the list as it is; after any other failure a
        // half-filled answer must not remain.
        if (result != TM_LB_NOTIMPL) {
            types.clear();
        }
        return false;
    }
    KIV_ERROR("KIVUtil::GetNeTypes>>GetDisplayNETypes OK, idVec size:(%ld), types:(%s)", types.size(),
              join(types, ","));
    return true;
}

bool addBrellTypes(ProductTopoManager* plugin, std::vector<int32_t>& types) {
    if (plugin == nullptr) {
        KIV_ERROR("KIVUtil::GetNeTypes>>GetDisplayDevTypes m_ProductBrellTopoManager is NULL.");
        return true;
    }
    std::vector<DevTypePair> devTypes;
    if (!answered("GetDisplayDevTypes", plugin->GetDisplayDevTypes(devTypes))) {
        return false;
    }
    KIVAPI* api = KIVAPI::Instance();
    if (!api->IsInitSuccess()) {
        KIV_ERROR("KIVUtil::GetNeTypes>> KIVAPI::initMapNetype() failed! ");
        return false;
    }
    const size_t sizeBefore = types.size();
    for (const DevTypePair& pair : devTypes) {
        // A pair that the map cannot translate is skipped and fails nothing: of five pairs with
        // two unknown, three types are added.
        if (int32_t type = 0; api->CombineDevType(pair.devType, pair.devVersion, type) == 0) {
            types.push_back(type);
        }
    }
    KIV_ERROR("KIVUtil::GetNeTypes>>GetDisplayDevTypes OK, vecDevType size:(%ld), DevType size:(%d), types:(%s)",
              devTypes.size(), types.size() - sizeBefore, join(types, ","));
    return true;
}

}  // namespace

int KIVUtils::GetNeTypes(std::vector<int32_t>& types) {
    ProductTopoManager* tamsk = m_ProductTamskTopoManager.getInstance();
    ProductTopoManager* brell = m_ProductBrellTopoManager.getInstance();
    if (tamsk == nullptr && brell == nullptr) {
        KIV_ERROR("KIVUtil::GetNeTypes>> Both Brell and Tamsk Product libs have not been opened.");
        return rc::kExtensionRefused;
    }
    const bool tamskAnswered = addTamskTypes(tamsk, types);
    // Asked even if Tamsk failed, so the two calls must not be joined by &&, which would skip this
    // one.
    const bool brellAnswered = addBrellTypes(brell, types);
    return tamskAnswered && brellAnswered ? rc::kOk : rc::kFailed;
}

}  // namespace Oxelkiv
