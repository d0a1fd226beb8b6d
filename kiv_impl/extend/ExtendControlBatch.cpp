// A batch of modifications goes to each extension whole, and is undone in ascending load order.

#include "kiv_impl/extend/ExtendWalk.h"

namespace Oxelkiv {
namespace {

constexpr ExtendOperation kModifyNEs{
    .name = "modifyNEAttrSeq",
    .isTimed = true,
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::modifyExtendNEAttrSeq>> modifyNEAttrSeq function not exist! loadOrder is : %d",
    .emptyBatch = "ExtendControl::modifyExtendNEAttrSeq>>no attrs to modify,may be all fail before extend:%ld",
    .returned = "ExtendControl::modifyExtendNEAttrSeq>>extend order:%ld, retcode:%ld, extend dll: %s, failed:%d",
    .threw = "ExtendControl::modifyExtendNEAttrSeq>>invokeExtendModifyNEAttrSeq catch exception, extend dll: %s",
    .rollbackThrew =
        "ExtendControl::modifyExtendNEAttrSeq>>invokeExtendModifyNEAttrSeq catch exception, extend dll: %s",
};

constexpr ExtendOperation kModifySubnets{
    .name = "modifySubnetSeq",
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::modifyExtendSNAttrSeq>> modifySubnetSeq function not exist! loadOrder is : %d",
    .emptyBatch = "ExtendControl::modifyExtendSNAttrSeq>>no attrs to modify,may be all fail before extend:%ld",
    .returned = "ExtendControl::modifyExtendSNAttrSeq>>extend order:%ld, retcode:%ld, extend dll: %s, failed:%d",
    .threw = "ExtendControl::modifyExtendSNAttrSeq>>invokeExtendModifySNAttrSeq catch exception, extend dll: %s",
    .rollbackThrew =
        "ExtendControl::modifyExtendSNAttrSeq>>invokeExtendModifySNAttrSeq catch exception, extend dll: %s",
};

constexpr ExtendOperation kModifyLinks{
    .name = "modifyLinkAttrSeq",
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::modifyExtendLinkAttrSeq>> modifyLinkAttrSeq function not exist! loadOrder is : %d",
    .emptyBatch = "ExtendControl::modifyExtendLinkAttrSeq>>no attrs to modify,may be all fail before extend:%ld",
    .returned = "ExtendControl::modifyExtendLinkAttrSeq>>extend order:%ld, retcode:%ld, extend dll: %s, failed:%d",
    .threw = "ExtendControl::modifyExtendLinkAttrSeq>>invokeExtendModifyLinkAttrSeq catch exception, extend dll: %s",
    .rollbackThrew =
        "ExtendControl::modifyExtendLinkAttrSeq>>invokeExtendModifyLinkAttrSeq catch exception, extend dll: %s",
};

/// The `undo` of ExtendWalk::offerBatch(): rolls back to the former values of the refused objects and notes them.
template <class Extend, class Undo>
auto restoring(const ExtendWalk<Extend>& walk, Undo undo, const ModifyInfoSeq& former, ModifyInfoSeq& toRestore) {
    return [&, undo](const RefusedDNs& dns, Undoers undoers) {
        const ModifyInfoSeq refused = dns.within(former);
        if (refused.length() > 0) walk.rollBack(undoers, UndoOrder::kAscending, refused.length(), undo, refused);
        for (const ModifyAttrEvt& object : elementsOf(refused)) append(toRestore, object);
    };
}

template <class Extend, class Modify, class Undo>
int modifyBatch(ExtendWalk<Extend> walk, Modify modify, Undo undo, const ModifyInfoSeq& former, ModifyInfoSeq& batch,
                ModifyInfoSeq& toRestore, ResultDescSeq& failures) {
    const auto ask = [&](const auto& turn, ResultDescSeq& named) {
        return walk.call(turn, {}, modify, batch, named).result;
    };
    return walk.offerBatch(batch, failures, ask, restoring(walk, undo, former, toRestore));
}

}  // namespace

// Unlike modifyBatch(), each library sees only what FilterSMExtendNEAttr() lets it see of the batch.
int ExtendControl::modifyExtendNEAttrSeq(const ModifyInfoSeq& changes, const ModifyInfoSeq& former,
                                         ModifyInfoSeq& remaining, ModifyInfoSeq& toRestore, ResultDescSeq& failures) {
    auto walk = walkOf<BaseNEExtend>(kModifyNEs);
    remaining = changes;
    const auto ask = [&](const auto& turn, ResultDescSeq& named) {
        ModifyInfoSeq visible;
        FilterSMExtendNEAttr(former, remaining, turn.item->dllName, visible);
        if (visible.length() == 0) return rc::kOk;
        return walk.call(turn, {}, &BaseNEExtend::modifyNEAttrSeq, visible, named).result;
    };
    return walk.offerBatch(remaining, failures, ask,
                           restoring(walk, &BaseNEExtend::rollbackModifyNEAttrSeq, former, toRestore));
}

int ExtendControl::modifyExtendSNAttrSeq(const ModifyInfoSeq& changes, const ModifyInfoSeq& former,
                                         ModifyInfoSeq& remaining, ModifyInfoSeq& toRestore, ResultDescSeq& failures) {
    remaining = changes;
    return modifyBatch(walkOf<BaseSNExtend>(kModifySubnets), &BaseSNExtend::modifySubnetSeq,
                       &BaseSNExtend::rollbackModifySubnetSeq, former, remaining, toRestore, failures);
}

int ExtendControl::modifyExtendLinkAttrSeq(const ModifyInfoSeq& changes, const ModifyInfoSeq& former,
                                           ModifyInfoSeq& remaining, ModifyInfoSeq& toRestore,
                                           ResultDescSeq& failures) {
    remaining = changes;
    return modifyBatch(walkOf<BaseLinkExtend>(kModifyLinks), &BaseLinkExtend::modifyLinkAttrSeq,
                       &BaseLinkExtend::rollbackModifyLinkAttrSeq, former, remaining, toRestore, failures);
}

}  // namespace Oxelkiv
