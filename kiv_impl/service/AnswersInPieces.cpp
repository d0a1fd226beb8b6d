#include "kiv_impl/service/AnswersInPieces.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/persistence/CSynchronizer.h"
#include "kiv_impl/rules/NEMaster.h"
#include "kiv_impl/service/BusinessFacade.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/NEMgrImpl.h"
#include "kiv_impl/service/SNMgrImpl.h"

namespace Oxelkiv {
namespace {

/// The DNs of a list that one piece holds at most: a DN is a small part of a record.
constexpr size_t kDNsPerPiece = 16 * kRowsPerPiece;

/// Thrown by a read that failed in an answer that has begun.
[[noreturn]] void failRead(std::string_view operation, int code) {
    throw std::runtime_error(formatText("%s: a read failed with %d", operation, code));
}

/// A failed result of a list query, traced as one call traces it.
int failedList(std::string_view operation, int code, std::string_view failureFormat = {}) {
    if (failureFormat.empty()) {
        KIV_ERROR("%s>> fail,retcode=%ld", operation, code);
    } else {
        KIV_ERROR(failureFormat, code);
    }
    return code;
}

/// What one step of a record took: how many of its elements it looked at, and whether any are left after them.
struct Taken {
    size_t looked = 0;
    bool more = false;
};

/// The records of an answer, one for each DN that the request named and that `open` accepts, each with what `take`
/// gives below it. Each step, the opening of a record or the taking of some of its elements, runs under the data lock
/// on its own, and a piece takes steps until it has looked at `kRowsPerPiece` rows. A DN named many times is looked
/// at again each time, and is held only while its record is open.
template <class Element>
class RecordsInPieces : public Pieces<RecordPart<Element>> {
public:
    bool next(std::vector<RecordPart<Element>>& parts) override {
        for (size_t rows = 0; rows < kRowsPerPiece && m_at < m_dns.size();) {
            const DataRead lock;
            const std::string& dn = m_dns[m_at];
            if (!m_open) {
                ++rows;
                if (!open(dn)) {
                    ++m_at;
                    continue;
                }
                m_open = true;
                m_taken = 0;
                parts.push_back({.dn = dn, .opens = true});
            } else if (parts.empty()) {
                parts.push_back({.dn = dn});
            }
            RecordPart<Element>& part = parts.back();
            const Taken taken = take(dn, m_taken, kRowsPerPiece - rows, part.elements);
            rows += taken.looked;
            m_taken += taken.looked;
            if (taken.more) continue;
            part.closes = true;
            m_open = false;
            ++m_at;
        }
        return m_at < m_dns.size();
    }

protected:
    /// Under the lock: false when the DN gets no record.
    virtual bool open(const std::string& dn) = 0;
    /// Under the lock: appends the elements of the open record of `dn` from the one at `first` on, looking at up to
    /// `count` of them.
    virtual Taken take(const std::string& dn, size_t first, size_t count, std::vector<Element>& elements) = 0;

    /// The DNs that the request named, or those of them that get a record.
    DNVec m_dns;

private:
    size_t m_at = 0;  ///< The DN whose record is open or comes next.
    bool m_open = false;
    size_t m_taken = 0;  ///< Of the open record's elements.
};

/// The NEs below each DN, whose IDs `findIDs` takes from the caches as its record opens, none for a DN that gets no
/// record. They are read in ascending object ID, as one call reads them; an NE deleted in between is left out. A read
/// that fails ends the answer.
class NEsBelow : public RecordsInPieces<NE_C> {
public:
    using FindIDs = std::function<std::optional<std::vector<int32_t>>(const std::string& dn)>;

