#include "host/install/Installer.h"

#include "host/install/Defaults.h"
#include "host/install/Seed.h"
#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "kiv_impl/extend/KIVExtendCfg.h"
#include "kiv_impl/persistence/CDBManagerLink.h"
#include "kiv_impl/persistence/CDBManagerMT.h"
#include "kiv_impl/persistence/CDBManagerNE.h"
#include "kiv_impl/persistence/CDBManagerNEGroup.h"
#include "kiv_impl/persistence/CDBManagerSN.h"
#include "kiv_impl/persistence/CDBManagerSnmp.h"
#include "kiv_impl/persistence/Database.h"
#include "kiv_impl/persistence/IDMgr.h"
#include "platform/api/KIVUtility.h"
#include "platform/cipher/KeyStore.h"
#include "platform/container/StartupFailure.h"
#include "platform/db/Schema.h"
#include "platform/log/OxelLog.h"
#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"
#include "platform/settings/Setting.h"
#include "platform/trace/Trace.h"
#include "platform/util/ScopeExit.h"

namespace Oxelkiv {
namespace {

/// The ID allocator reserves on a connection of its own, which SQLite would block during the seeding. So the IDs of
/// the seed's objects, one per group type at most and a few more, are reserved beforehand.
constexpr int32_t kReservedIDs = 1000;

void require(int result, const char* step) {
    if (result != rc::kOk) {
        throw std::runtime_error(formatText("cannot %s (code %d): see %s", step, result, TraceClient::path()));
    }
}

void openTrace() {
    std::string level = std::to_string(kTraceWarning);
    Setting::instance()->getParamValue("/oxel/trace/level", level);
    const int64_t number = parseInteger(level).value_or(0);
    if (number < kTraceDetail || number > kTraceError) {
        throw std::runtime_error(Setting::defaultFile().string() + ": the trace level must be 1 to 5");
    }
    TraceClient::open(static_cast<int>(number));
}

bool isDatabaseInstalled() {
    std::optional<int32_t> version;
    const auto readVersion = [&](SAPooledConnection& conn) {
        if (!CDBMgrEngine::IsTableExist("tbl_schemaversion", conn)) return;
        SACommand query(conn, "select version from tbl_schemaversion");
        query.Execute();
        if (query.FetchNext()) version = query.integer(0);
    };
    require(withConnection("Installer::isDatabaseInstalled", readVersion), "read the schema version");
    if (version && *version != kSchemaVersion) {
        throw std::runtime_error(formatText("the database has schema version %d; this kivd knows only version %d",
                                            *version, kSchemaVersion));
    }
    return version.has_value();
}

/// Tries a write of no row on every table, in a transaction that is rolled back, so that a database which the service
/// could only read is refused at start rather than by every change. Nothing is written.
void requireWritableDatabase() {
    std::string refusal;
    const auto tryWrites = [&](SAPooledConnection& conn) {
        try {
            CTransGuard transaction(conn);
            transaction.begin_tran();
            for (const TableSchema& table : allTables()) {
                const std::string name(table.name);
                const std::string column(table.columns.front().name);
                for (const std::string& sql :
                     {"delete from " + name + " where 1 = 0",
                      "update " + name + " set " + column + " = " + column + " where 1 = 0",
                      "insert into " + name + "(" + column + ") select " + column + " from " + name + " where 1 = 0"}) {
                    SACommand(conn, sql).Execute();
                }
            }
        } catch (const SAException& error) {
            CDBMgrEngine::PrintException("Installer::requireWritableDatabase", error, kKivModule);
            refusal = error.what();
        }
    };
    require(withConnection("Installer::requireWritableDatabase", tryWrites), "check the database");
    if (!refusal.empty()) throw std::runtime_error("the database cannot be written: " + refusal);
}

void createSchemaAndReserveIDs(const Seed& seed, SAPooledConnection& conn) {
    createSchema(conn);
    SACommand(conn, "delete from tbl_idresource").Execute();
    SACommand(conn, "insert into tbl_idresource(name, curid) values(:1, :2)")
        .Execute(kIDResourceName, kReservedIDs + static_cast<int32_t>(seed.groupTypes.size()));
}

void storeLocalManager(NE_C manager, SAPooledConnection& conn) {
    std::vector<int32_t> ids;
    require(IDMgr::instance()->getObjID(ids, 1, kIDResourceName), "allocate an object ID");
    manager.obj_id = ids.front();
    std::vector<DevMaintainInfo_C> location = {{manager.dn}};
    const std::vector<DevSnmpPara_C> snmp = {{manager.dn}};
    require(CDBManagerNE::Instance()->createNE(std::vector{manager}, conn), "store the local manager's NE");
    require(CDBManagerMT::Instance()->addDevMTInfo(location, conn), "store its location");
    require(CDBManagerSnmp::Instance()->addDevSnmp(snmp, conn), "store its SNMP parameters");
}

void storeSeed(const Seed& seed, SAPooledConnection& conn) {
    std::vector<TypeInfo_C> classTypes = seed.groupTypes;
    std::erase_if(classTypes, [](const TypeInfo_C& type) { return !findSeedFeature(type, "root-dn"); });

    require(CDBManagerSN::Instance()->createSNType(seed.subnetTypes, conn, false), "store the subnet types");
    require(CDBManagerNE::Instance()->createNEType(seed.neTypes, conn, false), "store the NE types");
    require(CDBManagerLink::Instance()->createLinkType(seed.linkTypes, conn, false), "store the link types");
    require(CDBManagerSN::Instance()->initRootSubnet(seed.rootSubnet, conn), "store the root subnet");
    storeLocalManager(seed.localManager, conn);
    require(CDBManagerNEGroup::Instance()->createNEGrpInfo(seed.groupTypes, classTypes, conn), "store the group types");
    SACommand(conn, "insert into tbl_schemaversion(version) values(:1)").Execute(kSchemaVersion);
}

void installDatabase() {
    const Seed seed = Seed::read(oxelRoot() / "etc/conf/seed.toml");
    require(withTransaction("Installer::createSchema", [&](auto& conn) { createSchemaAndReserveIDs(seed, conn); }),
            "create the schema");
    const ScopeExit destroyAllocator([] { IDMgr::destroy(); });
    require(IDMgr::instance() ? rc::kOk : rc::kDatabase, "start the ID allocator");
    require(withTransaction("Installer::storeSeed", [&](auto& conn) { storeSeed(seed, conn); }), "store the seed data");
}

/// Symbolic links are checked as files, and refused.
void checkFilesBelow(const std::filesystem::path& folder) {
    std::error_code missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, missing)) {
        if (!entry.is_directory() || entry.is_symlink()) checkPrivateFile(entry.path());
    }
}

