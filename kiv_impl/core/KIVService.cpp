// The one file that knows every layer of the service.

#include "kiv_impl/core/KIVService.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>

#include "kiv_impl/cache/CacheLoading.h"
#include "kiv_impl/cache/DNCacheMgr.h"
#include "kiv_impl/cache/LinkCacheMgr.h"
#include "kiv_impl/cache/NECacheMgr.h"
#include "kiv_impl/cache/NEGroupCacheMgr.h"
#include "kiv_impl/cache/SubnetCacheMgr.h"
#include "kiv_impl/core/EventMgr.h"
#include "kiv_impl/core/KIVConfig.h"
#include "kiv_impl/core/KIVEvtCommon.h"
#include "kiv_impl/core/KIVLogMgr.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/device/AutoDiscMgrImpl.h"
#include "kiv_impl/device/CDBManagerAutoDisc.h"
#include "kiv_impl/device/CPingThreadMgr.h"
#include "kiv_impl/device/CSessionMgr.h"
#include "kiv_impl/device/CSnmpControl.h"
#include "kiv_impl/extend/ExtendFactory.h"
#include "kiv_impl/extend/GPExtendFactory.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/persistence/CDBManagerMT.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "kiv_impl/persistence/CDBManagerSync.h"
#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/persistence/IDMgr.h"
#include "kiv_impl/persistence/SyncCleaner.h"
#include "platform/api/KIVAPI.h"
#include "platform/api/KIVUtility.h"
#include "platform/container/StartupFailure.h"
#include "platform/db/DBDiffer.h"
#include "platform/settings/Setting.h"

