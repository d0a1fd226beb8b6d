#include "kiv_impl/service/ImportMgrIntfImpl.h"

#include <shared_mutex>
#include <unordered_map>

#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/KIVLogMgr.h"
#include "kiv_impl/persistence/CDBManagerIDMgr.h"
#include "kiv_impl/service/InterfaceFacade.h"
#include "kiv_impl/service/LinkMgrIntfImpl.h"
#include "kiv_impl/service/NEMgrIntfImpl.h"
#include "platform/api/KIVUtility.h"

namespace Oxelkiv {
namespace {

/// What the import frame knows of NEs. `build` reads the caches; its caller holds `g_dataMutex` for
/// reading.
struct NEImport {
    using Record = ImportNE_C;
    using Object = NE_C;
    using Objects = NESeq;
    using Cache = NECacheMgr;
    static constexpr char kOperation[] = "ImportMgrIntfImpl::NESeqImport";
    static constexpr char kNoun[] = "NE";
    static constexpr char kNoLabel[] = "label is empty!";
    static constexpr size_t kMaxRecords = 200;
    static constexpr int kAudited = KIVLogMgr::kImportNE;

    static int build(const ImportNE_C& record, NE_C& ne) {
        const int parents = SubnetCacheMgr::instance()->getDNByLabel(record.parentlabel, ne.parent_sn);
        if (parents > 1) {
            return refusal(rc::kAmbiguousParentLabel,
                           "%s>>import NE check failed,exist parentlabel = %s more than two!", kOperation,
                           record.parentlabel);
        }
        if (parents == 0) {
            return refusal(rc::kNoParentSubnet, "%s>>import NE check failed, parentlabel = %s not exist!", kOperation,
                           record.parentlabel);
        }
        ne.type = kVirtualNEType;
        ne.label = record.label;
        ne.ipaddr = record.ipaddr;
        ne.memo = record.memo;
        ne.owner = "kiv";
        ne.extendAttrs = {{"PosX", formatText("%g", record.posX)}, {"PosY", formatText("%g", record.posY)}};
        return rc::kOk;
    }

    static int create(NESeq& nes, ResultDescSeq& results) { return NEMgrIntfImpl().CreateNESeq(nes, results); }
};

/// The same for links.
struct LinkImport {
    using Record = ImportLink_C;
    using Object = Link_C;
    using Objects = LinkSeq;
    using Cache = LinkCacheMgr;
    static constexpr char kOperation[] = "ImportMgrIntfImpl::LinkSeqImport";
    static constexpr char kNoun[] = "Link";
    static constexpr char kNoLabel[] = "label not exist!";
    static constexpr size_t kMaxRecords = 800;
    static constexpr int kAudited = KIVLogMgr::kImportLink;
    static constexpr int32_t kLinkType = 10;

    static int build(const ImportLink_C& record, Link_C& link) {
        const auto& [label, left, right] = record;
        if (const int code = findEnd("left", left, rc::kAmbiguousLeftLabel, rc::kNoLeftEnd, link.left_ne)) return code;
        if (const int code = findEnd("right", right, rc::kAmbiguousRightLabel, rc::kNoRightEnd, link.right_ne))
            return code;
        if (left == right) {
            return refusal(rc::kEqualEnds, "%s>>import Link check failed, leftlabel = %s is same as rightlabel = %s",
                           kOperation, left, right);
        }
        link.type = kLinkType;
        link.label = label;
        link.direction = 1;
        link.sync = 1;
        return rc::kOk;
    }

    /// Finds the one subnet or NE that carries the label, or gives the code for several or for none.
    static int findEnd(const char* side, const std::string& label, int ambiguous, int missing, std::string& dn) {
        const int ends =
            SubnetCacheMgr::instance()->getDNByLabel(label, dn) + NECacheMgr::instance()->getDNByLabel(label, dn);
        if (ends > 1)
            return refusal(ambiguous, "%s>>import Link check failed,exist %slabel = %s more than two!", kOperation,
                           side, label);
        if (ends == 0)
            return refusal(missing, "%s>>import Link check failed, %slabel = %s is not exist!", kOperation, side,
                           label);
        return rc::kOk;
    }

    static int create(LinkSeq& links, ResultDescSeq& results) {
        return LinkMgrIntfImpl().CreateLinkSeq(links, results);
    }
};

/// Whether a creation request with this result has left any of its objects in place.
bool createdAny(int result) {
    return result == rc::kOk || result == rc::kPartial || result == rc::kNECreationRefused ||
           result == rc::kSecurityRefused;
}

/// One import of a batch that is neither empty nor too large.
template <class Kind>
class Import {
public:
    explicit Import(std::vector<typename Kind::Record> records) : m_records(std::move(records)) {}

