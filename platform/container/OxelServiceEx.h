#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Oxeldov {

/// What the container knows of a service. It calls `initialize`, after a successful start `finalize`, and then
/// deletes the object, all on one thread.
class OxelServiceEx {
public:
    using Parameters = std::map<std::string, std::string>;

    /// An environment call found its work already done; as good as 0.
    static constexpr int kAlreadyDone = 30018;

    virtual int initialize(std::string name, std::string agent, std::string process, std::string host,
                           Parameters parameters) = 0;

    /// A service that starts in one go has nothing to do at later levels.
    virtual int multiLevelInitialize(const std::string& name, const std::string& agent, const std::string& process,
                                     const std::string& host, const Parameters& parameters, short level);
    virtual int finalize() = 0;
    virtual void dumpinfo(const std::string& topic);
    virtual ~OxelServiceEx() = default;

    /// True while the service's three environments are up.
    virtual bool checkSvcValid();

protected:
    // The message-bus, CORBA and ASN environments. Each call answers 0 or `kAlreadyDone`.
    int initVYLEnv(const int16_t* /*module*/) { return turn(m_busUp, true); }
    int initCorbaEnv(const int16_t* module);
    int initAsnEnv(const int16_t* /*module*/) { return turn(m_asnUp, true); }
    int finiVYLEnv(const int16_t* /*module*/) { return turn(m_busUp, false); }
    int finiCorbaEnv(const int16_t* /*module*/) { return turn(m_corbaUp, false); }
    int finiAsnEnv(const int16_t* /*module*/) { return turn(m_asnUp, false); }

private:
    static int turn(bool& environment, bool up);

    bool m_busUp = false;
    bool m_corbaUp = false;
    bool m_asnUp = false;
};

/// Readies omniORB's marshalling, which crashes on a text until this has run. The ORB listens nowhere and stays for
/// the life of the process; later calls do nothing.
void initMarshalling();

}  // namespace Oxeldov
