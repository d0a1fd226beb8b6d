#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "idl/Topology.hh"
#include "kiv_impl/core/ResultCodes.h"
#include "kiv_impl/extend/ExtendFactory.h"
#include "kiv_impl/extend/ExtendThreads.h"

namespace Oxelkiv {

struct ExtendOperation;
template <class Extend>
class ExtendWalk;

/// Runs the extensions around one request's change, which is already committed; docs/extensions.md says who is called
/// and who is rolled back. Undoing a refused change in the service itself is the caller's work.
///
/// It lives on the request's stack, under g_intfMutex but outside g_dataMutex, so that an extension may query the
/// service. The destructor waits for the asynchronous calls, which work on copies of their arguments.
class ExtendControl {
public:
    /// The moved objects by their former parent.
    using MovedByParent = std::map<std::string, std::vector<std::string>>;
    /// The source and the destination subnet of each moved NE.
    using SubnetsByNE = std::map<std::string, std::pair<std::string, std::string>>;

    /// The time tag is the change timer of the change.
    explicit ExtendControl(int32_t timeTag = 0) : m_timeTag(timeTag) {}
    void setTimeTag(int32_t timeTag) { m_timeTag = timeTag; }

    // Creation. `failures` is replaced by one record per refused object.

    /// The code of the last record: rc::kNECreationRefused, or rc::kSecurityRefused from the security module.
    int createExtendNE(const NESeq& nes, ResultDescSeq& failures);
    /// rc::kExtensionRefused when any object was refused.
    int createExtendSubnet(const SubnetSeq& subnets, ResultDescSeq& failures);
    int createExtendNEGroup(const NEGroupSeq& groups, ResultDescSeq& failures);
    /// Appends the extensions' own records, which may repeat a link or name one outside the batch. The result is
    /// rc::kFailed when an extension's turn came with no link left, else rc::kOk.
    int createExtendLink(const LinkSeq& links, ResultDescSeq& failures);

    // Deletion. A check splits the objects before the delete, keeping their order; an exception of a subnet or group
    // check leaves it. A delete tells the extensions only after the check of its kind. All give rc::kOk.

    int canBeDeletedNE(const DNLabelPairSeq& nes, DNLabelPairSeq& allowed, DNLabelPairSeq& vetoed);
    int canBeDeletedSubnet(const DNLabelPairSeq& subnets, KIV_POLICY policy, DNLabelPairSeq& allowed,
                           DNLabelPairSeq& vetoed);
    int canBeDeletedLink(const DNLabelPairSeq& links, DNLabelPairSeq& allowed, DNLabelPairSeq& vetoed);
    int canBeDeletedNEGroup(const DNSeq& groups, KIV_POLICY policy, DNSeq& allowed, DNSeq& vetoed);
    /// No extension hears of an NE that is not in `subnetByNE`.
    int deleteExtendNE(const std::map<std::string, std::string>& subnetByNE, const DNLabelPairSeq& nes);
    int deleteExtendSubnet(const DNLabelPairSeq& subnets, KIV_POLICY policy);
    int deleteExtendLink(const DNLabelPairSeq& links);
    int deleteExtendNEGroup(const DNSeq& groups, KIV_POLICY policy);

    // Modification of one object: rc::kExtensionRefused after a refusal.

    int modifyExtendNEAttr(const DNLabelPair& ne, const ModifyAttrSeq& values, const ModifyAttrSeq& former);
    int modifyExtendSubnet(const DNLabelPair& subnet, const ModifyAttrSeq& values, const ModifyAttrSeq& former);
    int modifyExtendLinkAttr(const DNLabelPair& link, const ModifyAttrSeq& values, const ModifyAttrSeq& former);

    // Modification of several objects, one by one. `passed` and `failures` are replaced; the result is
    // rc::kExtensionRefused when any object was refused.

