#pragma once

#include <memory>
#include <string>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/EventCodes.h"
#include "kiv_impl/core/KIVUtils.h"
#include "platform/event/EventChannel.h"
#include "platform/util/Singleton.h"

namespace Oxelkiv {

/// The one sender of the service's events, created at start and destroyed with the service object. It takes no lock;
/// whoever advances the change timer holds g_intfMutex for writing.
///
/// The send operations are static, so that nobody calls through a sender that is not there: without one they give
/// rc::kFailed and do nothing.
class EventMgr : public Singleton<EventMgr> {
public:
    /// Does not create the sender.
    static EventMgr* getInstance() { return existing(); }

    /// Stamps the event, advances the change timer when asked (whatever becomes of the push) and pushes it. A refused
    /// push gives rc::kFailed, an exception in it rc::kException.
    static int sendKIVEvent(KIVEvent& event, bool advance);

    /// A payload as an event carried it, for a later event that repeats it; null when nobody listened.
    using Sent = std::shared_ptr<const CORBA::Any>;

    /// Sends a copy of an interface sequence or record, with any SNMP secrets in it blanked. Nothing is copied when
    /// nobody listens. With `sent`, keeps there what the event carried; with `repeated`, carries that instead, unless
    /// it is null.
    template <class Payload>
    static int sendSeqEvent(EventClass eventClass, EventAction action, int32_t timeTag, const Payload& payload,
                            int32_t policy, bool advance, Sent* sent = nullptr, const Sent& repeated = nullptr) {
        return send(
            eventClass, action, timeTag, policy, advance,
            [&payload](CORBA::Any& data) { insert(data, std::make_unique<Payload>(payload)); }, sent, repeated);
    }

    /// The same for a service record, or a vector of them, that converts to `Payload`.
    template <class Payload, class Records>
    static int sendRecordEvent(EventClass eventClass, EventAction action, int32_t timeTag, const Records& records,
                               int32_t policy, bool advance, Sent* sent = nullptr, const Sent& repeated = nullptr) {
        return send(
            eventClass, action, timeTag, policy, advance,
            [&records](CORBA::Any& data) {
                auto payload = std::make_unique<Payload>();
                toInterface(records, *payload);
                insert(data, std::move(payload));
            },
            sent, repeated);
    }

    /// Sends an event without a payload.
    static int sendNotice(EventClass eventClass, EventAction action, int32_t timeTag, bool advance) {
        return send(eventClass, action, timeTag, kNoPolicy, advance, nullptr);
    }

    /// The time tag of the change in progress.
    static int32_t currentTimeTag() { return static_cast<int32_t>(KIVUtils::getSyncTimer()); }

    /// "NE_CREATE", for the trace. A number without a text leaves its half empty.
    static std::string getEventDesc(int classID, int actID);

private:
    friend Singleton;
    EventMgr() = default;

    int init() { return InitSupplierPorxy() ? 0 : -1; }

    /// The spelling is the one that the platform's traces are searched for.
    bool InitSupplierPorxy();

    static int send(EventClass eventClass, EventAction action, int32_t timeTag, int32_t policy, bool advance,
                    KIVEvent::DataSource data, Sent* sent = nullptr, const Sent& repeated = nullptr);

    template <class Payload>
    static void insert(CORBA::Any& data, std::unique_ptr<Payload> payload) {
        blankSecrets(*payload);
        data <<= payload.release();
    }

    /// Reaches every place at which an interface record can hold an SNMP secret.
    static void blankSecrets(auto& payload) {
        if constexpr (requires { KIVUtils::SetSafeSNMPPara(payload); }) {
            KIVUtils::SetSafeSNMPPara(payload);
        } else if constexpr (requires { payload.snmpPara; }) {
            blankSecrets(payload.snmpPara);
        } else if constexpr (requires { payload.attrs; }) {
            blankSecrets(payload.attrs);
        } else if constexpr (requires { payload.oAddDevReq; }) {
            blankSecrets(payload.oAddDevReq);
        } else if constexpr (requires { payload.length(); }) {
            for (CORBA::ULong i = 0; i < payload.length(); ++i) {
                auto&& element = payload[i];
                blankSecrets(element);
            }
        }
    }

    std::unique_ptr<EventSupplierProxy> m_proxy;
};

}  // namespace Oxelkiv
