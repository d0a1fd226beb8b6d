// Status and feature changes are undone in descending load order, the refuser first.

#include <string_view>
#include <unordered_map>

#include "kiv_impl/extend/ExtendWalk.h"

namespace Oxelkiv {
namespace {

constexpr ExtendOperation kPrimaryStatus{
    .name = "modifyPrimaryStatus",
    .task = ExtendTaskCode::kPrimaryStatus,
    .undeclared = "ExtendControl::modifyNEPrimaryStatus>>no modifyPriStatus extend:%ld, return success",
    .returned = "ExtendControl::modifyNEPrimaryStatus>>dn:%s, extend order:%ld, retcode:%ld, extend dll: %s",
    .threw = "ExtendControl::modifyNEPrimaryStatus>>invokeModifyPriStatus catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeModifyPriStatus>>async extend...",
    .threadFailed = "ExtendControl::invokeModifyPriStatus>>Spawn new thread fail!",
    .rollingBack = "ExtendControl::modifyNEPrimaryStatus>>extend:%ld fail, rollback",
    .rolledBack = "ExtendControl::rollbackModifyPriStatus>>dn:%s, retcode=%ld",
    .rollbackThrew = "ExtendControl::modifyNEPrimaryStatus>>rollbackModifyPriStatus catch exception, extend dll: %s",
};

constexpr ExtendOperation kSecondStatus{
    .name = "modifySecondStatus",
    .task = ExtendTaskCode::kSecondStatus,
    .undeclared = "ExtendControl::modifyNESecondStatus>>no modifySecStatus extend, return success",
    .returned = "ExtendControl::modifyNESecondStatus>>dn:%s, extend order:%ld, retcode:%ld, extend dll: %s",
    .threw = "ExtendControl::modifyNESecondStatus>>invokeModifySecStatus catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeModifySecStatus>>async extend...",
    .threadFailed = "ExtendControl::invokeModifySecStatus>>Spawn new thread fail!",
    .rollingBack = "ExtendControl::modifyNESecondStatus>>extend:%ld fail, rollback",
    .rolledBack = "ExtendControl::rollbackModifySecStatus>>dn:%s, retcode=%ld",
    .rollbackThrew = "ExtendControl::modifyNESecondStatus>>rollbackModifySecStatus catch exception, extend dll: %s",
};

constexpr ExtendOperation kFeatures{
    .name = "modifyFeatrue",  // as installed plug-ins spell it
    .task = ExtendTaskCode::kFeature,
    .undeclared = "ExtendControl::modifyNEFeature>>no modifyFeature extend, return success",
    .returned = "ExtendControl::modifyNEFeature>>dn:%s, extend order:%ld, retcode:%ld, extend dll: %s",
    .threw = "ExtendControl::modifyNEFeature>>invokeModifyFeature catch exception, extend dll: %s",
    .threadStarting = "ExtendControl::invokeModifyFeature>>async extend...",
    .threadFailed = "ExtendControl::invokeModifyFeature>>Spawn new thread fail!",
    .rollingBack = "ExtendControl::modifyNEFeature>>extend:%ld fail, rollback",
    .rolledBack = "ExtendControl::rollbackModifyFeature>>dn:%s, retcode=%ld",
    .rollbackThrew = "ExtendControl::modifyNEFeature>>rollbackModifyFeature catch exception, extend dll: %s",
};

const int16_t& valueOf(const PriStatusPair& ne) {
    return ne.pri_status;
}

std::string valueOf(const SecStatusPair& ne) {
    return ne.sec_status.in();
}

const FeatureSeq& valueOf(const ModifyNEFeature& ne) {
    return ne.features;
}

/// Offers the changes one by one and reports each refused NE with `code`. Without a former value there is nothing to
/// roll back to.
template <class Sequence, class Modify, class Undo>
int changeEach(ExtendWalk<BaseNEExtend> walk, Modify modify, Undo undo, int code, const Sequence& changes,
               const Sequence& former, Sequence& passed, ResultDescSeq& failures) {
    std::unordered_map<std::string_view, CORBA::ULong> formerPositions;
    for (CORBA::ULong i = 0; i < former.length(); ++i) formerPositions.emplace(former[i].dn.in(), i);

    passed.length(0);
    failures.length(0);
    for (const auto& change : elementsOf(changes)) {
        const std::string dn = change.dn.in();
        if (walk.offer({change.dn}, modify, dn, valueOf(change))) {
            append(passed, change);
            continue;
        }
        append(failures, refusalOf(change.dn, code));
        if (const auto position = formerPositions.find(dn); position != formerPositions.end()) {
            walk.rollBack(Undoers::kEarlierAndRefuser, UndoOrder::kDescending, dn, undo, dn,
                          valueOf(former[position->second]));
        }
    }
    return failures.length() == 0 ? rc::kOk : rc::kExtensionRefused;
}

}  // namespace

int ExtendControl::modifyNEPrimaryStatus(const PriStatusSeq& changes, const PriStatusSeq& former, PriStatusSeq& passed,
                                         ResultDescSeq& failures) {
    return changeEach(walkOf<BaseNEExtend>(kPrimaryStatus), &BaseNEExtend::modifyPrimaryStatus,
                      &BaseNEExtend::rollbackModifyPriStatus, rc::kStatusRefused, changes, former, passed, failures);
}

int ExtendControl::modifyNESecondStatus(const SecStatusSeq& changes, const SecStatusSeq& former, SecStatusSeq& passed,
                                        ResultDescSeq& failures) {
    return changeEach(walkOf<BaseNEExtend>(kSecondStatus), &BaseNEExtend::modifySecondStatus,
                      &BaseNEExtend::rollbackModifySecStatus, rc::kStatusRefused, changes, former, passed, failures);
}

int ExtendControl::modifyNEFeature(const ModiNEFeatureSeq& changes, const ModiNEFeatureSeq& former,
                                   ModiNEFeatureSeq& passed, ResultDescSeq& failures) {
    return changeEach(walkOf<BaseNEExtend>(kFeatures), &BaseNEExtend::modifyFeature,
                      &BaseNEExtend::rollbackModifyFeature, rc::kFeatureRefused, changes, former, passed, failures);
}

}  // namespace Oxelkiv
