#pragma once

#include <cstdint>

#include "idl/Topology.hh"

namespace Oxelkiv {

/// What a plug-in implements to take part in the changes of links, on the terms of BaseNEExtend.
class BaseLinkExtend {
public:
    /// Never called; it keeps the later operations in their places.
    virtual int32_t createLink(const Link& /*link*/, int32_t /*timeTag*/) { return 0; }
    virtual int32_t createLinkSeq(const LinkSeq& /*links*/, ResultDescSeq& /*refused*/, int32_t /*timeTag*/) {
        return 0;
    }
    /// Never called either.
    virtual int32_t reservedLinkOperation() { return 0; }
    virtual int32_t rollbackCreateLink(const LinkSeq& /*refused*/) { return 0; }

    virtual int32_t deleteLink(const DNLabelPairSeq& /*links*/, int32_t /*timeTag*/) { return 0; }
    virtual bool canBeDeletedLink(const DNLabelPair& /*link*/) { return true; }

    virtual int32_t modifyLinkAttr(const DNLabelPair& /*link*/, const ModifyAttrSeq& /*values*/, int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifyLinkAttr(const DNLabelPair& /*link*/, const ModifyAttrSeq& /*former*/) { return 0; }

    virtual int32_t modifyLinkAttrSeq(const ModifyInfoSeq& /*changes*/, ResultDescSeq& /*refused*/,
                                      int32_t /*timeTag*/) {
        return 0;
    }
    virtual int32_t rollbackModifyLinkAttrSeq(const ModifyInfoSeq& /*former*/) { return 0; }

protected:
    BaseLinkExtend() = default;
    ~BaseLinkExtend() = default;
};

}  // namespace Oxelkiv

/// Exported by a plug-in that has a link extension.
extern "C" Oxelkiv::BaseLinkExtend* create_extendLink();
