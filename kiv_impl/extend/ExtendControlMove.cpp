// The first refusal of a move ends the walk, even if it names only some objects, and is undone in ascending load order.

#include <string_view>
#include <unordered_map>

#include "kiv_impl/extend/ExtendWalk.h"

namespace Oxelkiv {
namespace {

constexpr ExtendOperation kMoveNEs{
    .name = "moveNE",
    .task = ExtendTaskCode::kMove,
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::moveExtendNE>>moveExtendNE function not exist!loadOrder is :%d",
    .returned = "ExtendControl::moveExtendNE>>extend order:%ld, retcode:%ld, extend dll: %s, failed:%d",
    .threw = "ExtendControl::moveExtendNE>>invokeExtendMoveNE catch exception, extend dll: %s",
    .threadFailed = "ExtendControl::invokeExtendMoveNE>>Spawn new thread fail!",
    .rollbackThrew = "ExtendControl::moveExtendNE>>rollbackMoveNE catch exception, extend dll: %s",
};

constexpr ExtendOperation kMoveSubnets{
    .name = "moveSubnet",
    .task = ExtendTaskCode::kMove,
    .undeclaredLevel = kTraceWarning,
    .undeclared = "ExtendControl::moveExtendSN>>moveExtendSN function not exist!loadOrder is :%d",
    .returned = "ExtendControl::moveExtendSN>>extend order:%ld, retcode:%ld, extend dll: %s, failed:%d",
    .threw = "ExtendControl::moveExtendSN>>invokeExtendMoveSN catch exception, extend dll: %s",
    .threadFailed = "ExtendControl::invokeExtendMoveSN>>Spawn new thread fail!",
    .rollbackThrew = "ExtendControl::moveExtendSN>>rollbackMoveSN catch exception, extend dll: %s",
};

using ParentByChild = std::unordered_map<std::string_view, const char*>;

ParentByChild invert(const ExtendControl::MovedByParent& formerParents) {
    ParentByChild parents;
    for (const auto& [parent, children] : formerParents) {
        for (const std::string& child : children) parents.emplace(child, parent.c_str());
    }
    return parents;
}

/// Appends what an extension named to `failures`, and pairs each object with the parent that it goes back to.
DNPairSeq filterResult(const ResultDescSeq& named, const ParentByChild& parents, ResultDescSeq& failures) {
    DNPairSeq pairs;
    for (const ResultDesc_C& refusal : toVector<ResultDesc_C>(named)) {
        append(failures, toIDL(refusal));
        DNPair pair;
        pair.dn = refusal.text.c_str();
        if (const auto parent = parents.find(refusal.text); parent != parents.end()) {
            pair.parentDN = parent->second;
        } else {
            KIV_ERROR("ExtendControl::filterResult>>Can't find childDN(%s)'s parent in the childParentMap",
                      refusal.text);
        }
        append(pairs, pair);
    }
    return pairs;
}

/// `objects` is what the extensions get to see of the moved `dns`.
template <class Extend, class Move, class Undo, class Objects>
int moveAll(ExtendWalk<Extend> walk, Move move, Undo undo, const std::string& newParent, const Objects& objects,
            const DNSeq& dns, const ParentByChild& parents, ResultDescSeq& failures) {
    ResultDescSeq named;
    const bool accepted = walk.offerWith([&](const auto& turn) {
        named = ResultDescSeq();
        const auto [result, threw] = walk.call(turn, {}, move, newParent, objects, named);
        if (threw) named.length(0);
        return named.length() > 0 ? rc::kExtensionRefused : result;
    });
    if (accepted) return rc::kOk;

    if (named.length() == 0) {
        for (const char* dn : elementsOf(dns)) append(named, refusalOf(dn, rc::kExtensionRefused));
    }
    const DNPairSeq pairs = filterResult(named, parents, failures);
    walk.rollBack(Undoers::kEarlierAndRefuser, UndoOrder::kAscending, pairs.length(), undo, pairs);
    return rc::kExtensionRefused;
}

}  // namespace

int ExtendControl::moveExtendNE(const std::string& newParent, const DNSeq& nes, const MovedByParent& formerParents,
                                const SubnetsByNE& subnets, ResultDescSeq& failures) {
    const ParentByChild parents = invert(formerParents);
    OriginalInfoSeq infos(nes.length());
    for (const char* dn : elementsOf(nes)) {
        const auto way = subnets.find(dn);
        if (way == subnets.end()) {
            KIV_ERROR("ExtendControl::moveExtendNE>>no source sn, dn is %s", dn);
            return rc::kExtensionRefused;
        }
        if (!parents.contains(dn)) {
            KIV_ERROR("ExtendControl::moveExtendNE>>no old relation, dn is %s", dn);
            return rc::kExtensionRefused;
        }
        const auto& [source, destination] = way->second;
        append(infos, toIDL(SOriginalInfo_C{dn, "", {{"srcSubnet", source}, {"dstSubnet", destination}}}));
    }
    return moveAll(walkOf<BaseNEExtend>(kMoveNEs), &BaseNEExtend::moveNE, &BaseNEExtend::rollbackMoveNE, newParent,
                   infos, nes, parents, failures);
}

int ExtendControl::moveExtendSN(const std::string& newParent, const DNSeq& subnets, const MovedByParent& formerParents,
                                ResultDescSeq& failures) {
    return moveAll(walkOf<BaseSNExtend>(kMoveSubnets), &BaseSNExtend::moveSubnet, &BaseSNExtend::rollbackMoveSN,
                   newParent, subnets, subnets, invert(formerParents), failures);
}

}  // namespace Oxelkiv