/// Files that are read after the start, or by the first request that needs them, are checked at the start too, so that
/// one that another user could have planted stops the start with its line: the logs and their rotated copies, the
/// SNMPv3 boot counter, the wording of the audit records and the extensions' declarations and libraries.
void checkInstalledFiles() {
    checkLogFiles();
    std::string counter;
    if (CKIVCommon::GetCountFileName(counter)) checkPrivateFile(counter);
    checkFilesBelow(KIVUtility::GetLangPath());
    KIVExtendCfg::checkFiles();
}

/// An installation from before an index was added to the schema gains it; no row changes.
void completeSchema() {
    require(withConnection("Installer::completeSchema", [](auto& conn) { createSchema(conn); }), "complete the schema");
}

}  // namespace

void openInstallation() {
    installDefaults();
    Setting::instance()->load();
    openTrace();
    checkInstalledFiles();
    if (!CDBMgrEngine::Instance()->InitDB(kKivModule)) throw std::runtime_error(StartupFailure::take());

    // New keys could not read the secrets of an installed database, so keys that are lost are reported instead.
    const bool installed = isDatabaseInstalled();
    if (installed) requireWritableDatabase();
    if (installed && !KeyStore::isMade()) {
        throw std::runtime_error(
            formatText("cannot open %s: the database was installed with keys of its own, which belong with it in %s",
                       (KeyStore::defaultDirectory() / "private.pem").string(), KeyStore::defaultDirectory().string()));
    }
    if (!installed) {
        KeyStore::create();
        // The new keys' folder took the place of the empty one that was checked.
        makePrivateFolder(oxelRoot(), "etc/keys");
    }
    KeyStore::load();
    if (installed) {
        completeSchema();
    } else {
        installDatabase();
    }
}

}  // namespace Oxelkiv