    /// `former` has one record for each change, at the same position.
    int modifyExtendNEGroup(const ModNEGroupSeq& changes, const ModNEGroupSeq& former, ResultDescSeq& failures);
    /// Whether modifyExtendNEGroup() shows any extension the former records. The first call loads the extensions.
    static bool showsFormerNEGroups();
    int modifyNEPrimaryStatus(const PriStatusSeq& changes, const PriStatusSeq& former, PriStatusSeq& passed,
                              ResultDescSeq& failures);
    int modifyNESecondStatus(const SecStatusSeq& changes, const SecStatusSeq& former, SecStatusSeq& passed,
                             ResultDescSeq& failures);
    int modifyNEFeature(const ModiNEFeatureSeq& changes, const ModiNEFeatureSeq& former, ModiNEFeatureSeq& passed,
                        ResultDescSeq& failures);

    // Modification of a batch as a whole. `remaining` is replaced by what nobody refused; the former values of the rest
    // are appended to `toRestore` and their records to `failures`. The result is that of createExtendLink().

    int modifyExtendNEAttrSeq(const ModifyInfoSeq& changes, const ModifyInfoSeq& former, ModifyInfoSeq& remaining,
                              ModifyInfoSeq& toRestore, ResultDescSeq& failures);
    int modifyExtendSNAttrSeq(const ModifyInfoSeq& changes, const ModifyInfoSeq& former, ModifyInfoSeq& remaining,
                              ModifyInfoSeq& toRestore, ResultDescSeq& failures);
    int modifyExtendLinkAttrSeq(const ModifyInfoSeq& changes, const ModifyInfoSeq& former, ModifyInfoSeq& remaining,
                                ModifyInfoSeq& toRestore, ResultDescSeq& failures);

    // Moves. The first refusal ends the walk with rc::kExtensionRefused and appends the extension's own records to
    // `failures`, or one for every moved object when it named none or threw.

    /// An NE that is missing from either map also gives rc::kExtensionRefused, without a call or a record.
    int moveExtendNE(const std::string& newParent, const DNSeq& nes, const MovedByParent& formerParents,
                     const SubnetsByNE& subnets, ResultDescSeq& failures);
    int moveExtendSN(const std::string& newParent, const DNSeq& subnets, const MovedByParent& formerParents,
                     ResultDescSeq& failures);

    /// Lets the NE extensions rewrite a value read from a device (see BaseNEExtend), and gives the first result that is
    /// not 0. It needs no lock. An extension's exception leaves it.
    int getNESysInfo(const std::string& ipaddr, int32_t kind, SnmpPara& snmp, std::string& sysObjectID,
                     std::string& value);

    /// What of a batch of NE changes a library gets to see. The security module sees changes of type, version, secu_reg
    /// and secu_class only for NEs whose former secu_reg is 1; an NE with nothing else changed is left out.
    static void FilterSMExtendNEAttr(const ModifyInfoSeq& former, const ModifyInfoSeq& changes,
                                     const std::string& dllName, ModifyInfoSeq& visible);

    /// The library of the extension that refused the object in this runner's walks; for a refusal that named no object,
    /// that of the last such refusal. Empty when none refused.
    const std::string& refuserOf(std::string_view dn) const;

    /// The extension's first entry of that name; rc::kFailed when it has none.
    template <class Extend>
    static int getOperateInfo(const ExtendItem<Extend>& item, std::string_view name, ExtendFuncCfg& func) {
        const auto found = std::ranges::find(item.funcs, name, &ExtendFuncCfg::funcName);
        if (found == item.funcs.end()) return rc::kFailed;
        func = *found;
        return rc::kOk;
    }

private:
    template <class Extend>
    ExtendWalk<Extend> walkOf(const ExtendOperation& operation);
    static bool isSecurityModule(const std::string& dllName);

    int32_t m_timeTag;
    struct {
        bool nes = false;
        bool subnets = false;
        bool links = false;
        bool groups = false;
    } m_checked;
    ExtendThreads m_threads;
    /// The refusing library by refused DN; "" for a refusal that named no object.
    std::map<std::string, std::string, std::less<>> m_refusers;
};

}  // namespace Oxelkiv
