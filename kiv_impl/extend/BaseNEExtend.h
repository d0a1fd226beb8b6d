#pragma once

#include <cstdint>
#include <string>

#include "idl/Topology.hh"

namespace Oxelkiv {

/// The result with which `createNE` refuses an NE and asks for its own `rollbackCreateNE` too.
inline constexpr int32_t kRefuseAndRollBackSelf = 1009;

/// What a plug-in implements to take part in the changes of NEs; docs/extensions.md is the guide. An operation
/// accepts with 0, which is all that it does unless it is overridden. Built plug-ins rely on the order of the
/// operations.
///
/// ExtendControl makes the calls of a change while the request holds g_intfMutex and not g_dataMutex, also those that
/// run on threads of their own; `getNESysInfo` comes from a discovery without any lock. One object serves them all.
class BaseNEExtend {
public:
    virtual int32_t createNE(const NE& /*ne*/, int32_t /*timeTag*/) { return 0; }
    virtual int32_t rollbackCreateNE(const NE& /*ne*/) { return 0; }

    /// `ne` has the extend attribute "srcSubnet".
    virtual int32_t deleteNE(const OriginalInfo& /*ne*/, int32_t /*timeTag*/) { return 0; }
    virtual bool canBeDeletedNE(const DNLabelPair& /*ne*/) { return true; }

    virtual int32_t modifyNEAttr(const DNLabelPair& /*ne*/, const ModifyAttrSeq& /*values*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifyNEAttr(const DNLabelPair& /*ne*/, const ModifyAttrSeq& /*former*/) { return 0; }

    virtual int32_t modifyNEAttrSeq(const ModifyInfoSeq& /*changes*/, ResultDescSeq& /*refused*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifyNEAttrSeq(const ModifyInfoSeq& /*former*/) { return 0; }

    virtual int32_t modifyPrimaryStatus(const std::string& /*dn*/, const int16_t& /*status*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifyPriStatus(const std::string& /*dn*/, const int16_t& /*former*/) { return 0; }

    virtual int32_t modifySecondStatus(const std::string& /*dn*/, const std::string& /*status*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifySecStatus(const std::string& /*dn*/, const std::string& /*former*/) { return 0; }

    /// Declared in the XML file as "modifyFeatrue", the spelling that installed plug-ins use.
    virtual int32_t modifyFeature(const std::string& /*dn*/, const FeatureSeq& /*features*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifyFeature(const std::string& /*dn*/, const FeatureSeq& /*former*/) { return 0; }

    /// Each of `nes` has the extend attributes "srcSubnet" and "dstSubnet", and no label.
    virtual int32_t moveNE(const std::string& /*newParent*/, const OriginalInfoSeq& /*nes*/, ResultDescSeq& /*refused*/,
                           int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackMoveNE(const DNPairSeq& /*formerParents*/) { return 0; }

    /// May rewrite what was read from a device: its sysObjectID (`kind` 0), sysName (1) or sysDescr (2). The secrets
    /// in `snmp` are in the clear.
    virtual int32_t getNESysInfo(const std::string& /*ipaddr*/, int32_t /*kind*/, SnmpPara& /*snmp*/,
                                 std::string& /*sysObjectID*/, std::string& /*value*/) {
        return 0;
    }

protected:
    BaseNEExtend() = default;
    ~BaseNEExtend() = default;  ///< The service never deletes an extension.
};

}  // namespace Oxelkiv

/// Exported by a plug-in that has an NE extension.
extern "C" Oxelkiv::BaseNEExtend* create_extendNE();