    int run(const std::string& user, ImportResultDescSeq& results) {
        const bool passed = checkRecords();
        const int result = passed ? create() : rc::kFailed;
        convertVectorToSeq(m_refused, results);
        if (result != rc::kOk) {
            KIV_ERROR("%s>>import %s %s retcode=%ld,fail size=%ld", Kind::kOperation, Kind::kNoun,
                      passed ? "execute" : "check", result, m_refused.size());
        }
        audit(user, result);
        return result;
    }

private:
    bool checkRecords() {
        const DataRead lock;
        std::set<std::string> labels;
        for (const auto& record : m_records) {
            if (const int code = check(record, labels)) m_refused.push_back({record.label, code});
            labels.insert(record.label);
        }
        return m_refused.empty();
    }

    int check(const typename Kind::Record& record, const std::set<std::string>& earlierLabels) {
        const std::string& label = record.label;
        if (KIVUtility::CheckLabelCaseSensitive(label, earlierLabels) || Kind::Cache::instance()->labelIsExist(label)) {
            return refusal(rc::kLabelInUse, "%s>>import %s check failed, label = %s exist!", Kind::kOperation,
                           Kind::kNoun, label);
        }
        if (label.empty())
            return refusal(rc::kEmptyLabel, "%s>>import %s check failed, %s", Kind::kOperation, Kind::kNoun,
                           Kind::kNoLabel);
        return Kind::build(record, m_objects.emplace_back());
    }

    /// A result that names no object of the batch, as an extension's may, keeps its DN in place of a label.
    int create() {
        auto objects = toSequence<typename Kind::Objects>(m_objects);
        ResultDescSeq failures;
        const int result = Kind::create(objects, failures);
        convertSeqToVector(objects, m_objects);

        std::unordered_map<std::string, std::string> labelByDN;
        for (const auto& object : m_objects) labelByDN.emplace(object.dn, object.label);
        DNSet failed;
        for (const auto& [dn, code] : toVector<ResultDesc_C>(failures)) {
            m_refused.push_back({labelByDN.try_emplace(dn, dn).first->second, code});
            failed.insert(dn);
        }
        for (const auto& object : m_objects) {
            if (createdAny(result) && !failed.contains(object.dn)) m_done.push_back(object.label);
        }
        return result;
    }

    /// Of a single record that was refused, the audit record gives the reason.
    void audit(const std::string& user, int result) const {
        const KIVOpResultDesc summary{.text = m_records.front().label,
                                      .succNum = static_cast<uint32_t>(m_done.size()),
                                      .failNum = static_cast<uint32_t>(m_records.size() - m_done.size())};
        const bool hasOneReason = m_records.size() == 1 && m_refused.size() == 1 && m_done.empty();
        KIVLogMgr::WriteLog(user, Kind::kAudited, hasOneReason ? m_refused.front().code : result, summary, m_done);
    }

    const std::vector<typename Kind::Record> m_records;
    std::vector<typename Kind::Object> m_objects;
    std::vector<ImportResultDesc_C> m_refused;
    /// The labels of the objects that were created.
    std::vector<std::string> m_done;
};

template <class Kind, class Records>
int serveImport(const std::string& user, const Records& records, ImportResultDescSeq& results) {
    results.length(0);
    return serveHolding(g_importMutex, Kind::kOperation, [&] {
        if (records.length() == 0) {
            KIV_WARN("%s>>no %s to be imported!", Kind::kOperation, Kind::kNoun);
            return rc::kOk;
        }
        if (records.length() > Kind::kMaxRecords) {
            return refusal(rc::kFailed, "%s>>the %s count to be more than %d!", Kind::kOperation, Kind::kNoun,
                           Kind::kMaxRecords);
        }
        return Import<Kind>(toVector<typename Kind::Record>(records)).run(user, results);
    });
}

}  // namespace

int ImportMgrIntfImpl::NESeqImport(const std::string& user, const ImportNESeq& nes,
                                   ImportResultDescSeq& results) const {
    return serveImport<NEImport>(user, nes, results);
}

int ImportMgrIntfImpl::LinkSeqImport(const std::string& user, const ImportLinkSeq& links,
                                     ImportResultDescSeq& results) const {
    return serveImport<LinkImport>(user, links, results);
}

}  // namespace Oxelkiv
