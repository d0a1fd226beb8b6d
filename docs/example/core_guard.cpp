#include <string_view>

#include "kiv_impl/extend/BaseNEExtend.h"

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

    bool canBeDeletedNE(const DNLabelPair& ne) override { return !isCore(ne.label.in()); }
};

}  // namespace

BaseNEExtend* create_extendNE() {
    static CoreGuard guard;
    return &guard;
}
