// Extensions may veto a deletion beforehand. Afterwards they are only told: nothing is rolled back.

#include "kiv_impl/extend/ExtendWalk.h"

namespace Oxelkiv {
namespace {

struct DeleteCheck {
    const char* name;
    const char* vetoed;
    const char* threw;  ///< Null where an exception is no veto but fails the whole request.
};

constexpr DeleteCheck kCheckNE{"canBeDeletedNE", "ExtendControl::canBeDeletedNE>>extend can not be deleted ,order:%ld.",
                               "ExtendControl::canBeDeletedNE>>canBeDeletedNE catch exception, extend dll: %s"};
constexpr DeleteCheck kCheckSubnet{"canBeDeletedSN",
                                   "ExtendControl::canBeDeletedSubnet>>extend can not be deleted ,order:%ld.", nullptr};
constexpr DeleteCheck kCheckLink{"canBeDeletedLink",
                                 "ExtendControl::canBeDeletedLink>>extend can not be deleted ,order:%ld.",
                                 "ExtendControl::canBeDeletedLink>>canBeDeletedLink catch exception, extend dll: %s"};
constexpr DeleteCheck kCheckGroup{"canBeDeletedNEGroup",
                                  "ExtendControl::canBeDeletedNEGroup>>extend can not be deleted ,order:%ld.", nullptr};

constexpr ExtendOperation kDeleteNE{
    .name = "deleteNE",
    .task = ExtendTaskCode::kDelete,
    .isTimed = true,
    .undeclared = "ExtendControl::deleteExtendNE>>no deleteNE extend,next",
    .returned =
        "ExtendControl::deleteExtendNE>>invokeExtendDelete, label:%s, dn:%s, extend order:%ld, retcode:%ld, extend "
        "dll: %s",
    .threw = "ExtendControl::deleteExtendNE>>invokeExtendDeleteNE catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeExtendDeleteNE>>async extend...",
    .threadFailed = "ExtendControl::invokeExtendDeleteNE>>Spawn new thread fail!",
};

constexpr ExtendOperation kDeleteSubnet{
    .name = "deleteSubnet",
    .task = ExtendTaskCode::kDelete,
    .undeclared = "ExtendControl::deleteExtendSubnet>>no deleteSubnet extend,next",
    .returned =
        "ExtendControl::deleteExtendSubnet>>invokeExtendDelete, label:%s,dn:%s, extend order:%ld, retcode:%ld, extend "
        "dll: %s",
    .threw = "ExtendControl::deleteExtendSubnet>>invokeExtendDeleteSubnet catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeExtendDeleteSubnet>>async extend...",
    .threadFailed = "ExtendControl::invokeExtendDeleteSubnet>>Spawn new thread fail!",
};

constexpr ExtendOperation kDeleteLinks{
    .name = "deleteLink",
    .undeclared = "ExtendControl::deleteExtendLink>>no deleteLink extend,next",
    .returned = "ExtendControl::deleteExtendLink>>invokeExtendDelete, extend order:%ld, retcode:%ld, extend dll: %s",
    .threw = "ExtendControl::deleteExtendLink>>invokeExtendDeleteLink catch exception, extend dll: %s",
};

constexpr ExtendOperation kDeleteGroup{
    .name = "deleteNEGroup",
    .task = ExtendTaskCode::kDelete,
    .undeclared = "ExtendControl::deleteExtendNEGroup>>no deleteNEGroup extend, next",
    .returned =
        "ExtendControl::deleteExtendNEGroup>>invokeExtendDeleteNEGroup, dn:%s, extend order:%ld, retcode:%ld, extend "
        "dll: %s",
    .threw = "ExtendControl::deleteExtendNEGroup>>invokeExtendDeleteNEGroup catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeExtendDeleteNEGroup>>async extend...",
    .threadFailed = "ExtendControl::invokeExtendDeleteNEGroup>>Spawn new thread fail!",
};

/// Asks the extensions on this thread, whatever their entries say, until one vetoes.
template <class Extend, class Ask>
bool nobodyVetoes(const DeleteCheck& check, Ask ask) {
    for (const auto& [loadOrder, item] : ExtendFactory::instance()->extensions<Extend>()) {
        if (ExtendFuncCfg func; ExtendControl::getOperateInfo(item, check.name, func) != rc::kOk) continue;
        try {
            const ExtensionCallScope scope;
            if (ask(*item.extend)) continue;
            KIV_ERROR(check.vetoed, loadOrder);
        } catch (...) {
            if (!check.threw) throw;
            KIV_ERROR(check.threw, item.dllName);
        }
        return false;
    }
    return true;
}

template <class Extend, class Sequence, class Method, class... Policy>
int split(const DeleteCheck& check, const Sequence& objects, Sequence& allowed, Sequence& vetoed, Method method,
          Policy... policy) {
    allowed.length(0);
    vetoed.length(0);
    for (const auto& object : elementsOf(objects)) {
        const auto ask = [&](Extend& extend) { return (extend.*method)(object, policy...); };
        append(nobodyVetoes<Extend>(check, ask) ? allowed : vetoed, object);
    }
    return rc::kOk;
}

}  // namespace

int ExtendControl::canBeDeletedNE(const DNLabelPairSeq& nes, DNLabelPairSeq& allowed, DNLabelPairSeq& vetoed) {
    m_checked.nes = true;
    return split<BaseNEExtend>(kCheckNE, nes, allowed, vetoed, &BaseNEExtend::canBeDeletedNE);
}

int ExtendControl::canBeDeletedSubnet(const DNLabelPairSeq& subnets, KIV_POLICY policy, DNLabelPairSeq& allowed,
                                      DNLabelPairSeq& vetoed) {
    m_checked.subnets = true;
    return split<BaseSNExtend>(kCheckSubnet, subnets, allowed, vetoed, &BaseSNExtend::canBeDeletedSN, policy);
}

int ExtendControl::canBeDeletedLink(const DNLabelPairSeq& links, DNLabelPairSeq& allowed, DNLabelPairSeq& vetoed) {
    m_checked.links = true;
    return split<BaseLinkExtend>(kCheckLink, links, allowed, vetoed, &BaseLinkExtend::canBeDeletedLink);
}

int ExtendControl::canBeDeletedNEGroup(const DNSeq& groups, KIV_POLICY policy, DNSeq& allowed, DNSeq& vetoed) {
    m_checked.groups = true;
    return split<BaseNEGroupExtend>(kCheckGroup, groups, allowed, vetoed, &BaseNEGroupExtend::canBeDeletedNEGroup,
                                    policy);
}

int ExtendControl::deleteExtendNE(const std::map<std::string, std::string>& subnetByNE, const DNLabelPairSeq& nes) {
    if (!m_checked.nes) return rc::kOk;
    auto walk = walkOf<BaseNEExtend>(kDeleteNE);
    for (const DNLabelPair& ne : elementsOf(nes)) {
        const auto subnet = subnetByNE.find(ne.dn.in());
        if (subnet == subnetByNE.end()) {
            KIV_INFO("ExtendControl::deleteExtendNE>>can not found source sn,dn:%s", ne.dn.in());
            continue;
        }
        const OriginalInfo info = toIDL(SOriginalInfo_C{ne.dn.in(), ne.label.in(), {{"srcSubnet", subnet->second}}});
        walk.announce({ne.dn, ne.label}, &BaseNEExtend::deleteNE, info);
    }
    return rc::kOk;
}

int ExtendControl::deleteExtendSubnet(const DNLabelPairSeq& subnets, KIV_POLICY policy) {
    if (!m_checked.subnets) return rc::kOk;
    auto walk = walkOf<BaseSNExtend>(kDeleteSubnet);
    for (const DNLabelPair& subnet : elementsOf(subnets)) {
        walk.announce({subnet.dn, subnet.label}, &BaseSNExtend::deleteSubnet, subnet, policy);
    }
    return rc::kOk;
}

int ExtendControl::deleteExtendLink(const DNLabelPairSeq& links) {
    if (m_checked.links) walkOf<BaseLinkExtend>(kDeleteLinks).announce({}, &BaseLinkExtend::deleteLink, links);
    return rc::kOk;
}

int ExtendControl::deleteExtendNEGroup(const DNSeq& groups, KIV_POLICY policy) {
    if (!m_checked.groups) return rc::kOk;
    auto walk = walkOf<BaseNEGroupExtend>(kDeleteGroup);
    for (const std::string& dn : toVector<std::string>(groups)) {
        walk.announce({dn.c_str()}, &BaseNEGroupExtend::deleteNEGroup, dn, policy);
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