    /// `start` gives the result, and null to leave out every record.
    NEsBelow(const char* operation, const char* idTable, const DNSeq& dns, const std::function<FindIDs()>& start,
             std::string_view failureFormat = {})
        : m_operation(operation), m_idTable(idTable) {
        m_result = serveRequest(operation, [&] {
            m_findIDs = start();
            if (!m_findIDs) return failedList(operation, rc::kBadPolicy, failureFormat);
            m_dns = toVector<std::string>(dns);
            return rc::kOk;
        });
    }

private:
    bool open(const std::string& dn) override {
        std::optional<std::vector<int32_t>> found = m_findIDs(dn);
        if (!found) return false;
        m_objIDs = std::move(*found);
        std::ranges::sort(m_objIDs);
        m_objIDs.erase(std::ranges::unique(m_objIDs).begin(), m_objIDs.end());
        return true;
    }

    Taken take(const std::string&, size_t first, size_t count, std::vector<NE_C>& nes) override {
        const size_t looked = std::min(count, m_objIDs.size() - first);
        if (looked > 0) {
            const auto begin = m_objIDs.begin() + static_cast<ptrdiff_t>(first);
            const std::vector<int32_t> slice(begin, begin + static_cast<ptrdiff_t>(looked));
            const int code = withConnection(m_operation, [&](SAPooledConnection& conn) {
                return readNEs(m_operation, m_idTable, slice, {}, nes, conn);
            });
            if (code != rc::kOk) failRead(m_operation, code);
        }
        const bool more = first + looked < m_objIDs.size();
        if (!more) std::vector<int32_t>().swap(m_objIDs);
        return {looked, more};
    }

    const char* m_operation;
    const char* m_idTable;
    FindIDs m_findIDs;
    std::vector<int32_t> m_objIDs;  ///< Of the open record.
};

/// The child NEs of each parent as DNs, up to `NEMgrImpl::kMaxChildDNs` of them: the parent whose children would pass
/// that, and those after it, get no record. The children are counted first, a slice of parents at a time, for the
/// result, which comes before them.
class ChildDNs : public RecordsInPieces<DNInfo_C> {
public:
    static constexpr char kOperation[] = "NEMgrIntfImpl::GetNEDNByParentNE";

    ChildDNs(const DNSeq& dns, KIV_POLICY policy) {
        m_result = serveRequest(kOperation, [&] {
            const auto depth = mapPolicy(kOperation, policy, KIV_POLICY_C::kRecursive);
            if (!depth) return failedList(kOperation, rc::kBadPolicy);
            m_policy = *depth;
            return countChildren(toVector<std::string>(dns));
        });
    }

private:
    static constexpr size_t kManyChildren = 100;

    int countChildren(DNVec parents) {
        size_t total = 0;
        size_t counted = 0;
        while (counted < parents.size() && total <= NEMgrImpl::kMaxChildDNs) {
            const std::shared_lock lock(g_dataMutex);
            for (const size_t end = std::min(parents.size(), counted + kRowsPerPiece); counted < end; ++counted) {
                const size_t children = NEMgrImpl::childNEsOf(parents[counted], m_policy).size();
                if (children > kManyChildren) {
                    KIV_INFO("NEMgrImpl::getNEDNByParentNE>>pdn(%s), children count(%ld).", parents[counted], children);
                }
                if ((total += children) > NEMgrImpl::kMaxChildDNs) {
                    KIV_WARN("NEMgrImpl::getNEDNByParentNE>>children ne total count (%ld) more than 20000", total);
                    break;
                }
            }
        }
        parents.resize(counted);
        m_dns = std::move(parents);
        if (m_dns.empty()) return failedList(kOperation, rc::kFailed);
        return total > NEMgrImpl::kMaxChildDNs ? failedList(kOperation, rc::kPartial) : rc::kOk;
    }

    bool open(const std::string&) override { return true; }

    Taken take(const std::string& dn, size_t first, size_t count, std::vector<DNInfo_C>& infos) override {
        const DNSet children = NEMgrImpl::childNEsOf(dn, m_policy);
        auto child = children.begin();
        std::advance(child, std::min(first, children.size()));
        size_t looked = 0;
        for (; child != children.end() && looked < count; ++child, ++looked) infos.push_back({*child});
        return {looked, child != children.end()};
    }

