#include "platform/snmp/SnmpEngine.h"

#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/os/PrivateFiles.h"
#include "platform/snmp/NetSnmp.h"

namespace Oxelkiv {
namespace {

constexpr const char* kApplicationType = "kiv";

/// The parts of init_snmp that requests need; the whole of it touches system files whatever the flags say.
void initialiseLibrary() {
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    for (const int flag :
         {NETSNMP_DS_LIB_DONT_READ_CONFIGS, NETSNMP_DS_LIB_DONT_PERSIST_STATE, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD,
          NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES}) {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, flag, 1);
    }
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_APPTYPE, kApplicationType);

    netsnmp_session session;
    snmp_sess_init(&session);
    netsnmp_container_init_list();
    init_callbacks();
    init_snmp_enum(kApplicationType);
    init_snmpv3(kApplicationType);
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_PREMIB_READ_CONFIG, nullptr);
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, nullptr);
}

}  // namespace

void SnmpEngine::startLibrary() {
    static std::once_flag once;
    std::call_once(once, initialiseLibrary);
}

SnmpEngine::SnmpEngine(std::string_view engineID, uint32_t boots) {
    startLibrary();
    set_exact_engineID(reinterpret_cast<const u_char*>(engineID.data()), engineID.size());
    // The library takes the count of the previous start and adds one.
    std::string previous = std::to_string(int64_t{boots} - 1);
    engineBoots_conf("engineBoots", previous.data());
}

SnmpEngine::~SnmpEngine() {
    free_etimelist();
}

void SnmpEngine::removeEngineID(std::string engineID) {
    if (!engineID.empty()) {
        free_enginetime(reinterpret_cast<u_char*>(engineID.data()), engineID.size());
    }
}

int getBootCounter(const std::filesystem::path& file, std::string_view engineID, uint32_t& boots) {
    std::istringstream in;
    try {
        in.str(readPrivateFile(file));
    } catch (const std::system_error&) {
        return kBootCounterNoFile;
    } catch (const std::exception&) {
        return kBootCounterRefused;
    }
    std::string storedID;
    if (!(in >> storedID) || storedID != engineID) {
        return kBootCounterNoEntry;
    }
    int32_t stored = 0;
    if (!(in >> stored) || stored < 0) {
        return kBootCounterDamaged;
    }
    boots = static_cast<uint32_t>(stored);
    return kBootCounterOk;
}

int saveBootCounter(const std::filesystem::path& file, std::string_view engineID, uint32_t boots) {
    try {
        replacePrivateFile(file, std::string(engineID) + ' ' + std::to_string(boots) + '\n');
        return kBootCounterOk;
    } catch (const std::exception&) {
        return kBootCounterNotSaved;
    }
}

}  // namespace Oxelkiv
