#include "kiv_impl/extend/ExtendControl.h"

#include <set>

#include "kiv_impl/core/Locks.h"
#include "kiv_impl/core/Sequences.h"
#include "kiv_impl/extend/BaseNEExtend.h"
#include "platform/db/KivTimeCounter.h"
#include "platform/trace/Trace.h"

namespace Oxelkiv {
namespace {

bool wasRegisteredWithSecurity(const ModifyAttrEvt& former) {
    for (const ModifyAttr& attr : elementsOf(former.attrs)) {
        if (std::string_view(attr.name) == "secu_reg") return toInt32(attr.value.in()) == 1;
    }
    return false;
}

bool concernsSecurity(std::string_view attribute) {
    return attribute == "type" || attribute == "version" || attribute == "secu_reg" || attribute == "secu_class";
}

}  // namespace

const std::string& ExtendControl::refuserOf(std::string_view dn) const {
    static const std::string kNone;
    if (const auto found = m_refusers.find(dn); found != m_refusers.end()) return found->second;
    const auto unnamed = m_refusers.find("");
    return unnamed != m_refusers.end() ? unnamed->second : kNone;
}

bool ExtendControl::isSecurityModule(const std::string& dllName) {
    return dllName.find("KIVExtend_SM") != std::string::npos;
}

void ExtendControl::FilterSMExtendNEAttr(const ModifyInfoSeq& former, const ModifyInfoSeq& changes,
                                         const std::string& dllName, ModifyInfoSeq& visible) {
    if (!isSecurityModule(dllName)) {
        visible = changes;
        return;
    }
    std::set<std::string_view> secureDNs;
    for (const ModifyAttrEvt& ne : elementsOf(former)) {
        if (wasRegisteredWithSecurity(ne)) secureDNs.insert(ne.dn.in());
    }
    visible.length(0);
    for (const ModifyAttrEvt& change : elementsOf(changes)) {
        ModifyAttrEvt kept;
        kept.dn = change.dn;
        for (const ModifyAttr& attr : elementsOf(change.attrs)) {
            if (concernsSecurity(attr.name.in()) && !secureDNs.contains(change.dn.in())) {
                KIV_WARN("ExtendControl::FilterSMExtendNEAttr>> dn:%s, attrName:%s secu_reg=false", change.dn.in(),
                         attr.name.in());
            } else {
                append(kept.attrs, attr);
            }
        }
        if (kept.attrs.length() > 0) append(visible, kept);
    }
}

int ExtendControl::getNESysInfo(const std::string& ipaddr, int32_t kind, SnmpPara& snmp, std::string& sysObjectID,
                                std::string& value) {
    for (const auto& [loadOrder, item] : ExtendFactory::instance()->extensions<BaseNEExtend>()) {
        if (ExtendFuncCfg func; getOperateInfo(item, "getNESysInfo", func) != rc::kOk) continue;
        const KivTimeCounter timer(item.dllName, kKivModule, false, 0);
        const ExtensionCallScope scope;
        const int result = item.extend->getNESysInfo(ipaddr, kind, snmp, sysObjectID, value);
        KIV_INFO(
            "ExtendControl::getNESysInfo>> strIP:%s,eSysType:%ld,strSysOID:%s,strSysInfo:%s,extend order:%ld, "
            "retcode:%ld, extend dll: %s",
            ipaddr, kind, sysObjectID, value, loadOrder, result, item.dllName);
        if (result != rc::kOk) return result;
    }
    return rc::kOk;
}

}  // namespace Oxelkiv