    KIV_POLICY_C m_policy = KIV_POLICY_C::kPlain;
};

/// The ancestors or descendants of each DN of the tree, as the tree gives them; those that are not cached are left out.
class RelativesOf : public RecordsInPieces<DNInfo_C> {
public:
    RelativesOf(const DNSeq& dns, int32_t level) : m_level(level) {
        m_result = serveRequest("SNMgrIntfImpl::QueryRelationByDN", [&] {
            m_dns = toVector<std::string>(dns);
            return rc::kOk;
        });
    }

private:
    bool open(const std::string& dn) override {
        if (DNCacheMgr::instance()->dnIsExist(dn)) return true;
        KIV_WARN("SNMgrImpl::QueryRelationByDN>> DN(%s) not exist in m_dnCacheMap!", dn);
        return false;
    }

    Taken take(const std::string& dn, size_t first, size_t count, std::vector<DNInfo_C>& infos) override {
        std::vector<DNInfo_C> relatives;
        const bool more = DNCacheMgr::instance()->QueryRelationByDN(dn, m_level, first, count, relatives);
        for (DNInfo_C& relative : relatives) {
            if (SNMgrImpl::describe(relative)) infos.push_back(std::move(relative));
        }
        return {relatives.size(), more};
    }

    const int32_t m_level;
};

/// The relations that meet a condition, in the order in which they were stored, a page at a time. The first page is
/// read at once, since its result is the answer's.
class RelationsThatMeet : public RelationsInPieces {
public:
    static constexpr char kOperation[] = "NEMgrIntfImpl::QueryNERelation";

    explicit RelationsThatMeet(std::string condition) : m_condition(std::move(condition)) {
        m_result = serveRequest(kOperation, [&] {
            const int result = read(m_first);
            if (result != rc::kOk) {
                m_first.clear();
                m_done = true;
                return failedList(kOperation, result, "NEMgrIntfImpl::QueryNERelation>> failed! nRet: %ld");
            }
            return result;
        });
    }

    bool next(std::vector<ListPart<NERelation_C>>& parts) override {
        if (m_done) return false;
        ListPart<NERelation_C>& part = parts.emplace_back();
        if (!m_first.empty()) {
            part.elements = std::move(m_first);
            m_first.clear();
        } else if (const int result = read(part.elements); result != rc::kOk) {
            failRead(kOperation, result);
        }
        return !m_done;
    }

private:
    int read(std::vector<NERelation_C>& relations) {
        const DataRead lock;
        const int result = NEMaster().queryNERelation(m_condition, m_after, kRowsPerPiece, relations);
        m_done = m_done || relations.size() < kRowsPerPiece;
        return result;
    }

    const std::string m_condition;
    std::optional<int64_t> m_after;
    std::vector<NERelation_C> m_first;
    bool m_done = false;
};

/// The client's DNs that the cache lacks, a slice at a time, then the DNs of the type that the client lacks, a slice of
/// the cache at a time in ascending object ID. Each object is compared once, in the state that it has then.
template <class Cache>
class ComparedInPieces : public DNsInPieces {
public:
    ComparedInPieces(const char* operation, const Cache& cache, const DNSeq& dns, uint32_t type)
        : m_cache(cache), m_type(static_cast<int32_t>(type)) {
        m_result = serveRequest(operation, [&] {
            m_clientDNs = toVector<std::string>(dns);
            const std::shared_lock lock(g_dataMutex);
            m_typeKnown = cache.typeIsExist(m_type);
            if (m_typeKnown) m_clientSet.insert(m_clientDNs.begin(), m_clientDNs.end());
            KIV_INFO("%s>>success, return!", operation);
            return rc::kOk;
        });
    }

