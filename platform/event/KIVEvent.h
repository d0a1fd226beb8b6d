#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace CORBA {
class Any;
}

namespace Oxelkiv {

/// What every event of the platform carries.
class EventBase {
public:
    void setPartition(int32_t partition) { m_partition = partition; }
    int32_t getPartition() const { return m_partition; }

    void setSourceClass(std::string sourceClass) { m_sourceClass = std::move(sourceClass); }
    const std::string& getSourceClass() const { return m_sourceClass; }

private:
    int32_t m_partition = 0;
    std::string m_sourceClass;
};

/// One announcement of the service. Copies share the payload, so a subscriber can queue an event cheaply.
class KIVEvent : public EventBase {
public:
    /// Puts the payload into an empty Any.
    using DataSource = std::function<void(CORBA::Any&)>;

    void setClassID(int16_t classID) { m_classID = classID; }
    int16_t getClassID() const { return m_classID; }

    void setActID(int16_t actID) { m_actID = actID; }
    int16_t getActID() const { return m_actID; }

    void setTimeTag(int32_t timeTag) { m_timeTag = timeTag; }
    int32_t getTimeTag() const { return m_timeTag; }

    void setPolicy(int32_t policy) { m_policy = policy; }
    std::optional<int32_t> getPolicy() const { return m_policy; }

    /// The source runs during the push, and only when somebody listens; what it refers to must live that long.
    void setData(DataSource source) { m_dataSource = std::move(source); }
    /// Repeats the payload of an earlier event, which built it.
    void shareData(std::shared_ptr<const CORBA::Any> data) {
        m_dataSource = nullptr;
        m_data = std::move(data);
    }

    /// Runs the source. The event channel does this before the first subscriber sees the event.
    void buildData();

    /// Null for an event without a payload.
    const CORBA::Any* getData() const { return m_data.get(); }
    /// The same, for a later event that repeats it or a reader that knows it already.
    const std::shared_ptr<const CORBA::Any>& sharedData() const { return m_data; }

private:
    int16_t m_classID = 0;
    int16_t m_actID = 0;
    int32_t m_timeTag = 0;
    std::optional<int32_t> m_policy;
    DataSource m_dataSource;
    std::shared_ptr<const CORBA::Any> m_data;
};

}  // namespace Oxelkiv
