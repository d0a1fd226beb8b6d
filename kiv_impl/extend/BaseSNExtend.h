#pragma once

#include <cstdint>
#include <string>

#include "idl/Topology.hh"

namespace Oxelkiv {

/// What a plug-in implements to take part in the changes of subnets, on the terms of BaseNEExtend.
class BaseSNExtend {
public:
    virtual int32_t createSubnet(const Subnet& /*subnet*/, int32_t /*timeTag*/) { return 0; }
    virtual int32_t rollbackCreateSubnet(const Subnet& /*subnet*/) { return 0; }

    virtual int32_t deleteSubnet(const DNLabelPair& /*subnet*/, KIV_POLICY /*policy*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual bool canBeDeletedSN(const DNLabelPair& /*subnet*/, KIV_POLICY /*policy*/) { return true; }

    virtual int32_t modifySubnet(const DNLabelPair& /*subnet*/, const ModifyAttrSeq& /*values*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifySubnet(const DNLabelPair& /*subnet*/, const ModifyAttrSeq& /*former*/) { return 0; }

    virtual int32_t modifySubnetSeq(const ModifyInfoSeq& /*changes*/, ResultDescSeq& /*refused*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifySubnetSeq(const ModifyInfoSeq& /*former*/) { return 0; }

    virtual int32_t moveSubnet(const std::string& /*newParent*/, const DNSeq& /*subnets*/, ResultDescSeq& /*refused*/,
                               int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackMoveSN(const DNPairSeq& /*formerParents*/) { return 0; }

protected:
    BaseSNExtend() = default;
    ~BaseSNExtend() = default;
};

}  // namespace Oxelkiv

/// Exported by a plug-in that has a subnet extension.
extern "C" Oxelkiv::BaseSNExtend* create_extendSN();
