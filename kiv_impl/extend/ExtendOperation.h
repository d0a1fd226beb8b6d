#pragma once

#include <cstdint>

#include "platform/trace/Trace.h"

namespace Oxelkiv {

/// The number under which the trace of an extension thread names its operation.
enum class ExtendTaskCode : int32_t {
    kNone = 0,  ///< The operation has no threads: an entry without `isSync` is not called at all.
    kCreate = 1,
    kDelete = 2,
    kModify = 3,
    kPrimaryStatus = 4,
    kSecondStatus = 5,
    kFeature = 6,
    kMove = 7,
};

/// One forward operation of the extensions: its configured name, and what is traced around its calls. A null text is
/// not traced. Each comment names a text's arguments, of which it may leave out the last ones. The texts stand as they
/// have always been written, irregular spellings included, so each operation spells out its own instead of deriving
/// them from its name.
struct ExtendOperation {
    const char* name = nullptr;
    ExtendTaskCode task = ExtendTaskCode::kNone;
    bool isTimed = false;
    TraceLevel undeclaredLevel = kTraceInfo;
    const char* undeclared = nullptr;      ///< load order
    const char* emptyBatch = nullptr;      ///< load order
    const char* returned = nullptr;        ///< the ExtendSubject, load order, result, library, objects named
    const char* threw = nullptr;           ///< library
    const char* threadStarting = nullptr;  ///< none
    const char* threadFailed = nullptr;    ///< none
    const char* rollingBack = nullptr;     ///< the refuser's load order
    const char* rolledBack = nullptr;      ///< what was undone, result, library
    const char* rollbackThrew = nullptr;   ///< the refuser's library
};

/// How traces name the object of a call: by label and DN, by DN, or for a batch not at all.
struct ExtendSubject {
    const char* dn = nullptr;
    const char* label = nullptr;
};

}  // namespace Oxelkiv
