#pragma once

#include <cstdint>
#include <string>

#include "idl/Topology.hh"

namespace Oxelkiv {

/// What a plug-in implements to take part in the changes of NE groups, on the terms of BaseNEExtend.
class BaseNEGroupExtend {
public:
    virtual int32_t createNEGroup(const NEGroup& /*group*/, int32_t /*timeTag*/) { return 0; }
    virtual int32_t rollbackCreateNEGroup(const NEGroup& /*group*/) { return 0; }

    virtual int32_t deleteNEGroup(const std::string& /*dn*/, KIV_POLICY /*policy*/, int32_t /*timeTag*/) { return 0; }
    virtual bool canBeDeletedNEGroup(const std::string& /*dn*/, KIV_POLICY /*policy*/) { return true; }

    virtual int32_t modifyNEGroup(const ModNEGroup& /*change*/, const ModNEGroup& /*former*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifyNEGroup(const ModNEGroup& /*change*/, const ModNEGroup& /*former*/) { return 0; }

protected:
    BaseNEGroupExtend() = default;
    ~BaseNEGroupExtend() = default;
};

}  // namespace Oxelkiv

/// Exported by a plug-in that has an NE-group extension.
extern "C" Oxelkiv::BaseNEGroupExtend* create_extendNEGroup();
