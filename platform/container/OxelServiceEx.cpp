/*
 * Supplies the default behaviour of a service: a flag for each of its three environments, and the
 * process-wide start of omniORB that the CORBA one needs.
 */
#include "platform/container/OxelServiceEx.h"

#include <omniORB4/CORBA.h>

#include <utility>

#include "platform/trace/Trace.h"

namespace Oxeldov {

int OxelServiceEx::multiLevelInitialize(const std::string&, const std::string&, const std::string&, const std::string&,
                                        const Parameters&, short) {
    return 0;
}

void OxelServiceEx::dumpinfo(const std::string& topic) {
    KIV_INFO("OxelServiceEx::dumpinfo>> %s: valid(%d)", topic, checkSvcValid());
}

bool OxelServiceEx::checkSvcValid() {
    return m_busUp && m_corbaUp && m_asnUp;
}

int OxelServiceEx::initCorbaEnv(const int16_t*) {
    initMarshalling();
    return turn(m_corbaUp, true);
}

int OxelServiceEx::turn(bool& environment, bool up) {
    // The exchange yields the earlier state: the first call to bring an environment up finds false
    // and answers 0, a second finds true and answers 30018.
    return std::exchange(environment, up) == up ? kAlreadyDone : 0;
}

void initMarshalling() {
    // A static initializer runs once, even when several threads arrive together.
    [[maybe_unused]] static const CORBA::ORB_ptr orb = [] {
        int argc = 0;
        // Reading /dev/null as the configuration keeps the machine's omniORB settings out; the
        // null pair ends the list.
        const char* options[][2] = {{"configFile", "/dev/null"}, {"scanGranularity", "0"}, {nullptr, nullptr}};
        return CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    }();
}

}  // namespace Oxeldov
