// Modifications of single objects are undone in ascending load order.

#include "kiv_impl/extend/ExtendWalk.h"

namespace Oxelkiv {
namespace {

constexpr ExtendOperation kModifyNE{
    .name = "modifyNEAttr",
    .task = ExtendTaskCode::kModify,
    .isTimed = true,
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::modifyExtendNEAttr>> modifyNEAttr function not exist! loadOrder is : %d",
    .returned =
        "ExtendControl::modifyExtendNEAttr>>invokeExtendModifyNEAttr, label:%s,dn:%s, extend order:%ld, retcode:%ld, "
        "extend dll: %s",
    .threw = "ExtendControl::modifyExtendNEAttr>>invokeExtendModifyNEAttr catch exception, extend dll: %s",
    .threadFailed = "ExtendControl::invokeExtendModifyNEAttr>>Spawn new thread fail!",
    .rollbackThrew = "ExtendControl::modifyExtendNEAttr>>rollbackModifyNEAttr catch exception, extend dll: %s",
};

constexpr ExtendOperation kModifySubnet{
    .name = "modifySubnet",
    .task = ExtendTaskCode::kModify,
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::modifyExtendSubnet>> modifySubnet function not exist! loadOrder is : %ld",
    .returned =
        "ExtendControl::modifyExtendSubnet>>invokeExtendModifySubnet, label:%s,dn:%s, extend order:%ld, retcode:%ld, "
        "extend dll: %s",
    .threw = "ExtendControl::modifyExtendSubnet>>invokeExtendModifySubnet catch exception, extend dll: %s",
    .threadFailed = "ExtendControl::invokeExtendModifySubnet>>Spawn new thread fail!",
    .rollbackThrew = "ExtendControl::modifyExtendSubnet>>rollbackModifySubnet catch exception, extend dll: %s",
};

constexpr ExtendOperation kModifyLink{
    .name = "modifyLinkAttr",
    .task = ExtendTaskCode::kModify,
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::modifyExtendLinkAttr>>modifyLinkAttr function not exist!loadOrder is :%d",
    .returned =
        "ExtendControl::modifyExtendLinkAttr>>invokeExtendModifyLinkAttr, label:%s, dn:%s,extend order:%ld, "
        "retcode:%ld, extend dll:%s",
    .threw = "ExtendControl::modifyExtendLinkAttr>>invokeExtendModifyLinkAttr catch exception, extend dll: %s",
    .threadFailed = "ExtendControl::invokeExtendModifyLinkAttr>>Spawn new thread fail!",
    .rollbackThrew = "ExtendControl::modifyExtendLinkAttr>>rollbackModifyLinkAttr catch exception, extend dll: %s",
};

constexpr ExtendOperation kModifyGroup{
    .name = "modifyNEGroup",
    .task = ExtendTaskCode::kModify,
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::modifyExtendNEGroup>> modifyNEGroup function not exist! loadOrder is : %ld",
    .returned =
        "ExtendControl::modifyExtendNEGroup>>invokeExtendModifyNEGroup, dn:%s, extend order:%ld, retcode:%ld, extend "
        "dll: %s",
    .threw = "ExtendControl::modifyExtendNEGroup>>invokeExtendModifyNEGroup catch exception, extend dll: %s",
    .threadFailed = "ExtendControl::invokeExtendModifyNEGroup>>Spawn new thread fail!",
    .rollbackThrew = "ExtendControl::modifyExtendNEGroup>>rollbackModifyNEGroup catch exception, extend dll: %s",
};

/// Rolls a refused modification back and gives the code for it.
template <class Extend, class Undo>
int refuse(const ExtendWalk<Extend>& walk, Undo undo, const DNLabelPair& object, const ModifyAttrSeq& former) {
    walk.rollBack(Undoers::kEarlierAndRefuser, UndoOrder::kAscending, object.dn.in(), undo, object, former);
    return rc::kExtensionRefused;
}

ModifyInfoSeq batchOf(const DNLabelPair& object, const ModifyAttrSeq& attrs) {
    ModifyInfoSeq batch;
    append(batch, ModifyAttrEvt{object.dn, attrs});
    return batch;
}

}  // namespace

// Unlike the other kinds, each library sees only what FilterSMExtendNEAttr() lets it see of an NE's change.
int ExtendControl::modifyExtendNEAttr(const DNLabelPair& ne, const ModifyAttrSeq& values, const ModifyAttrSeq& former) {
    auto walk = walkOf<BaseNEExtend>(kModifyNE);
    const bool accepted = walk.offerWith([&](const auto& turn) {
        ModifyInfoSeq visible;
        FilterSMExtendNEAttr(batchOf(ne, former), batchOf(ne, values), turn.item->dllName, visible);
        if (visible.length() == 0) return rc::kOk;
        return walk.call(turn, {ne.dn, ne.label}, &BaseNEExtend::modifyNEAttr, ne, visible[0].attrs).result;
    });
    return accepted ? rc::kOk : refuse(walk, &BaseNEExtend::rollbackModifyNEAttr, ne, former);
}

int ExtendControl::modifyExtendSubnet(const DNLabelPair& subnet, const ModifyAttrSeq& values,
                                      const ModifyAttrSeq& former) {
    auto walk = walkOf<BaseSNExtend>(kModifySubnet);
    const bool accepted = walk.offer({subnet.dn, subnet.label}, &BaseSNExtend::modifySubnet, subnet, values);
    return accepted ? rc::kOk : refuse(walk, &BaseSNExtend::rollbackModifySubnet, subnet, former);
}

int ExtendControl::modifyExtendLinkAttr(const DNLabelPair& link, const ModifyAttrSeq& values,
                                        const ModifyAttrSeq& former) {
    auto walk = walkOf<BaseLinkExtend>(kModifyLink);
    const bool accepted = walk.offer({link.dn, link.label}, &BaseLinkExtend::modifyLinkAttr, link, values);
    return accepted ? rc::kOk : refuse(walk, &BaseLinkExtend::rollbackModifyLinkAttr, link, former);
}

bool ExtendControl::showsFormerNEGroups() {
    ExtendFuncCfg func;
    return std::ranges::any_of(ExtendFactory::instance()->extensions<BaseNEGroupExtend>(), [&](const auto& entry) {
        return getOperateInfo(entry.second, kModifyGroup.name, func) == rc::kOk;
    });
}

int ExtendControl::modifyExtendNEGroup(const ModNEGroupSeq& changes, const ModNEGroupSeq& former,
                                       ResultDescSeq& failures) {
    auto walk = walkOf<BaseNEGroupExtend>(kModifyGroup);
    failures.length(0);
    for (CORBA::ULong i = 0; i < changes.length(); ++i) {
        const ModNEGroup& change = changes[i];
        if (walk.offer({change.dn}, &BaseNEGroupExtend::modifyNEGroup, change, former[i])) continue;
        append(failures, refusalOf(change.dn, rc::kExtensionRefused));
        // Group extensions expect that only the one that refused is rolled back.
        walk.rollBack(Undoers::kRefuser, UndoOrder::kAscending, change.dn.in(),
                      &BaseNEGroupExtend::rollbackModifyNEGroup, change, former[i]);
    }
    return failures.length() == 0 ? rc::kOk : rc::kExtensionRefused;
}

}  // namespace Oxelkiv
