#pragma once

#include <cstdint>

namespace Oxelkiv {

/// What an event is about. Clients rely on the numbers.
enum class EventClass : int16_t {
    kNE = 1,
    kSubnet = 2,
    kLink = 3,
    kMaintainer = 4,
    kDevMaintain = 5,
    kNEGroup = 6,
    kDevSnmp = 7,
    kDefaultSnmp = 8,
    kDiscovery = 9,
    kService = 10,
    kCommand = 11,
    kNERelation = 12,
};

/// What happened. A change of NEs or subnets is announced in phases around the extensions: partDone(action), then
/// rolledBack(action) for the objects that an extension refused, then the action itself.
enum class EventAction : int16_t {
    kCreate = 1,
    kDelete = 2,
    kUpdate = 3,
    kPrimaryStatus = 4,
    kSecondaryStatus = 5,
    kFeature = 6,
    kType = 7,
    kMove = 8,
    kUpgrade = 9,
    kBatchUpdate = 10,
    kDiscoveryPlan = 11,
    kDiscoveryResult = 12,
    kDiscovered = 13,  ///< a request to create a discovered device
    kStart = 14,
    kCommandResult = 15,
    kAutoCreate = 16,
    kDeletedSnmp = 17,  ///< the SNMP parameters of deleted NEs
};

constexpr EventAction partDone(EventAction action) {
    return static_cast<EventAction>(100 + static_cast<int>(action));
}

constexpr EventAction rolledBack(EventAction action) {
    return static_cast<EventAction>(200 + static_cast<int>(action));
}

/// The time tag of an event that belongs to no journalled change. Such an event never advances the change timer.
inline constexpr int32_t kNoTimeTag = -1;

/// In place of a delete policy: the event carries none.
inline constexpr int32_t kNoPolicy = 3;

/// Whether an event is the last of its change, and so advances the change timer.
inline constexpr bool kAdvanceTimer = true;
inline constexpr bool kKeepTimer = false;

}  // namespace Oxelkiv
