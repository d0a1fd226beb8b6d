#pragma once

#include <cstdint>
#include <vector>

namespace Oxelkiv {

/// The answer of a plug-in that does not implement a query.
inline constexpr int TM_LB_NOTIMPL = -100;

/// A device type as a sibling product names it: the values of an NE type's features "DevTypeID" and "DevVersionID".
struct DevTypePair {
    uint16_t devType = 0;
    int32_t devVersion = 0;
};

/// The topology plug-in of a sibling product. Its library exports `ProductTopoManager* createInstance()` with C
/// linkage; the service owns the object. The order of the operations is part of the binary interface.
class ProductTopoManager {
public:
    virtual ~ProductTopoManager() = default;

    /// The results of these two are not examined.
    virtual int init(int startArgument) = 0;
    virtual int fini() = 0;

    /// These give 0, TM_LB_NOTIMPL or a failure code, and are called from several threads at once.
    virtual int GetDisplayNETypes(std::vector<int32_t>& types) = 0;
    virtual int GetDisplayDevTypes(std::vector<DevTypePair>& types) = 0;
};

}  // namespace Oxelkiv