namespace Oxelkiv {
namespace {

constexpr int kLastTraceModule = 70;
constexpr int kSummaryTraceLevel = 64;
constexpr int32_t kLocalManagerType = 100000;

constexpr char kDatabaseSummary[] = "read database information fail!";
constexpr char kEnvironmentSummary[] = "server environment error!";

/// Passes on whether a required step of the start succeeded, and traces its failure for developer and operator. The
/// failure texts are those that operators search the trace for, odd commas included.
bool required(bool succeeded, const char* failure, const char* summary) {
    if (succeeded) return true;
    KIV_ERROR("%s", failure);
    // The operator's text is put together only when that trace level is switched on. Callers pass
    // just the tail: "server environment error!" becomes the rc::kFailed number followed by ":
    // KIVService::server environment error!".
    if (TraceClient::checkValid(kSummaryTraceLevel, kKivModule)) {
        TraceClient::trace(kTraceError, kKivModule, formatText("%d: KIVService::%s", rc::kFailed, summary), true);
    }
    return false;
}

/// The container's number for the service, as atoi reads it but held in 16 bits without wrapping.
int16_t toModuleNumber(const std::string& text) {
    // The clamp must come before the cast: "70000" gives 32767 here, where a bare cast to 16 bits
    // would give 4464. In the same way "-40000" gives -32768.
    return static_cast<int16_t>(std::clamp<int32_t>(toInt32(text), INT16_MIN, INT16_MAX));
}

// An environment that reports kAlreadyDone is in the wanted state, so it counts as a success for
// the start as well as for the stop.
bool isEnvironmentSuccess(int result) {
    return result == 0 || result == Oxeldov::OxelServiceEx::kAlreadyDone;
}

// The settings say "unique" while the flags say "repeat", so both are turned round here. Only an
// exact "0" lets labels repeat, and only an exact "1" forbids it among subnets. With "0" and "1"
// the flags become true and false, and IsRepeatLabelOnSubnet() gives false.
void readSettings(const KIVConfig& config) {
    std::string unique = "1";
    std::string uniqueOnSubnet = "0";
    config.getLabelUniqueConf(unique);
    // The subnet setting counts only where labels may repeat in general. Otherwise it keeps "0",
    // and IsRepeatLabelOnSubnet() is true through its first operand anyway.
    if (unique == "0") config.getLabelUniqueOnSubnetConf(uniqueOnSubnet);
    KIVUtils::m_isLabelRepeat = unique == "0";
    KIVUtils::m_isLabelRepeatOnSubnet = uniqueOnSubnet != "1";
    // A failed read puts the default back, whatever the call left in the string.
    if (Setting::instance()->getParamValue("/oxel/kiv/dn_localne", KIVUtils::m_strLocalNM) != 0) {
        KIVUtils::m_strLocalNM = "OS=1";
    }
    KIV_INFO("m_isLabelRepeat(%d), m_isLabelRepeatOnSubnet(%d)", KIVUtils::m_isLabelRepeat,
             KIVUtils::m_isLabelRepeatOnSubnet);
    config.getDiscoveryParam(KIVUtils::m_Disc_PingPath, KIVUtils::m_Disc_SleepTime, KIVUtils::m_Disc_Interval,
                             KIVUtils::m_Disc_PingKey);
}

// The && stops at the first failure, so DBDiffer is asked for only after InitDB has succeeded.
bool openDatabase() {
    letQueriesBesideSlowCommits();
    return required(CDBMgrEngine::Instance()->InitDB(kKivModule), "KIVService::initialize ,init CDBMgrEngine fail!",
                    kDatabaseSummary) &&
           required(DBDiffer::Instance(), "KIVService::initialize ,init DBDiffer fail!",
                    "read database information DBDiffer fail!");
}

/// An earlier version stored engine IDs as they came; they are lowered once, so that each engine has one spelling.
bool lowerStoredEngineIDs() {
    int64_t lowered = 0;
    // The callback's return value is the result code, so the number of changed rows comes out
    // through the captured variable.
    const int result = withTransaction("KIVService::lowerStoredEngineIDs", [&](SAPooledConnection& conn) {
        return CDBManagerSnmp::Instance()->lowerEngineIDs(lowered, conn);
    });
    if (lowered > 0) KIV_INFO("KIVService::initialize>>%ld SNMP engine IDs lowered.", lowered);
    return required(result == rc::kOk, "KIVService::initialize ,lower the SNMP engine IDs fail!", kDatabaseSummary);
}

bool loadCachesAndManagers() {
    // Nothing serves yet; the holds are what the caches ask of whoever changes them.
    const std::unique_lock changeLock(g_intfMutex);
    // Taken after g_intfMutex; both holds last until the function returns. The thread started
    // below must therefore take neither lock, because this one waits for it while holding them.
    const std::unique_lock dataLock(g_dataMutex);
    // The caches hold no engine IDs, which are lowered meanwhile on a connection of their own, before the managers
    // below write.
    std::future<bool> lowered = std::async(std::launch::async, lowerStoredEngineIDs);
    // Gives the name of the cache that failed, or null when all are loaded. The failure is kept
    // until the other thread has ended.
    const char* failed = loadCaches();
    // Waits for the lowering even if a cache has failed, and rethrows here what that thread threw,
    // so that initialize catches it. Should loadCaches itself throw, the future's destructor does
    // the waiting.
    if (!lowered.get()) return false;
    if (failed) {
        return required(false, formatText("KIVService::initialize ,init %s fail!", failed).c_str(), kDatabaseSummary);
    }
    // Each accessor gives a pointer, and a null one counts as the failure of that step. The chain
    // ends at the first, so later managers are then not asked for.
    return required(IDMgr::instance(), "KIVService::initialize ,init IDMgr fail!", kDatabaseSummary) &&
           required(CDBManagerSync::Instance(), "KIVService::initialize, init CDBManagerSync fail!",
                    kDatabaseSummary) &&
           required(CDBManagerAutoDisc::Instance(), "KIVService::initialize ,DBManagerAutoDisc fail!",
                    kDatabaseSummary);
}

// Neither failure here stops the start: both only warn, and the limits are returned as they stand,
// for traceSettings.
SConfPara startCommandSessions(const KIVConfig& config) {
    SConfPara limits;
    if (const int result = config.getConfParam(limits)) {
        KIV_WARN("KIVService::initialize>>config.getConfParam fail(%ld).", result);
    }
    if (const int result = CSessionMgr::Instance()->Init(limits)) {
        KIV_WARN("KIVService::initialize>>CSessionMgr Init fail! erroCode: %ld", result);
    }
    return limits;
}

void traceSettings(const SConfPara& limits) {
    KIV_INFO(
        "initialize::m_isLabelRepeat is %ld, \t\t\tDisc_PingPath is %s, Disc_SleepTime is %ld, \t\t\tm_Disc_PingKey is "
        "%s,Disc_Interval is %ld, \t\t\tsessionLifeTime is %ld, sessionCtrlTime is %ld, maxSession is %ld.",
        KIVUtils::m_isLabelRepeat, KIVUtils::m_Disc_PingPath, KIVUtils::m_Disc_SleepTime, KIVUtils::m_Disc_PingKey,
        KIVUtils::m_Disc_Interval, limits.sessionLifeTime, limits.sessionCtrlTime, limits.maxSession);
}

// The holder is a reference to the static member of KIVUtils, so a plug-in opened through this
// table is the one that KIVUtils::GetNeTypes finds.
struct SiblingProduct {
    const char* name;
    const char* library;
    ProductLibManager<ProductTopoManager>& holder;
};

// A new row is enough for openDll and closeDll, but not for KIVUtils::GetNeTypes, which names its
// two holders itself.
const SiblingProduct kSiblingProducts[] = {{"Brell", "brell_tm_impl.so", KIVUtils::m_ProductBrellTopoManager},
                                           {"Tamsk", "tamsk_tm_impl.so", KIVUtils::m_ProductTamskTopoManager}};

/// The folder of the service's own library, where the sibling products install their plug-ins; empty if unknown.
std::filesystem::path serviceLibraryFolder() {
    // The address of this very function leads dladdr to the library that contains it, wherever
    // that is installed: "/a/lib/x.so" gives "/a/lib". A return of 0 means that no library was
    // found.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&serviceLibraryFolder), &info) == 0 || !info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

}  // namespace

// Defined here because the unique_ptr members need the full types of CSnmpControl and SyncCleaner,
// which the header only declares.
KIVService::KIVService() = default;

// Turns the outcome of start() into a result code and lets no exception out to the container. The
// exited flag is cleared only after a complete start.
int KIVService::initialize(std::string, std::string, std::string, std::string, Parameters parameters) {
    KIV_INFO("KIVService::initialize : enter KIVService! -------------------->>>>>>>>>>");
    const FuncTrace trace("KIVService::initialize");
    for (int module = 1; module <= kLastTraceModule; ++module) {
        KIV_TRACE(kTraceInfo, module, "KIVService::initialize init trace ");
    }
    TraceClient::setSvcAgentName("kiv_agent_product");
    try {
        if (!start(parameters)) return rc::kFailed;
    } catch (...) {
        KIV_ERROR("KIVService::initialize fail,catch exception!");
        return rc::kException;
    }
    KIVAPI::Instance()->SetKIVServiceExited(false);
    KIV_INFO("KIVService::initialize : leave KIVService!<<<<<<<<<<--------------------");
    // Set last, so it stays false after any failure. The destructor then runs finalize itself;
    // after a successful start it leaves that call to the container.
    m_initialized = true;
    return rc::kOk;
}

bool KIVService::start(const Parameters& parameters) {
    // Checked before anything is started, although the number is not used until startEnvironments.
    const auto moduleID = parameters.find("moduleid");
    if (moduleID == parameters.end()) {
        KIV_ERROR("KIVService::initialize fail,no moduleid!");
        return false;
    }
    KIV_INFO("KIVService::initialize>> %s, labels case-sensitive(%d)", KIVUtility::getVersion(),
             KIVUtility::getLabelCaseSensitive());
    const KIVConfig config;
    readSettings(config);
    if (!required(EventMgr::instance(), "KIVService::initialize ,init eventMgr fail!", "event service exception!"))
        return false;
    // The order matters: the caches and the lowering of the engine IDs need the open database.
    if (!openDatabase() || !loadCachesAndManagers()) return false;
    if (!required(initSNMPEnv() == rc::kOk, "KIVService::initialize ,initSNMPEnv fail!", kEnvironmentSummary))
        return false;
    // Not a required step: a plug-in that cannot be opened is only traced, and its holder is left
    // without an instance.
    openDll();
    if (!required(KIVLogMgr::InitKIVLogMgr(), "KIVService::initialize ,InitKIVLogMgr fail!", kEnvironmentSummary))
        return false;
    const SConfPara limits = startCommandSessions(config);
    if (!GPExtendFactory::instance()) KIV_WARN("KIVService::initialize, init GPExtendFactory fail!");
    // Stores the server's time zone with the NEs of type kLocalManagerType. It needs the database,
    // and a failure only warns.
    if (const int result = updateOMCTZInfo(KIVUtils::getServerTimeZone())) {
        KIV_WARN("KIVService::initialize>>modify Local NM TimeZoneInfo fail!, iRet=(%d)", result);
    }
    if (!startEnvironments(toModuleNumber(moduleID->second))) return false;

    // The background work begins once every required step has passed. A start that returns false
    // has therefore created no cleaner, started no discovery timer and sent no start event.
    m_cleaner = std::make_unique<SyncCleaner>();
    m_cleaner->startWork();
    AutoDiscMgrImpl::Instance()->StartTimer();
    KIVEvtCommon::sendServiceEvent(EventAction::kStart);
    traceSettings(limits);
    return true;
}

// Each call gets the address of this function's own copy of the number, which ends with the
// function. A failure keeps the environments after it from being started.
bool KIVService::startEnvironments(int16_t moduleID) {
    return required(isEnvironmentSuccess(initVYLEnv(&moduleID)), "KIVService::initialize ,initVYLEnv fail!",
                    kEnvironmentSummary) &&
           required(isEnvironmentSuccess(initCorbaEnv(&moduleID)), "KIVService::initialize ,initCorbaEnv fail!",
                    kEnvironmentSummary) &&
           required(isEnvironmentSuccess(initAsnEnv(&moduleID)), "KIVService::initialize ,initAsnEnv fail!",
                    kEnvironmentSummary);
}

// Unlike the start, this goes on after a failure, so that one environment cannot keep the next
// from being stopped.
void KIVService::stopEnvironments() {
    if (!isEnvironmentSuccess(finiVYLEnv(nullptr))) KIV_ERROR("KIVService::finalize, finiVYLEnv fail!");
    if (!isEnvironmentSuccess(finiCorbaEnv(nullptr))) KIV_ERROR("KIVService::finalize, finiCorbaEnv fail!");
    if (!isEnvironmentSuccess(finiAsnEnv(nullptr))) KIV_ERROR("KIVService::finalize, finiAsnEnv fail!");
}

int KIVService::finalize() {
    KIV_INFO("KIVService::finalize : enter KIVService!");
    const FuncTrace trace("KIVService::finalize");
    KIVAPI::Instance()->SetKIVServiceExited(true);
    // The steps are a list so that each runs in a try block of its own. Their order is the order
    // of the stop; a new step belongs before whatever it still uses.
    const std::function<void()> steps[] = {
        // First, because a discovery run uses the database, the sibling plug-ins and the SNMP environment.
        [] {
            // The pointer is null when there is no discovery manager, as after an early failure of
            // the start; then there is nothing to shut down.
            if (AutoDiscMgrImpl* discovery = AutoDiscMgrImpl::existing()) discovery->ShutDown();
        },
        [] {
            if (dropDBTempTbl() != rc::kOk) KIV_ERROR("KIVService::finalize, dropDBTempTbl fail!");
        },
        [this] { stopEnvironments(); },
        closeDll,
        [this] { finiSNMPEnv(); },
        CSessionMgr::DestroyInstance,
        [this] { m_cleaner.reset(); },
        KIVLogMgr::FiniKIVLogMgr,
    };
    int result = rc::kOk;
    for (const auto& step : steps) {
        try {
            step();
        } catch (...) {
            KIV_ERROR("KIVService::finalize fail,catch exception!");
            // Only an exception changes the result. A step that reports its failure by a code,
            // such as dropDBTempTbl, is traced and leaves rc::kOk. The loop goes on in both cases.
            result = rc::kException;
        }
    }
    KIV_INFO("KIVService::finalize : leave KIVService!");
    return result;
}

KIVService::~KIVService() {
    if (!m_initialized) KIVService::finalize();
    // Does nothing if finalize has run. Otherwise the cleaner ends here, before the managers are
    // destroyed.
    m_cleaner.reset();
    // Discovery goes before the CDBManager objects, since a run uses the database. None of the
    // objects from here on is destroyed by finalize, so they last until the service object goes.
    AutoDiscMgrImpl::destroy();
    CPingThreadMgr::DestroyInstance();
    IDMgr::destroy();
    EventMgr::destroy();

    CDBManagerNE::Destroy();
    CDBManagerSN::Destroy();
    CDBManagerLink::Destroy();
    CDBManagerNEGroup::Destroy();
    CDBManagerSync::Destroy();
    CDBManagerAutoDisc::Destroy();
    CDBManagerSnmp::Destroy();
    CDBManagerMT::Destroy();

    NECacheMgr::destroy();
    SubnetCacheMgr::destroy();
    DNCacheMgr::destroy();
    LinkCacheMgr::destroy();
    NEGroupCacheMgr::destroy();

    GPExtendFactory::destroy();
    ExtendFactory::destroy();
}

int KIVService::initSNMPEnv() {
    m_snmpControl = std::make_unique<CSnmpControl>("127.0.0.1");
    int status = 0;
    // On failure, status may carry a system error number besides the result code.
    if (m_snmpControl->InitV3Env(status, kSnmpV3) == rc::kOk) return rc::kOk;

    KIV_ERROR("KIVService::initSNMPEnv fail!!");
    // Zero means that the failure has no system error behind it, so there is no port problem to
    // report. Otherwise the number becomes its system text; EADDRINUSE, for one, reads "Address
    // already in use" on Linux.
    if (status != 0) {
        StartupFailure::report(formatText("cannot open UDP port %d for SNMP: %s", CSnmpControl::kLocalPort,
                                          std::generic_category().message(status)));
    }
    // finiSNMPEnv takes the pointer as the sign of a running environment, so it must be null after
    // a failed start.
    m_snmpControl.reset();
    return rc::kFailed;
}

void KIVService::finiSNMPEnv() {
    // Runs only while the control object exists, which makes a second finalize, or one after a
    // failed start, skip it.
    if (m_snmpControl) CSnmpControl::FiniV3Env();
    m_snmpControl.reset();
}

void KIVService::openDll() {
    const std::filesystem::path folder = serviceLibraryFolder();
    for (const SiblingProduct& product : kSiblingProducts) {
        // Zero means opened. After a failure the loop goes on, because the products do not depend
        // on each other here.
        if (product.holder.open((folder / product.library).string(), "createInstance", 0) == 0) continue;
        KIV_ERROR("KIVService::initialize ,Fail to open dynamic link library (%s)!", product.library);
    }
}

void KIVService::closeDll() {
    for (const SiblingProduct& product : kSiblingProducts) {
        // A missing instance is traced but does not end the loop, and close() is called on its
        // holder too.
        if (!product.holder.getInstance()) KIV_ERROR("KIVService::closeDll ,%s is no Dll opening!!", product.name);
        product.holder.close();
    }
}

int KIVService::updateOMCTZInfo(const std::string& timezone) {
    KIV_INFO("KIVService::initialize strSvcTZInfo(%s)!", timezone);
    return withConnection("KIVService::updateOMCTZInfo", [&](SAPooledConnection& conn) {
        return CDBManagerNE::Instance()->updateTZInfoByType(kLocalManagerType, timezone, conn);
    });
}

int KIVService::dropDBTempTbl() {
    // The callback returns nothing, so the code handed back is withConnection's own. In
    // updateOMCTZInfo the callback returns the code of the update instead.
    return withConnection("KIVService::dropDBTempTbl",
                          [](auto& conn) { CDBMgrEngine::DropDBTempTable(conn, kKivModule); });
}

}  // namespace Oxelkiv
