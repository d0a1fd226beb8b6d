// Maintainers and the maintenance records of devices. The business facade sends the events.

#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/MaintainMgrImpl.h"
#include "kiv_impl/service/MaintainMgrIntfImpl.h"

namespace Oxelkiv {
namespace {

// The texts in which the batch requests differ. `serveBatch` fills `summary` by position, so a new
// text must keep the order given below.
struct BatchTexts {
    const char* operation;
    const char* empty;    ///< The note on a request without items.
    const char* summary;  ///< Takes the numbers of items and refusals, and the result.
};

/// A whole batch request: `change(refused)` asks the business facade.
template <class Refusal, class Results, class Change>
int serveBatch(const BatchTexts& texts, size_t itemCount, Results& results, Change&& change) {
    return serveChange(texts.operation, results, [&] {
        // An empty request ends here with `rc::kOk`. The business facade must not see it, since
        // its batches answer `rc::kFailed` when no item is left after the checks, and that is also
        // the case when there was none to begin with.
        if (itemCount == 0) {
            KIV_INFO("%s>>%s", texts.operation, texts.empty);
            return rc::kOk;
        }
        // A fresh list for each request, because the business facade reads an empty list as
        // "nothing refused". `Refusal` cannot be deduced and is named by the caller:
        // `IDResultDesc_C` for maintainers, which go by ID, and `ResultDesc_C` for devices, which
        // go by DN.
        std::vector<Refusal> refused;
        const int result = change(refused);
        // Done whatever the result is, so the client also gets the refused items with
        // `rc::kPartial` and `rc::kFailed`.
        convertVectorToSeq(refused, results);
        // The summary is formatted first and then traced as a plain argument. Five DNs with two
        // refusals give "dnSeq_len:5, failSeq_len:2" and the code of `rc::kPartial`.
        KIV_INFO("%s>> %s", texts.operation, formatText(texts.summary, itemCount, refused.size(), result));
        return result;
    });
}

}  // namespace

int MaintainMgrIntfImpl::CreateMTInfo(int32_t, MaintainInfo& maintainer) {
    return serveChange("MaintainMgrIntfImpl::CreateMTInfo", [&] {
        auto record = toRecord<MaintainInfo_C>(maintainer);
        const int result = MaintainMgrImpl::Instance()->createMTInfo(record);
        // The record is written back before the result is looked at, so `maintainer` is
        // overwritten on failure as well.
        record.C2IDL(maintainer);
        KIV_INFO("MaintainMgrIntfImpl::CreateMTInfo>> id:%ld, retcode:%ld", record.id, result);
        return result;
    });
}

int MaintainMgrIntfImpl::ModifyMTInfo(int32_t, const MaintainInfo& maintainer) {
    return serveChange("MaintainMgrIntfImpl::ModifyMTInfo", [&] {
        const int result = MaintainMgrImpl::Instance()->modifyMTInfo(toRecord<MaintainInfo_C>(maintainer));
        KIV_INFO("MaintainMgrIntfImpl::ModifyMTInfo>> id:%ld, retcode:%ld", maintainer.id, result);
        return result;
    });
}

int MaintainMgrIntfImpl::DeleteMTInfo(int32_t, const IDSeq& ids, IDResultDescSeq& results) {
    static constexpr BatchTexts kTexts{"MaintainMgrIntfImpl::DeleteMTInfo", "no Info to be deleted!",
                                       "total_seq:%ld, fail_seq:%ld, retcode:%ld"};
    return serveBatch<IDResultDesc_C>(kTexts, ids.length(), results, [&](auto& refused) {
        return MaintainMgrImpl::Instance()->deleteMTInfo(toVector<int32_t>(ids), refused);
    });
}

int MaintainMgrIntfImpl::AddDevMTInfo(int32_t, const std::string&, const DevMaintainInfoSeq& records,
                                      ResultDescSeq& results) {
    static constexpr BatchTexts kTexts{"MaintainMgrIntfImpl::AddDevMTInfo", "no devInfo to be created!",
                                       "infoSeq_len:%ld, failSeq_len:%ld, retcode:%ld"};
    return serveBatch<ResultDesc_C>(kTexts, records.length(), results, [&](auto& refused) {
        return MaintainMgrImpl::Instance()->addDevMTInfo(toVector<DevMaintainInfo_C>(records), refused);
    });
}

int MaintainMgrIntfImpl::DeleteDevMTInfo(int32_t, const std::string&, const DNSeq& dns, ResultDescSeq& results) {
    static constexpr BatchTexts kTexts{"MaintainMgrIntfImpl::DeleteDevMTInfo", "no devInfo to be deleted!",
                                       "dnSeq_len:%ld, failSeq_len:%ld, retcode:%ld"};
    return serveBatch<ResultDesc_C>(kTexts, dns.length(), results, [&](auto& refused) {
        return MaintainMgrImpl::Instance()->deleteDevMTInfo(toVector<std::string>(dns), refused);
    });
}

int MaintainMgrIntfImpl::ModifyDevMTInfo(int32_t, const ModifyInfoSeq& request, ResultDescSeq& results) {
    static constexpr BatchTexts kTexts{"MaintainMgrIntfImpl::ModifyDevMTInfo", "no devInfo to be modified!",
                                       "modiSeq_len:%ld, failSeq_len:%ld, retcode:%ld"};
    return serveBatch<ResultDesc_C>(kTexts, request.length(), results, [&](auto& refused) {
        std::vector<ModifyInfo_C> changes = toVector<ModifyInfo_C>(request);
        // Must come before the business facade is asked: its checks compare the names with "dn"
        // and "maintainer" as exact text, and a name in another spelling would miss the rules for
        // those two.
        for (ModifyInfo_C& change : changes) spellAsListed(change.attrs, objtype::kDevMaintain);
        return MaintainMgrImpl::Instance()->modifyDevMTInfo(std::move(changes), refused);
    });
}

int MaintainMgrIntfImpl::QueryDevMTInfo(int32_t, const std::string&, const DNSeq& dns, uint32_t count,
                                        DevMaintainInfoSeq& records, int64_t& handle) {
    // Whatever the caller left in `handle` is discarded, so that a query that fails early does not
    // hand back an old value as if it were its own.
    handle = kNoIterator;
    return servePage<DevMaintainInfo_C>(
        "MaintainMgrIntfImpl::QueryDevMTInfo", records, handle, kAllOrNothing,
        [&](auto& opened, auto& page) {
            return MaintainMgrImpl::Instance()->QueryDevMTInfo(toVector<std::string>(dns), count, page, opened);
        },
        "MaintainMgrIntfImpl::QueryDevMTInfo>> QueryDevMTInfo fail: %ld");
}

// Here `handle` is input too: it names the query to go on with, so unlike in the first request it
// is not reset. The DNs are not passed again, as the iterator holds the rest of the IDs.
int MaintainMgrIntfImpl::QueryDevMTInfoNext(int32_t, const std::string&, uint32_t count, DevMaintainInfoSeq& records,
                                            int64_t& handle) {
    return servePage<DevMaintainInfo_C>(
        "MaintainMgrIntfImpl::QueryDevMTInfoNext", records, handle, kAllOrNothing,
        [&](auto& opened, auto& page) { return MaintainMgrImpl::Instance()->QueryDevMTInfoNext(count, page, opened); },
        "MaintainMgrIntfImpl::QueryDevMTInfoNext>> QueryDevMTInfoNext fail: %ld");
}

}  // namespace Oxelkiv
