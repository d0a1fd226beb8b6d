#pragma once

#include <string>

#include "idl/Topology.hh"

namespace Oxelkiv {

/// The batch imports, whose records name objects by their labels. An import holds `g_importMutex` from its start to its
/// return. It checks every record against the caches, whatever the label settings allow, and one that fails stops them
/// all with `rc::kFailed`. Otherwise they go to one creation request, whose result is the import's.
///
/// Results name records by their labels. Unless the batch is empty or too large, `user` gets one audit record.
class ImportMgrIntfImpl {
public:
    /// Creates up to 200 virtual NEs.
    int NESeqImport(const std::string& user, const ImportNESeq& nes, ImportResultDescSeq& results) const;
    /// Creates up to 800 links between NEs or subnets.
    int LinkSeqImport(const std::string& user, const ImportLinkSeq& links, ImportResultDescSeq& results) const;
};

}  // namespace Oxelkiv
