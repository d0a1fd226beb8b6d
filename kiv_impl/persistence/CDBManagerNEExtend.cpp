// The one operation of the NE manager that reaches up to the NE cache.

#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

int CDBManagerNE::extendNEInfo(std::vector<NE_C>& nes, SAPooledConnection& /*conn*/) const {
    std::map<int32_t, NECacheMgr::TypeFeatures> featuresByType;
    for (NE_C& ne : nes) {
        const auto [type, isNew] = featuresByType.try_emplace(ne.type);
        NECacheMgr::TypeFeatures& features = type->second;
        if (isNew) NECacheMgr::instance()->getNETypeFeatureValue(ne.type, features);

        if (ne.secu_class.empty()) ne.secu_class = features["security-object-class"];
        if (ne.paras.empty()) ne.paras = features["map-icon"];
        const bool overridden = !ne.extendAttrs.empty() && ne.extendAttrs.front().name == "secu_reg";
        ne.secu_reg = toInt32(overridden ? ne.extendAttrs.front().value : features["regist-to-security"]) != 0;
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