    bool next(std::vector<ListPart<std::string>>& parts) override {
        const std::shared_lock lock(g_dataMutex);
        if (m_compared < m_clientDNs.size()) {
            ListPart<std::string>& part = parts.emplace_back();
            const size_t end = std::min(m_clientDNs.size(), m_compared + kDNsPerPiece);
            for (; m_compared < end; ++m_compared) {
                const std::string& dn = m_clientDNs[m_compared];
                if (!m_typeKnown || !m_cache.dnIsExist(dn)) part.elements.push_back(dn);
            }
            return m_compared < m_clientDNs.size() || m_typeKnown;
        }
        if (!m_typeKnown || m_result != rc::kOk) return false;
        ListPart<std::string>& part = parts.emplace_back(ListPart<std::string>{.list = 1});
        const std::optional<int32_t> last =
            m_cache.getDiffData(m_clientSet, m_type, m_after, kDNsPerPiece, part.elements);
        if (!last) return false;
        m_after = *last;
        return true;
    }

private:
    const Cache& m_cache;
    const int32_t m_type;
    DNVec m_clientDNs;
    std::set<std::string> m_clientSet;
    bool m_typeKnown = false;
    size_t m_compared = 0;  ///< Of the client's DNs.
    int32_t m_after = std::numeric_limits<int32_t>::min();
};

/// What changed since the client's timer, read from the journal a part at a time.
class Changes : public ChangesInPieces {
public:
    static constexpr char kOperation[] = "NEMgrIntfImpl::SyncData";

    Changes(const AttrTagSeq& attrs, int32_t timer) : m_timer(timer) {
        AttrNames names;
        for (const std::string& name : toVector<std::string>(attrs)) names.insert(lowerCase(name));
        const auto reached = static_cast<uint32_t>(std::max(timer, 0));
        m_parts.emplace(std::move(names), reached);
        m_result = serveRequest(kOperation, [&] {
            KIV_INFO("%s>>timer(%ld)aTimer(%ld).", "SyncData", timer, reached);
            const int result = start(reached);
            if (result != rc::kOk) {
                KIV_ERROR("NEMgrIntfImpl::SyncData>> sync all data fail,retcode=%ld", result);
                m_done = true;
                return result;
            }
            m_timer = static_cast<int32_t>(m_parts->timerReached());
            KIV_INFO("NEMgrIntfImpl::SyncData>> retcode:%ld, ret timer:%ld!", rc::kOk, m_timer);
            return rc::kOk;
        });
        m_done = m_done || m_result != rc::kOk;
    }

    int32_t timer() const override { return m_timer; }

    bool next(std::vector<ListPart<std::string>>& parts) override {
        constexpr int kMostSteps = 16;
        size_t dns = 0;
        for (int step = 0; !m_done && step < kMostSteps && dns < kDNsPerPiece; ++step) {
            const DataRead lock;
            size_t list = 0;
            std::vector<std::string> found;
            m_done = !m_parts->next(kDNsPerPiece, list, found);
            dns += found.size();
            if (found.empty()) continue;
            if (parts.empty() || parts.back().list != list) parts.push_back({.list = list});
            std::ranges::move(found, std::back_inserter(parts.back().elements));
        }
        return !m_done;
    }

private:
    int start(uint32_t timer) {
        const DataRead lock;
        // As in one call: a client at the change timer or beyond cannot be told what it has missed.
        if (const uint32_t changeTimer = KIVUtils::getSyncTimer(); timer >= changeTimer) {
            KIV_WARN("NEMgrImpl::syncData>>client timer(%u) is ahead of the change timer(%u), fail(%d).", timer,
                     changeTimer, rc::kFailed);
            return rc::kFailed;
        }
        if (const int result = m_parts->start(); result != rc::kOk) {
            KIV_ERROR(" NEMgrImpl::syncData>>synchronize failed, %ld", result);
            return result;
        }
        return rc::kOk;
    }

