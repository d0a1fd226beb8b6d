// The ways in which a client finds out where its copy has drifted.

#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/CSynchronizer.h"
#include "kiv_impl/service/BusinessFacade.h"
#include "kiv_impl/service/NEMgrImpl.h"

namespace Oxelkiv {
namespace {

/// The kinds of a checksum check. They are not the journal's.
enum CheckedKind : int16_t { kCheckedNEs = 1, kCheckedSubnets = 2, kCheckedLinks = 3 };

/// One pass over the cache and the client's list, both by ascending object ID.
template <class Cache>
void CheckObjData(const char* cacheName, const Cache& cache, const ObjCheck& check, CheckResult& result) {
    std::map<int32_t, int32_t> clientSums;
    for (CORBA::ULong i = 0; i < check.checkSums.length(); ++i) {
        clientSums[check.checkSums[i].objID] = check.checkSums[i].checkSum;
    }
    std::vector<int32_t> different;
    std::vector<int32_t> redundant;
    DNVec missing;
    auto client = clientSums.begin();
    const auto takeRedundantBelow = [&](int64_t objID) {
        for (; client != clientSums.end() && client->first < objID; ++client) {
            KIV_INFO("%s::CheckObjData>> redundant DN CRC:%d, must be deleted!", cacheName, client->first);
            redundant.push_back(client->first);
        }
    };
    for (auto cached = cache.GetCacheBegin(); cached != cache.GetCacheEnd(); ++cached) {
        const auto& [objID, object] = *cached;
        takeRedundantBelow(objID);
        if (client == clientSums.end() || client->first != objID) {
            KIV_INFO("%s::CheckObjData>> missing DN:%s, must be created!", cacheName, object.dn);
            missing.push_back(object.dn);
        } else if ((client++)->second != cache.CalcCheckSum(object)) {
            KIV_INFO("%s::CheckObjData>> DN:%s Attribs is not same!", cacheName, object.dn);
            different.push_back(objID);
        }
    }
    takeRedundantBelow(INT64_MAX);

    result.objType = check.objType;
    convertVectorToSeq(different, result.diffObjIDs);
    convertVectorToSeq(missing, result.missingDNs);
    convertVectorToSeq(redundant, result.redundantObjIDs);
}

}  // namespace

int NEMgrImpl::syncData(const AttrNames& attrs, SyncResult_C& changes, uint32_t& timer) const {
    const DataRead lock;
    // A client that is up to date holds the time tag of the last change, one below the change timer. One at the change
    // timer or beyond kept its copy across a restore of the database, or took the timer of `CheckDatas`: the journal
    // cannot tell it what it has missed, and the next change would carry a time tag that it takes for seen.
    if (const uint32_t changeTimer = KIVUtils::getSyncTimer(); timer >= changeTimer) {
        KIV_WARN("NEMgrImpl::syncData>>client timer(%u) is ahead of the change timer(%u), fail(%d).", timer,
                 changeTimer, rc::kFailed);
        return rc::kFailed;
    }
    CSynchronizer synchronizer(attrs, timer);
    KIV_STEP(synchronizer.synchronize(changes), " NEMgrImpl::syncData>>synchronize failed, %ld");
    timer = synchronizer.timerReached();
    return rc::kOk;
}

int NEMgrImpl::CheckData(int32_t clientTimer, const ObjCheckSeq& checks, int32_t& timer,
                         CheckResultSeq& results) const {
    const DataRead lock;
    timer = static_cast<int32_t>(KIVUtils::getSyncTimer());
    KIV_INFO("NEMgrImpl::CheckData>> old_timer=%ld new_timer=%ld!", clientTimer, timer);
    results.length(checks.length());
    CORBA::ULong answered = 0;
    for (CORBA::ULong i = 0; i < checks.length(); ++i) {
        const ObjCheck& check = checks[i];
        switch (check.objType) {
            case kCheckedNEs: CheckObjData("NECacheMgr", *NECacheMgr::instance(), check, results[answered++]); break;
            case kCheckedSubnets:
                CheckObjData("SubnetCacheMgr", *SubnetCacheMgr::instance(), check, results[answered++]);
                break;
            case kCheckedLinks:
                CheckObjData("LinkCacheMgr", *LinkCacheMgr::instance(), check, results[answered++]);
                break;
            default: KIV_INFO("NEMgrImpl::CheckData>> type:%d, error!", check.objType);
        }
    }
    results.length(answered);
    return rc::kOk;
}

void NEMgrImpl::compareAllData(const DNVec& clientDNs, int32_t type, DNVec& clientOnly, DNVec& serviceOnly) const {
    compareWithClient(*NECacheMgr::instance(), clientDNs, type, clientOnly, serviceOnly);
}

}  // namespace Oxelkiv
