#include <string_view>

#include "kiv_impl/extend/BaseNEExtend.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"

namespace {

using namespace Oxelkiv;

bool isCore(std::string_view label) {
    return label.starts_with("core-");
}

/// A core router needs an address, and cannot be deleted.
class CoreGuard : public BaseNEExtend {
    int32_t createNE(const NE& ne, int32_t /*timeTag*/) override {
        return isCore(ne.label.in()) && std::string_view(ne.ipaddr).empty() ? 1 : 0;
    }

    /// A deletion names an NE by its DN, and the label beside it is the client's, empty as often as not, so the guard
    /// asks KIV for the label that the NE has. When KIV cannot say, the NE stays.
    bool canBeDeletedNE(const DNLabelPair& ne) override {
        DNSeq dns;
        dns.length(1);
        dns[0] = ne.dn;
        NESeq found;
        int64_t handle = 0;
        if (NEMgrIntfImpl().QueryNE(dns, AttrTagSeq(), "", 1, found, handle) != 0) return false;
        return found.length() == 0 || !isCore(found[0].label.in());
    }
};

}  // namespace

BaseNEExtend* create_extendNE() {
    static CoreGuard guard;
    return &guard;
}