    std::optional<SyncInParts> m_parts;
    int32_t m_timer;
    bool m_done = false;
};

}  // namespace

std::unique_ptr<NEsInPieces> getNEByParentNEInPieces(const DNSeq& dns, KIV_POLICY policy) {
    static constexpr char kOperation[] = "NEMgrIntfImpl::GetNEByParentNE";
    return std::make_unique<NEsBelow>(kOperation, "getNEByPNE_neint", dns, [&]() -> NEsBelow::FindIDs {
        const auto depth = mapPolicy(kOperation, policy, KIV_POLICY_C::kRecursive);
        if (!depth) return nullptr;
        return [depth = *depth](const std::string& parent) {
            std::vector<int32_t> objIDs;
            NECacheMgr::instance()->CvtDNSetToObjIDVec(NEMgrImpl::childNEsOf(parent, depth), objIDs);
            return std::optional(std::move(objIDs));
        };
    });
}

std::unique_ptr<NEsInPieces> getNEBySubnetInPieces(const DNSeq& dns, KIV_POLICY policy) {
    static constexpr char kOperation[] = "SNMgrIntfImpl::GetNEBySubnet";
    const auto start = [&]() -> NEsBelow::FindIDs {
        // No subnet asks for no policy.
        const auto depth = dns.length() == 0 ? std::optional(KIV_POLICY_C::kPlain)
                                             : mapPolicy(kOperation, policy, KIV_POLICY_C::kRecursive);
        if (!depth) return nullptr;
        return [depth = *depth](const std::string& dn) -> std::optional<std::vector<int32_t>> {
            const int32_t objID = SubnetCacheMgr::instance()->queryObjIDByDN(dn);
            if (objID != kNotCached) return SNMgrImpl::neIDsInSubnet(objID, depth);
            KIV_WARN(" SNMgrImpl::GetNEBySubnet>>queryObjIDByDN failed! the sn_dn is %s.", dn);
            return std::nullopt;
        };
    };
    return std::make_unique<NEsBelow>(kOperation, "GetNEBySub_neint", dns, start,
                                      "SNMgrIntfImpl::GetNEBySubnet>> GetNEBySubnet fail,retcode = %ld");
}

std::unique_ptr<RelativesInPieces> getNEDNByParentNEInPieces(const DNSeq& dns, KIV_POLICY policy) {
    return std::make_unique<ChildDNs>(dns, policy);
}

std::unique_ptr<RelativesInPieces> queryRelationByDNInPieces(const DNSeq& dns, int32_t level) {
    constexpr int32_t kDeepestLevel = 1024;
    const int32_t bounded = std::clamp(level, -kDeepestLevel, kDeepestLevel);
    if (level < bounded)
        KIV_INFO("SNMgrIntfImpl::QueryRelationByDN>>iLevel is smaller than KIV_DN_MIN_CHILDRENS_LEVEL!");
    if (level > bounded)
        KIV_INFO("SNMgrIntfImpl::QueryRelationByDN>>iLevel is bigger than KIV_DN_MAX_ANCESTORS_LEVEL!");
    return std::make_unique<RelativesOf>(dns, bounded);
}

std::unique_ptr<RelationsInPieces> queryNERelationInPieces(const std::string& condition) {
    return std::make_unique<RelationsThatMeet>(condition);
}

std::unique_ptr<ChangesInPieces> syncDataInPieces(const AttrTagSeq& attrs, int32_t timer) {
    return std::make_unique<Changes>(attrs, timer);
}

std::unique_ptr<DNsInPieces> compareAllDataInPieces(Compared compared, const DNSeq& dns, uint32_t type) {
    switch (compared) {
        case Compared::kNEs:
            return std::make_unique<ComparedInPieces<NECacheMgr>>("NEMgrIntfImpl::CompareAllData",
                                                                  *NECacheMgr::instance(), dns, type);
        case Compared::kSubnets:
            return std::make_unique<ComparedInPieces<SubnetCacheMgr>>("SNMgrIntfImpl::CompareAllData",
                                                                      *SubnetCacheMgr::instance(), dns, type);
        case Compared::kLinks: break;
    }
    return std::make_unique<ComparedInPieces<LinkCacheMgr>>("LinkMgrIntfImpl::CompareAllData",
                                                            *LinkCacheMgr::instance(), dns, type);
}

}  // namespace Oxelkiv
