// Creations are undone in descending load order. The kinds differ in whether the refuser undoes its own part.

#include "kiv_impl/extend/ExtendWalk.h"

namespace Oxelkiv {
namespace {

constexpr ExtendOperation kCreateNE{
    .name = "createNE",
    .task = ExtendTaskCode::kCreate,
    .isTimed = true,
    .undeclared = "ExtendControl::createExtendNE>>no createNE extend, return success",
    .returned =
        "ExtendControl::createExtendNE>>invokeExtendCreate, dn:%s,extend order:%ld, retcode:%ld, extend dll: %s",
    .threw = "ExtendControl::createExtendNE>>catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeExtendCreate>>async extend...",
    .threadFailed = "ExtendControl::invokeExtendNE>>Spawn new thread fail!",
    .rolledBack = "ExtendControl::rollbackCreate>>rollbackNE dn:%s, retcode=%ld",
    .rollbackThrew = "ExtendControl::createExtendNE>>rollbackCreateNE catch exception, extend dll: %s",
};

constexpr ExtendOperation kCreateSubnet{
    .name = "createSubnet",
    .task = ExtendTaskCode::kCreate,
    .undeclared = "ExtendControl::createExtendSubnet>>no createSubnet extend, return success",
    .returned =
        "ExtendControl::createExtendSubnet>>invokeExtendCreate, dn:%s,extend order:%ld, retcode:%ld, extend dll: %s",
    .threw = "ExtendControl::createExtendSubnet>>catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeExtendCreateSubnet>>async extend...",
    .threadFailed = "ExtendControl::invokeExtendCreateSubnet>>Spawn new thread fail!",
    .rolledBack = "ExtendControl::rollbackCreateSubnet>>rollbackSubnet dn:%s, retcode=%ld, extend dll: %s",
    .rollbackThrew = "ExtendControl::createExtendSubnet>>rollbackCreateSubnet catch exception, extend dll: %s",
};

constexpr ExtendOperation kCreateGroup{
    .name = "createNEGroup",
    .task = ExtendTaskCode::kCreate,
    .undeclared = "ExtendControl::createExtendNEGroup>>no createNEGroup extend, return success",
    .returned =
        "ExtendControl::createExtendNEGroup>>invokeExtendCreate, dn:%s,extend order:%ld, retcode:%ld, extend dll: %s",
    .threw = "ExtendControl::createExtendNEGroup>>catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeExtendCreateNEGroup>>async extend...",
    .threadFailed = "ExtendControl::invokeExtendCreateNEGroup>>Spawn new thread fail!",
    .rolledBack = "ExtendControl::rollbackCreateNEGroup>>dn:%s, retcode=%ld",
    .rollbackThrew = "ExtendControl::createExtendNEGroup>>rollbackCreateNEGroup catch exception, extend dll: %s",
};

constexpr ExtendOperation kCreateLinks{
    .name = "createLinkSeq",
    .undeclared = "ExtendControl::createExtendLink>>no createLink extend, return success! loadOrder is : %d",
    .emptyBatch = "ExtendControl::createExtendLink>>no link to create,may be all fail before extend:%ld",
    .returned = "ExtendControl::createExtendLink>>invokeExtendCreateLink, extend order:%ld, retcode:%ld, extend dll:%s",
    .threw = "ExtendControl::createExtendLink>>invokeExtendCreateLink catch exception, extend dll: %s",
    .rolledBack = "ExtendControl::rollbackCreateLink>>rollbackLink LinkNum:%d, retcode=%ld",
    .rollbackThrew = "ExtendControl::createExtendLink>>rollbackCreateLink catch exception, extend dll: %s",
};

/// Offers the objects one by one and reports each refused one with `code`.
template <class Extend, class Sequence, class Create, class Undo>
int createEach(ExtendWalk<Extend> walk, const Sequence& objects, Create create, Undo undo, Undoers undoers, int code,
               ResultDescSeq& failures) {
    failures.length(0);
    for (const auto& object : elementsOf(objects)) {
        if (walk.offer({object.dn}, create, object)) continue;
        append(failures, refusalOf(object.dn, code));
        walk.rollBack(undoers, UndoOrder::kDescending, object.dn.in(), undo, object);
    }
    return failures.length() == 0 ? rc::kOk : rc::kExtensionRefused;
}

}  // namespace

int ExtendControl::createExtendNE(const NESeq& nes, ResultDescSeq& failures) {
    auto walk = walkOf<BaseNEExtend>(kCreateNE);
    failures.length(0);
    int code = rc::kOk;
    for (const NE& ne : elementsOf(nes)) {
        if (walk.offer({ne.dn}, &BaseNEExtend::createNE, ne)) continue;
        code = rc::kNECreationRefused;
        if (isSecurityModule(walk.refusingLibrary())) {
            code = rc::kSecurityRefused;
            KIV_ERROR("ExtendControl::createExtendNE>> Invoking Security Module's Extension failed! Extend dll: %s",
                      walk.refusingLibrary());
        }
        append(failures, refusalOf(ne.dn, code));
        const bool refuserToo = walk.refusingResult() == kRefuseAndRollBackSelf;
        walk.rollBack(refuserToo ? Undoers::kEarlierAndRefuser : Undoers::kEarlier, UndoOrder::kDescending, ne.dn.in(),
                      &BaseNEExtend::rollbackCreateNE, ne);
    }
    return code;
}

int ExtendControl::createExtendSubnet(const SubnetSeq& subnets, ResultDescSeq& failures) {
    return createEach(walkOf<BaseSNExtend>(kCreateSubnet), subnets, &BaseSNExtend::createSubnet,
                      &BaseSNExtend::rollbackCreateSubnet, Undoers::kEarlierAndRefuser, rc::kSubnetCreationRefused,
                      failures);
}

int ExtendControl::createExtendNEGroup(const NEGroupSeq& groups, ResultDescSeq& failures) {
    return createEach(walkOf<BaseNEGroupExtend>(kCreateGroup), groups, &BaseNEGroupExtend::createNEGroup,
                      &BaseNEGroupExtend::rollbackCreateNEGroup, Undoers::kEarlier, rc::kGroupCreationRefused,
                      failures);
}

int ExtendControl::createExtendLink(const LinkSeq& links, ResultDescSeq& failures) {
    auto walk = walkOf<BaseLinkExtend>(kCreateLinks);
    LinkSeq remaining = links;
    const auto ask = [&](const auto& turn, ResultDescSeq& named) {
        return walk.call(turn, {}, &BaseLinkExtend::createLinkSeq, remaining, named).result;
    };
    const auto undo = [&](const RefusedDNs& dns, Undoers undoers) {
        if (const LinkSeq refused = dns.within(remaining); refused.length() > 0) {
            walk.rollBack(undoers, UndoOrder::kDescending, refused.length(), &BaseLinkExtend::rollbackCreateLink,
                          refused);
        }
    };
    return walk.offerBatch(remaining, failures, ask, undo);
}

}  // namespace Oxelkiv
