/*
 * Starts kivd processes on installation roots that each test prepares, and checks them from
 * outside: by exit status and error line, by files, modes and database rows, by memory and limits
 * under /proc, and by HTTP on the local socket. The order of steps matters nearly everywhere: what
 * a kivd inherits or reads at its start is set up before its Daemon is made, and errors are
 * compared once the process has ended. Helpers send requests in parts, hold connections open and
 * wait until kivd has read them, so that stalls and stops come at a known point. The tests of
 * EventFeed at the end run that class within the test's own process, over socket pairs.
 */
#include <fcntl.h>
#include <linux/sockios.h>
#include <omniORB4/CORBA.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <fstream>
#include <future>
#include <numeric>
#include <sstream>

#include "host/remote/Connections.h"
#include "host/remote/EventFeed.h"
#include "platform/cipher/OxelAESCipher.h"
#include "platform/util/ScopeExit.h"
#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

class DaemonTest : public InstallationTest {
protected:
    /// The one line with which a kivd refuses to start.
    static std::string startFailure(const fs::path& root) {
        // The exit status is asked for first, so that the process has ended and its output is
        // complete when the lines are counted. A kivd that did start would be stopped here and
        // give 0, so an unexpected success fails the test instead of leaving a process behind.
        Daemon daemon(root);
        EXPECT_EQ(daemon.stop(), 1);
        EXPECT_EQ(std::ranges::count(daemon.errors(), '\n'), 1) << daemon.errors();
        return daemon.errors();
    }
    std::string startFailure() const { return startFailure(m_root.path()); }
};
// The tests of this suite meet both kinds of database, so a body that touches the database file or
// the system tables has to ask GetParam() which one it runs on.
KIV_ON_BOTH_DATABASES(DaemonTest);

/// For what does not depend on the database.
class RemoteTest : public DaemonTest {};
// With kSqlite as the one parameter, the bodies of RemoteTest may name data/kiv.db and its -wal
// and -shm companions without asking GetParam().
INSTANTIATE_TEST_SUITE_P(, RemoteTest, testing::Values(SAClient_t::kSqlite), databaseName);

TEST_P(RemoteTest, AFirstStartMakesAPrivateInstallationFromNothing) {
    const fs::path root = m_root.path() / "new";
    Daemon daemon(root);
    ASSERT_TRUE(daemon.isReady());
    for (const char* file : {"run/kiv.sock", "etc/keys/private.pem", "etc/conf/settings.toml", "data/kiv.db"}) {
        // The modes are compared as a whole, not by a mask: a bit for the group, for others or for
        // execution fails the test just as a missing one of the owner does.
        EXPECT_EQ(fs::status(root / file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
    EXPECT_EQ(daemon.storedSubnet("/")["label"], "root");
    EXPECT_EQ(daemon.storedNE("OS=1")["type"], 100000);
    EXPECT_NE(daemon.storedNE("OS=1")["timezone"], "");
    // An orderly stop by SIGINT counts as success: status 0, nothing on the error stream, and the
    // socket is gone from the file system. The test of a crash shows the other way to end, in
    // which kivd cannot tidy up.
    EXPECT_EQ(daemon.stop(SIGINT), 0);
    EXPECT_EQ(daemon.errors(), "");
    EXPECT_FALSE(fs::exists(daemon.socket()));
}

TEST_P(DaemonTest, ARestartAfterACrashKeepsTheDataAndReplacesTheSocket) {
    Daemon first(m_root.path());
    ASSERT_EQ(first.createNEs({newNE("NE=1")}), "0");
    EXPECT_THAT(startFailure(), HasSubstr("another kivd is running"));
    // SIGKILL cannot be caught, so this kivd removes nothing as it ends, and the next start finds
    // its socket and its lock file still there. A death by signal is reported as the negative
    // number of the signal.
    EXPECT_EQ(first.stop(SIGKILL), -SIGKILL);

    // This text is not TOML, so a start that read the seed again would fail on it. The query below
    // asks for up to 9 NEs and gets two: the one that the installation made and the one stored
    // before the crash.
    m_root.write("etc/conf/seed.toml", "an installed database never reads this again");
    Daemon second(m_root.path());
    EXPECT_THAT(fieldsOf(second.call("NEMgr/QueryNE", {{"count", 9}})["nes"], {"dn"}), ElementsAre("OS=1", "NE=1"));
}

TEST_P(DaemonTest, ASecondKivdOnTheSameDatabaseIsRefusedWhileTheFirstRuns) {
    // Another installation with the keys and settings of the first, whose database it names.
    const fs::path other = m_root.path() / "other";
    fs::create_directory(other);
    // The keys go along, so that the second installation could open the database in every other
    // respect: its refusal can then come only from the first kivd, and it starts without complaint
    // once that one has stopped.
    fs::copy(m_root.path() / "etc", other / "etc", fs::copy_options::recursive);
    const fs::path database = m_root.path() / "data/kiv.db";
    if (GetParam() == SAClient_t::kSqlite) {
        std::string settings = m_root.read("etc/conf/settings.toml");
        const std::string ours = "serviceName = \"data/kiv.db\"";
        // If the settings were ever worded differently, find would give npos and replace would
        // throw; the assertion ends the test with a clear cause instead. The path has to become
        // absolute, because data/kiv.db would mean a file below the other root.
        ASSERT_NE(settings.find(ours), std::string::npos);
        settings.replace(settings.find(ours), ours.size(), "serviceName = \"" + database.string() + '"');
        m_root.write(other / "etc/conf/settings.toml", settings);
    }

    // The first kivd starts before unshare and so stays in the network namespace where it holds
    // its port; the processes that the test starts afterwards inherit the new one. The test can
    // still reach the first, since a Unix socket that is found by its path is not bound to a
    // network namespace.
    Daemon first(m_root.path());
    ASSERT_EQ(first.createNEs({newNE("NE=1", "/", {{"label", "fromA"}})}), "0");
    // The others start in a network namespace of their own, where the port of SNMP is free.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::generic_category().message(errno);
    EXPECT_THAT(startFailure(other), GetParam() == SAClient_t::kSqlite
                                         ? HasSubstr("cannot open the database: another kivd uses " + database.string())
                                         : HasSubstr("cannot open the database: another kivd uses the schema"));
    EXPECT_EQ(first.stop(), 0);

    Daemon second(other);
    ASSERT_TRUE(second.isReady()) << second.stop() << second.errors();
    // NE=2 has a dn of its own but the label fromA, which NE=1 already has. The refusal therefore
    // proves that this kivd sees what the first one stored, and does not work on an empty
    // database.
    EXPECT_EQ(second.createNEs({newNE("NE=2", "/", {{"label", "fromA"}})}), "10003 NE=2:10103");
}

TEST_P(DaemonTest, AnInstallationThatWasCutShortIsFinishedByTheNextStart) {
    const std::string seed = m_root.read("etc/conf/seed.toml");
    const std::string secondClass = "[[groupType]]\nid = 2\nname = 'Site'\nfeatures = {root-type = 2, root-dn = ";
    m_root.write("etc/conf/seed.toml", seed + secondClass + "'/MaintainRegion=root/'}");
    // The second class takes the same root as class 1 of the seed, which fails while the group
    // types are being stored. That no subnet exists yet shows that the installation stopped
    // halfway, with the database already made.
    EXPECT_THAT(startFailure(), HasSubstr("cannot store the group types"));
    EXPECT_EQ(count("tbl_sn"), 0);

    m_root.write("etc/conf/seed.toml", seed + secondClass + "'/Site=root/'}");
    // The Daemon is a temporary: it lives to the end of this statement, so its process has ended
    // before the rows are read. The rows hold both classes, with the corrected root for the
    // second, so the unfinished installation did read the seed again.
    EXPECT_TRUE(Daemon(m_root.path()).isReady());
    EXPECT_THAT(rows("select class, root, extattr from tbl_negroupclass order by class"),
                ElementsAre("1|/MaintainRegion=root/|0", "2|/Site=root/|1"));
}

TEST_P(DaemonTest, AnInstallationItCannotReadIsRefused) {
    EXPECT_TRUE(Daemon(m_root.path()).isReady());
    fs::remove_all(m_root.path() / "etc/keys");
    EXPECT_THAT(startFailure(), HasSubstr("etc/keys"));
    // The keys are still missing here. Since startFailure accepts a single line, and that line now
    // speaks of the version, the version is checked before the keys are looked for.
    database().execute("update tbl_schemaversion set version = 99");
    EXPECT_THAT(startFailure(), HasSubstr("schema version 99"));
}

TEST_P(DaemonTest, ANewRootOnADatabaseThatAnotherInstallationMadeAsksForThatInstallationsKeys) {
    EXPECT_TRUE(Daemon(m_root.path()).isReady());
    std::string settings = m_root.read("etc/conf/settings.toml");
    const std::string local = "serviceName = \"data/kiv.db\"";
    // A relative file name would lead the new root to a database of its own, which it would simply
    // install. With PostgreSQL the copied settings already name the same database from whichever
    // root they are read.
    if (GetParam() == SAClient_t::kSqlite) {
        ASSERT_NE(settings.find(local), std::string::npos);
        settings.replace(settings.find(local), local.size(),
                         "serviceName = \"" + (m_root.path() / "data/kiv.db").string() + "\"");
    }
    const fs::path root = m_root.path() / "new";
    fs::create_directories(root / "etc/conf");
    std::ofstream(root / "etc/conf/settings.toml") << settings;
    const fs::path keys = root / "etc/keys";
    EXPECT_EQ(startFailure(root), "kivd: cannot open " + (keys / "private.pem").string() +
                                      ": the database was installed with keys of its own, which belong with it in " +
                                      keys.string() + "\n");
    // The start may make the folder for the keys but puts none into it. Were a new pair left
    // there, the next start would find keys that do not belong to the data, and the message above
    // would no longer come. A folder that does not exist would make is_empty throw.
    EXPECT_TRUE(fs::is_empty(keys));
}

TEST_P(DaemonTest, AnInstalledDatabaseGainsTheIndexesThatItLacksAtTheNextStart) {
    const std::string indexes = GetParam() == SAClient_t::kSqlite
                                    ? "select name from sqlite_master where type = 'index' and name like 'tbl%' "
                                      "order by name"
                                    : "select indexname from pg_indexes where schemaname = current_schema() "
                                      "order by indexname";
    {
        // The inner block ends this kivd before the indexes are listed and dropped, so that the
        // Daemon below is a true next start.
        Daemon installer(m_root.path());
        ASSERT_EQ(installer.createNEs({newNE("NE=1")}), "0");
    }
    const Texts complete = rows(indexes);
    for (const char* index : {"tbl_ne_by_label", "tbl_ne_by_gdn", "tbl_sn_by_parent_sn", "tbl_link_by_right_ne"}) {
        database().execute(std::string("drop index ") + index);
    }
    // Without this check the test could pass although nothing had been dropped. Both lists are
    // sorted by name, so it does not matter in which order the indexes are made again. The pattern
    // tbl% leaves out those that SQLite makes for itself, whose names begin with sqlite_.
    ASSERT_NE(rows(indexes), complete);
    Daemon daemon(m_root.path());
    EXPECT_THAT(fieldsOf(daemon.call("NEMgr/QueryNE", {{"count", 9}})["nes"], {"dn"}), ElementsAre("OS=1", "NE=1"));
    EXPECT_EQ(rows(indexes), complete);
}

/// The user of unprivileged tests when the test runs as the superuser; the test's own user otherwise.
std::optional<uid_t> unprivilegedUser() {
    constexpr uid_t kNobody = 65534;
    // Only the superuser can give files to another user or start a process as one. For anyone else
    // nullopt tells the caller to leave out the steps on foreign owners, or to count on the file
    // modes, which do bind an ordinary user.
    return geteuid() == 0 ? std::optional(kNobody) : std::nullopt;
}

testing::Matcher<std::string> refusal(const fs::path& path, const std::string& reason) {
    // The line end belongs to the match, so nothing may follow the reason on its line.
    return HasSubstr("refusing " + path.string() + ": " + reason + "\n");
}

TEST_P(RemoteTest, ALinkPlantedBelowTheRootIsNeverFollowed) {
    const fs::path root = m_root.path();
    const fs::path target = root / "elsewhere/target";
    struct Case {
        const char* file;
        bool targetExists;
        bool refused;
    };
    const Case cases[] = {
        {"log/trace.log", true, true},
        {"log/audit.log", true, true},
        {"log/system.log", false, true},
        {"run/kivd.lock", false, true},
        {"data/kiv.db", false, true},
        {"data/kiv.db-wal", true, true},
        {"data/kiv.db-shm", false, true},
        {"etc/keys/private.pem", true, true},
        {"etc/conf/kiv_snmpv3_boot_counter", true, true},
        // The draft of the counter is made anew, which puts a file in the link's place.
        {"etc/conf/kiv_snmpv3_boot_counter.new", false, false},
    };
    const std::string key = m_root.read("etc/keys/private.pem");
    for (const auto& [file, targetExists, refused] : cases) {
        // Each case begins with a target of its own making, so that what an earlier case left
        // there cannot pass for its result. The paths go through lexically_relative because m_root
        // reads and writes by paths relative to the root.
        fs::remove_all(target.parent_path());
        if (targetExists) m_root.write(target.lexically_relative(root), "precious\n");
        fs::remove(root / file);
        fs::create_symlink(target, root / file);

        Daemon daemon(root);
        if (refused) {
            EXPECT_EQ(daemon.stop(), 1) << file;
            EXPECT_THAT(daemon.errors(), refusal(root / file, "it is a symbolic link"));
            EXPECT_EQ(std::ranges::count(daemon.errors(), '\n'), 1) << daemon.errors();
        } else {
            EXPECT_TRUE(daemon.isReady()) << file;
            EXPECT_EQ(daemon.stop(), 0);
            EXPECT_FALSE(fs::is_symlink(root / file)) << file;
        }
        // A link that is followed shows in one of two ways: a target appears that was not there,
        // or the text of an existing one changes. Both are checked for the refused starts and for
        // the one that succeeds.
        EXPECT_EQ(fs::exists(target), targetExists) << file;
        if (targetExists) {
            EXPECT_EQ(m_root.read(target.lexically_relative(root)), "precious\n") << file;
        }
        // This removes the link, not its target. The key is written anew because its own case
        // replaced it by a link; without it, the case that expects a start to succeed would have
        // no usable key.
        fs::remove(root / file);
        m_root.write("etc/keys/private.pem", key);
    }
}

TEST_P(RemoteTest, LooseFoldersAreTightenedAndThoseOfOthersOrLinksRefused) {
    const fs::path root = m_root.path();
    ASSERT_TRUE(Daemon(root).isReady());
    const char* folders[] = {"", "run", "log", "data", "etc", "etc/conf", "etc/keys", "platform/conf/kiv/kiv_extend"};
    for (const char* folder : folders) fs::permissions(root / folder, fs::perms::all);
    ASSERT_TRUE(Daemon(root).isReady());
    for (const char* folder : folders) {
        // Only the right of the group and of others to write is taken away: of 0777 there remains
        // 0755. The empty name in the list stands for the root itself, which is treated like the
        // folders below it.
        EXPECT_EQ(fs::status(root / folder).permissions(),
                  fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write)
            << folder;
    }

    const fs::path elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    // The folder is moved aside and not deleted, so that it can come back: the starts further down
    // must be refused for the owner of a folder, and not stop at the log folder before that.
    fs::rename(root / "log", root / "log.kept");
    fs::create_directory_symlink(elsewhere, root / "log");
    EXPECT_THAT(startFailure(), refusal(root / "log", "it is a symbolic link"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(root / "log");
    fs::rename(root / "log.kept", root / "log");

    fs::create_directory_symlink(root, elsewhere / "root");
    EXPECT_THAT(startFailure(elsewhere / "root"), refusal(elsewhere / "root", "it is a symbolic link"));

    if (const auto user = unprivilegedUser()) {
        for (const fs::path& folder : {root, root / "data", root / "platform/conf/kiv/kiv_extend"}) {
            ASSERT_EQ(lchown(folder.c_str(), *user, *user), 0);
            EXPECT_THAT(startFailure(), refusal(folder, formatText("it belongs to user %d", *user)));
            // The folder goes back to its owner within the loop. Otherwise the next start would be
            // refused because of this folder again, and the line would name the wrong path.
            ASSERT_EQ(lchown(folder.c_str(), geteuid(), getegid()), 0);
        }
    }
}

TEST_P(DaemonTest, AStartOnADatabaseItCannotWriteIsRefusedAndChangesNothing) {
    const fs::path root = m_root.path();
    ASSERT_TRUE(Daemon(root).isReady());
    const Texts stored = rows("select dn, label from tbl_ne");
    if (GetParam() == SAClient_t::kPostgreSql) {
        const std::string schema = rows("select current_schema()").at(0);
        const std::string reader = schema + "_reader";
        database().execute("create role " + reader + " login");
        // A role belongs to the whole PostgreSQL server and would outlive the schema of the test,
        // so it is dropped however this branch is left, also by a failed assertion. Its rights
        // have to go first, since a role that still holds some cannot be dropped. EXPECT_NO_THROW
        // keeps an exception from leaving a destructor, which would end the test program.
        const ScopeExit dropReader([&] {
            EXPECT_NO_THROW({
                database().execute("drop owned by " + reader);
                database().execute("drop role " + reader);
            });
        });
        database().execute("grant usage on schema " + schema + " to " + reader);
        database().execute("grant select on all tables in schema " + schema + " to " + reader);
        m_root.set("/oxel/database/kiv/user", reader);
        EXPECT_THAT(startFailure(),
                    testing::AllOf(HasSubstr("the database cannot be written: "), HasSubstr("permission denied")));
        m_root.set("/oxel/database/kiv/user", "");
    } else {
        // As the superuser, the kivd of this test would write whatever the modes say.
        const auto user = unprivilegedUser();
        // The iterator visits what is below the root but not the root itself, hence the separate
        // call for it. lchown changes a link and not what it points to.
        const auto handOver = [&](uid_t owner, gid_t group) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) lchown(entry.path().c_str(), owner, group);
            lchown(root.c_str(), owner, group);
        };
        if (user) handOver(*user, *user);
        // When the last connection to an SQLite database closes, its write-ahead log is merged
        // into the main file and removed. The test's own connection has to go for that; then
        // kiv.db alone holds all the data, and comparing its bytes shows whether anything was
        // changed.
        database().disconnect();
        ASSERT_FALSE(fs::exists(root / "data/kiv.db-wal"));
        const std::string before = m_root.read("data/kiv.db");
        const std::pair<const char*, fs::perms> cases[] = {
            {"data/kiv.db", fs::perms::owner_read},
            {"data", fs::perms::owner_read | fs::perms::owner_exec},
            {"data/kiv.db-wal", fs::perms::owner_read},
        };
        for (const auto& [file, mode] : cases) {
            // Of the three, only the -wal file is missing after the disconnect, so an empty one is
            // made for its case. The folder is a case of its own because SQLite has to create
            // companions next to the database, even where the database file itself may be written.
            if (!fs::exists(root / file)) m_root.write(file, "");
            if (user) {
                ASSERT_EQ(lchown((root / file).c_str(), *user, *user), 0);
            }
            const fs::perms kept = fs::status(root / file).permissions();
            fs::permissions(root / file, mode);
            Daemon daemon(root, user);
            EXPECT_EQ(daemon.stop(), 1) << file;
            EXPECT_THAT(daemon.errors(), HasSubstr((root / file).string() + " cannot be written: Permission denied\n"))
                << file;
            EXPECT_EQ(std::ranges::count(daemon.errors(), '\n'), 1) << daemon.errors();
            // The check made no file and changed no mode.
            EXPECT_EQ(fs::status(root / file).permissions(), mode) << file;
            for (const char* companion : {"data/kiv.db-shm", "data/kiv.db-journal"}) {
                EXPECT_FALSE(fs::exists(root / companion)) << file << ": " << companion;
            }
            EXPECT_EQ(fs::exists(root / "data/kiv.db-wal"), std::string_view(file) == "data/kiv.db-wal") << file;
            // The old mode returns before the next case, so that each start meets a single
            // obstacle and names that one.
            fs::permissions(root / file, kept);
            EXPECT_EQ(m_root.read("data/kiv.db"), before) << file;
        }
        // The last start runs as the test's own user again and would refuse a root that belongs to
        // somebody else, as the test on loose folders shows.
        if (user) handOver(geteuid(), getegid());
    }
    Daemon daemon(root);
    EXPECT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
    EXPECT_EQ(rows("select dn, label from tbl_ne"), stored);
}

TEST_P(RemoteTest, EachStartFailureGivesOneClearLine) {
    // The 100 letters and /run/kiv.sock make 113 characters even without the path before them,
    // while the address of a Unix socket on Linux has room for 108 bytes.
    EXPECT_THAT(startFailure(m_root.path() / std::string(100, 'x')), HasSubstr("too long"));
    EXPECT_THAT(startFailure(""), HasSubstr("OXEL_ROOT"));

    m_root.write("etc/conf/seed.toml", "[[subnetType]]\nid = 1\nname = 'no features'\n");
    EXPECT_THAT(startFailure(), HasSubstr("seed.toml:1: a type needs at least one feature"));

    // The faults pile up: the broken seed stays in place while the database becomes unreachable,
    // and then the settings become unreadable. Each message names the newest fault, which shows
    // the order of a start: first the settings, then the connection, then the seed. The password
    // must not appear in the message, though it is part of what was used to connect.
    m_root.set("/oxel/database/kiv/type", "postgresql");
    m_root.set("/oxel/database/kiv/serviceName", "host=/nowhere");
    m_root.set("/oxel/database/kiv/password", "hunter2");
    EXPECT_THAT(startFailure(), testing::AllOf(HasSubstr("/nowhere"), testing::Not(HasSubstr("hunter2"))));

    m_root.write("etc/conf/settings.toml", "\n[oxel.kiv\n");
    EXPECT_THAT(startFailure(), HasSubstr("settings.toml:2"));
}

/// For each writable mapping of the process that holds the bytes, whether a core dump would hold that mapping.
std::vector<bool> dumpedPlacesOf(pid_t pid, const std::string& bytes) {
    std::ifstream maps(formatText("/proc/%d/smaps", pid));
    std::ifstream memory(formatText("/proc/%d/mem", pid), std::ios::binary);
    constexpr uint64_t kSanitizerShadow = 1 << 28;
    std::vector<bool> places;
    uint64_t first = 0;
    uint64_t end = 0;
    std::string access;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        // A mapping begins with a line such as 7f10-7f20 rw-p, in which the dash comes before the
        // first space. The lines of details after it begin with a name and a colon. So the range
        // and the access read here hold for the details that follow, up to the next such line.
        if (line.find('-') < line.find(' ')) {
            char dash = 0;
            fields >> std::hex >> first >> dash >> end >> access;
            continue;
        }
        // VmFlags is the one detail needed, and by then the range is known. Since a mapping is
        // copied into memory whole, those of 256 MiB and more are passed over.
        if (!line.starts_with("VmFlags:") || !access.starts_with("rw") || end - first >= kSanitizerShadow) continue;
        std::string contents(end - first, '\0');
        // A read that came up short leaves the stream in a failed state, in which seekg and read
        // would do nothing for all later mappings. What could not be read stays zero in contents.
        memory.clear();
        memory.seekg(static_cast<std::streamoff>(first)).read(contents.data(), std::ssize(contents));
        // The flag dd marks a mapping that is left out of core dumps, so its absence gives true. A
        // mapping adds one entry, however often the bytes occur in it.
        if (contents.find(bytes) != std::string::npos) places.push_back(line.find(" dd") == std::string::npos);
    }
    return places;
}

TEST_P(RemoteTest, TheAESKeysStandOnlyOnPagesThatACoreDumpLeavesOut) {
    Daemon daemon(m_root.path());
    const Json secret = {{"snmpPara", {{"szGetCommunity", OxelAESCipher::encrypt("community")}}}};
    ASSERT_EQ(daemon.createNEs({newNE("NE=1", "/", secret)}), "0");
    for (const char* file : {"etc/keys/internal.key", "etc/keys/stored.key"}) {
        const std::vector<bool> dumped = dumpedPlacesOf(daemon.pid(), m_root.read(file));
        // ElementsAre(false) asks for exactly one mapping with the key, and that one left out of
        // dumps. A second copy fails the test, and so does a search that finds nothing, which
        // would prove little.
        EXPECT_THAT(dumped, ElementsAre(false)) << file;
    }
}

/// The private parts of the RSA key in private.pem, each in the forms that a copy of it in memory could take: its
/// number's limbs as OpenSSL keeps them, its bytes as the file's DER holds them, and a line of the file's text.
std::vector<std::pair<std::string, std::string>> privatePartsOf(const std::string& pem) {
    // The BIO reads straight from pem without a copy, so the text has to outlive it.
    const std::unique_ptr<BIO, int (*)(BIO*)> file(BIO_new_mem_buf(pem.data(), std::ssize(pem)), BIO_free);
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    EXPECT_TRUE(key);
    std::vector<std::pair<std::string, std::string>> parts;
    for (const char* name : {"d", "rsa-factor1", "rsa-factor2"}) {
        // Given a null pointer, OpenSSL allocates the number itself and leaves it to the caller to
        // free; hence BN_clear_free below, which also wipes it.
        BIGNUM* number = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), name, &number), 1) << name;
        // The same number is written in both byte orders: 0x0102 becomes 02 01 in little and 01 02
        // in big. Of each, 32 bytes from the middle are searched for; of a factor of 128 bytes,
        // these are the bytes 64 to 95.
        std::string little(BN_num_bytes(number), '\0');
        std::string big(little.size(), '\0');
        BN_bn2lebinpad(number, reinterpret_cast<unsigned char*>(little.data()), std::ssize(little));
        BN_bn2binpad(number, reinterpret_cast<unsigned char*>(big.data()), std::ssize(big));
        BN_clear_free(number);
        // From the middle, since the heap writes its own pointers over the start of a block that it takes back.
        parts.emplace_back(formatText("%s, as kept", name), little.substr(little.size() / 2, 32));
        parts.emplace_back(formatText("%s, as stored", name), big.substr(big.size() / 2, 32));
    }
    // The last lines hold the factors and the exponents of the CRT.
    std::vector<std::string> lines;
    std::istringstream text(pem);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // The last line is the END mark and the one before it may be short, so the fourth from the end
    // is a full line of the key. A text of fewer than four lines makes at() throw.
    parts.emplace_back("a line of the file", lines.at(lines.size() - 4));
    return parts;
}

TEST_P(RemoteTest, TheRSAKeyStandsOnlyOnPagesThatACoreDumpLeavesOut) {
    Daemon daemon(m_root.path());
    ASSERT_EQ(daemon.createNEs({newNE("NE=1")}), "0");
    // A key encrypted for the service makes kivd use its private key before its memory is
    // searched, so that copies left behind by the use would be found as well as those from
    // loading.
    const Json key = m_root.encryptForService("0123456789abcdef");
    ASSERT_EQ(daemon.call("SnmpMgr/QueryDevSnmpInfo", {{"count", 10}, {"key", key}})["result"], 0);
    for (const auto& [part, bytes] : privatePartsOf(m_root.read("etc/keys/private.pem"))) {
        // Unlike the test of the AES keys, this one accepts an empty list: the parts are forms
        // that a copy could take, and not every one has to occur. Where one does occur, its
        // mapping must be left out of dumps.
        EXPECT_THAT(dumpedPlacesOf(daemon.pid(), bytes), testing::Each(false)) << part;
    }
}

TEST_P(RemoteTest, ListsTheOperationsWithTheirArgumentsInOrder) {
    // The ordered variant keeps the members as they stand in the text; the plain Json type sorts
    // them by name, and the order of the operations and arguments could not be checked.
    const auto listing = nlohmann::ordered_json::parse(Daemon(m_root.path()).get("/").body);
    EXPECT_THAT(fieldsOf(listing["NEMgr"]["CreateNESeq"], {"name", "mode", "type"}),
                ElementsAre("nes:inout:NESeq", "results:out:ResultDescSeq"));
    EXPECT_FALSE(listing["NEMgr"].contains("DeleteNESeq_Self"));
    std::vector<std::string> linkOperations;
    for (const auto& [name, arguments] : listing["LinkMgr"].items()) linkOperations.push_back(name);
    EXPECT_THAT(linkOperations, ElementsAre("CreateLinkSeq", "DeleteLinkSeq", "ModifyLink", "ModifyLinkSeq", "AddType",
                                            "QueryLink", "QueryLinkNext", "GetTypeInfo", "IsExist", "CompareAllData"));
}

TEST_P(RemoteTest, ARequestThatDoesNotFitIsRefusedWithItsPlaceAndCallsNothing) {
    Daemon daemon(m_root.path());
    const std::string valid = newNE("NE=1").dump();
    // Bytes are counted from 1. The first body has 9 bytes, so its missing rest is reported at
    // byte 10; the NUL behind the 11 bytes of a complete object is byte 12. In the nested case the
    // arrays begin at byte 9, so byte 16 opens the eighth of them, the ninth level with the object
    // around them. The brackets and the comma within the text "a,[{" must not disturb the count of
    // the elements.
    const std::pair<std::string, const char*> cases[] = {
        {R"({"nes": [)", "byte 10: malformed JSON"},
        {"[]", "body: expected an object"},
        {R"({"results": []})", "results: unknown argument"},
        {R"({"nes": {}})", "nes: expected an array"},
        {R"({"nes": [)" + valid + R"(, {"lable": ""}]})", "nes[1].lable: unknown field"},
        {R"({"nes": [{"snmpPara": {"iPort": "161"}}]})", "nes[0].snmpPara.iPort: expected an integer"},
        {R"({"nes": [{"category": 32768}]})", "nes[0].category: number out of range"},
        {R"({"nes": [{"type": 1.5}]})", "nes[0].type: expected an integer"},
        {R"({"nes": [{"type": 1e999}]})", "nes[0].type: number out of range"},
        {R"({"nes": [{"dn": "a,[{"}, {"snmpPara": {"iPort": -1e999}}]})", "nes[1].snmpPara.iPort: number out of range"},
        {"1e999", "body: number out of range"},
        {R"({"nes": [{"dn": "a\u0000b"}]})", "nes[0].dn: a text may not hold a NUL"},
        {"{\"nes\": [{\"dn\": \"\xff\"}]}", "byte 18: malformed JSON"},
        {std::string(R"({"nes": []})") + '\0' + "junk", "byte 12: malformed JSON"},
        {R"({"nes": )" + std::string(100, '[') + "0", "byte 16: nested too deep"},
        {"", "body: empty, expected an object"},
        {R"({"nes": [], "nes": [)" + valid + "]}", "nes: named twice"},
        {R"({"nes": [{"dn": "NE=2", "mtInfo": {"city": "a", "city": "b"}}]})", "nes[0].mtInfo.city: named twice"},
    };
    for (const auto& [body, error] : cases) {
        const HttpAnswer answer = daemon.post("/NEMgr/CreateNESeq", body);
        EXPECT_EQ(answer.status, 400) << body;
        EXPECT_EQ(Json::parse(answer.body)["error"], error);
    }
    // Without a body this one would switch period discovery off.
    EXPECT_EQ(daemon.post("/AutoDisc/SetPeriodAutoDiscCfg", "").status, 400);
    EXPECT_EQ(daemon.post("/NEMgr/Nothing", "{}").status, 404);
    EXPECT_EQ(daemon.get("/NEMgr/QueryNE").status, 404);
    EXPECT_EQ(daemon.post("/NEMgr/CreateNESeq", std::string((64 << 20) + 1, ' ')).status, 413);
    // Some of the bodies hold a valid NE before the fault. That tbl_ne still has only the one row
    // of the installation shows that a body is checked to its end before the operation is called.
    EXPECT_EQ(count("tbl_ne"), 1);
}

/// A field of the process's status, such as "Threads", or "VmHWM" in KiB.
int64_t processStatus(pid_t pid, std::string_view field) {
    std::ifstream status(formatText("/proc/%d/status", pid));
    for (std::string line; std::getline(status, line);) {
        // The colon is compared so that a field whose name merely begins the same does not match.
        // stoll skips the blanks before the number and stops at the unit: "VmHWM:  5120 kB" gives
        // 5120, which callers shift by 10 to get 5242880 bytes. A missing field gives -1.
        if (line.starts_with(field) && line[field.size()] == ':') return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

/// The status of the first answer in what came back.
int statusOf(const std::string& reply) {
    // The number stands behind the 9 characters of "HTTP/1.1 ", so the first 12 bytes of an answer
    // are enough; several tests read no more than that. An empty or foreign reply gives 0, which
    // equals no status that a test expects.
    return reply.starts_with("HTTP/1.1 ") ? std::stoi(reply.substr(9, 3)) : 0;
}

size_t countOf(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_P(RemoteTest, BadFramingIsRefusedBeforeTheBody) {
    Daemon daemon(m_root.path());
    // 18446744073709551616 is 2 to the power of 64, which would become 0 in a 64-bit number that
    // wraps around, and 67108865 is one byte more than 64 MiB. A length repeated in a second
    // header is accepted if it is equal, but a list such as "2, 2" within one header is not.
    const std::pair<std::string, int> cases[] = {
        {"Content-Length: 99999999999999999999", 413},
        {"Content-Length: 18446744073709551616", 413},
        {"Content-Length: 2\r\nContent-Length: 18446744073709551616", 413},
        {"Content-Length: 000000000000000000000002", 200},
        {"Content-Length: -5", 400},
        {"Content-Length: 0x10", 400},
        {"Content-Length: 1, 2", 400},
        {"Content-Length: 2, 2", 400},
        {"Content-Length: 2\r\nContent-Length: 3", 400},
        {"Content-Length: 67108865", 413},
        {"Expect: 100-continue\r\nContent-Length: 67108865", 413},
        {"Expect: 100-continue\r\nContent-Length: -1", 400},
        {"Content-Length: 2\r\ncontent-length: 2", 200},
        {"Content-Length:", 400},
        {"Content-Length: \r\nContent-Length: 2", 400},
        {"Content-Length: 2\r\nTransfer-Encoding: chunked", 400},
        {"Transfer-Encoding: chunked\r\nContent-Length: 2", 400},
        {"Transfer-Encoding: gzip", 400},
    };
    const std::pair<std::string, int> chunkedCases[] = {
        {"Transfer-Encoding: chunked", 200},
        {"Transfer-Encoding: Chunked", 200},
        {"Transfer-Encoding: gzip, chunked", 400},
        {"Transfer-Encoding: chunked, chunked", 400},
        {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked", 400},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked", 400},
    };
    // What follows the headers would be a request of its own if the framing were taken loosely.
    const auto check = [&](const std::string& headers, int status, const std::string& body) {
        const std::string head = "POST /NEMgr/SyncTimer HTTP/1.1\r\n" + headers + "\r\n\r\n";
        const std::string reply = daemon.exchangeRaw(head, body + "GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(statusOf(reply), status) << headers << "\n" << reply;
        // After a good request the connection goes on and the GET behind the body is answered too,
        // which makes two answers. After a refusal there must be just one: the connection ends,
        // and the bytes that follow are not taken for a request. An interim 100 would count as
        // well, so the refused cases with Expect also show that none was sent.
        EXPECT_EQ(countOf(reply, "HTTP/1.1 "), status == 200 ? 2 : 1) << headers << "\n" << reply;
    };
    for (const auto& [headers, status] : cases) check(headers, status, "{}");
    for (const auto& [headers, status] : chunkedCases) check(headers, status, "2\r\n{}\r\n0\r\n\r\n");
    const std::string continued = daemon.exchangeRaw(
        "POST /NEMgr/SyncTimer HTTP/1.1\r\nConnection: close\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n",
        "{}");
    EXPECT_TRUE(continued.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << continued;
    // Without a body there is nothing to wait for: the answer comes at once.
    for (const char* request :
         {"POST /NEMgr/SyncTimer HTTP/1.1\r\nContent-Length: 0", "POST /NEMgr/SyncTimer HTTP/1.1", "GET / HTTP/1.1"}) {
        const std::string reply =
            daemon.exchangeRaw(std::string(request) + "\r\nConnection: close\r\nExpect: 100-continue\r\n\r\n");
        EXPECT_EQ(countOf(reply, "HTTP/1.1 "), 1) << request << "\n" << reply;
        EXPECT_EQ(countOf(reply, "100 Continue"), 0) << request << "\n" << reply;
    }
}

TEST_P(RemoteTest, ATrailerCountsAgainstTheBoundOnHeadersAndNoneEndsTheProcess) {
    Daemon daemon(m_root.path());
    const std::string head =
        "POST /NEMgr/SyncTimer HTTP/1.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string fields;
    // A million fields of 6 bytes each make a trailer of 6 MB in which no single line is long, so
    // a bound on the length of a line would not stop it. The case of 8150 letters comes to 8159
    // bytes with its name and line end.
    for (int i = 0; i < 1'000'000; ++i) fields += "X: y\r\n";
    const std::pair<std::string, int> trailers[] = {
        {"X-Sum: " + std::string(64 << 10, 't') + "\r\n", 400},
        {"X-Sum: " + std::string(60'000, 't') + "\r\n", 400},
        {"X-Sum: " + std::string(8150, 't') + "\r\n", 400},
        {fields, 400},
        {"X-Sum: 12\r\n", 200},
    };
    for (const auto& [trailer, status] : trailers) {
        const std::string reply = daemon.exchangeRaw(head, "2\r\n{}\r\n0\r\n" + trailer + "\r\n");
        EXPECT_EQ(statusOf(reply), status) << trailer.size() << "\n" << reply.substr(0, 200);
    }
    // The same process answers after all the trailers, so none of them ended it.
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
}

/// Lets the test's process open as many descriptors as the hard limit allows, or gives it this soft limit.
rlim_t setDescriptorLimit(std::optional<rlim_t> soft = {}) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privilege. A kivd inherits the
    // limits that the test has at the moment of its start, so callers set them before they make
    // the Daemon.
    limit.rlim_cur = soft.value_or(limit.rlim_max);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    return limit.rlim_max;
}

/// A chunked body of `body`, in chunks of at most 1 MiB.
std::string chunkedBody(std::string_view body) {
    std::string framed;
    // A body of 64 MiB gives 64 chunks, each headed by 100000, which is 1 MiB in hexadecimal; one
    // byte more adds a chunk of size 1. An empty body gives just the closing chunk.
    for (size_t at = 0; at < body.size(); at += 1 << 20) {
        const std::string_view chunk = body.substr(at, 1 << 20);
        framed.append(formatText("%zx\r\n", chunk.size())).append(chunk).append("\r\n");
    }
    return framed + "0\r\n\r\n";
}

TEST_P(RemoteTest, ABodyOf64MiBIsServedWhetherItsLengthIsDeclaredOrNotAndOneByteMoreGets413) {
    Daemon daemon(m_root.path());
    const std::string query = R"({"dns": ["OS=1"]})";
    for (const size_t size : {size_t(64 << 20), size_t(64 << 20) + 1}) {
        // Blanks after the JSON value change its size but not its meaning, so the two bodies
        // differ in nothing but the one byte that crosses the bound.
        const std::string body = query + std::string(size - query.size(), ' ');
        const int status = size > Connections::kMaxBodyBytes ? 413 : 200;
        const std::string declared =
            formatText("POST /NEMgr/IsExist HTTP/1.1\r\nConnection: close\r\nContent-Length: %zu\r\n\r\n", size);
        EXPECT_EQ(statusOf(daemon.exchangeRaw(declared, body)), status) << size;
        const std::string chunked =
            "POST /NEMgr/IsExist HTTP/1.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
        EXPECT_EQ(statusOf(daemon.exchangeRaw(chunked, chunkedBody(body))), status) << size;
    }
}

TEST_P(RemoteTest, AChunkedBodyTakesRoomAsItComesSoThatASlowOneHoldsUpNoLargeBody) {
    Daemon daemon(m_root.path());
    // This connection stays open to the end of the test with one chunk of one byte sent, and its
    // request never completes. The body sent beside it has over 2 MiB, so it is one of the large
    // ones and needs room in the same place.
    const FileDescriptor slow = daemon.connect();
    const std::string_view begun = "POST /NEMgr/IsExist HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n";
    ASSERT_EQ(::send(slow.get(), begun.data(), begun.size(), MSG_NOSIGNAL), ssize_t(begun.size()));
    const std::string body = R"({"dns": ["OS=1"]})" + std::string(2 << 20, ' ');
    EXPECT_EQ(daemon.post("/NEMgr/IsExist", body).status, 200);
}

/// Sends a request on the connection and gives the status of its answer, once it has come whole; 0 when none came.
int askOn(const FileDescriptor& connection) {
    constexpr std::string_view kRequest = "POST /NEMgr/SyncTimer HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
    if (::send(connection.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != ssize_t(kRequest.size())) return 0;
    std::string reply;
    char bytes[4096];
    for (size_t end; (end = reply.find("\r\n\r\n")) == std::string::npos ||
                     reply.size() < end + 4 + std::stoul(reply.substr(reply.find("Content-Length: ") + 16));) {
        // The loop first waits for the blank line, then for as many bytes behind it as
        // Content-Length names; the 16 skips that header's name, colon and blank. With the blank
        // line at 100 and a length of 13 it reads until 117 bytes are there. It cannot read to the
        // end instead, since the connection stays open for the next request.
        const ssize_t count = ::recv(connection.get(), bytes, sizeof bytes, 0);
        if (count <= 0) return 0;
        reply.append(bytes, count);
    }
    return statusOf(reply);
}

TEST_P(RemoteTest, AClientBetweenRequestsKeepsItsConnectionBesideManyRequestsThatStall) {
    setDescriptorLimit();
    Daemon daemon(m_root.path());
    const FileDescriptor client = daemon.connect();
    ASSERT_EQ(askOn(client), 200);
    // More than may be open, and older than what the client asks after them.
    std::vector<FileDescriptor> stalled;
    constexpr std::string_view kHalf = "POST /NEMgr/SyncTimer HTTP/1.1\r\nContent-Length: 10\r\n\r\n{";
    while (stalled.size() < 5000) {
        const FileDescriptor& connection = stalled.emplace_back(daemon.connect());
        ASSERT_EQ(::send(connection.get(), kHalf.data(), kHalf.size(), MSG_NOSIGNAL), ssize_t(kHalf.size()));
        // Asking after every hundredth connection shows at about which number the client would
        // lose its own, and keeps its last request newer than most of the stalled ones.
        if (stalled.size() % 100 == 0) {
            ASSERT_EQ(askOn(client), 200) << stalled.size();
        }
    }
    EXPECT_EQ(askOn(client), 200);
    // The oldest of them went first.
    char byte;
    EXPECT_EQ(::recv(stalled.front().get(), &byte, 1, 0), 0);
    EXPECT_LT(::recv(stalled.back().get(), &byte, 1, MSG_DONTWAIT), 0);
}

TEST_P(RemoteTest, IdleConnectionsTakeNoThreadsAndLeaveRoomForARequest) {
    Daemon daemon(m_root.path());
    ASSERT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    // The count is taken after a first request, so threads that start with it are already
    // included, and a difference later can only come from the idle connections.
    const int64_t threads = processStatus(daemon.pid(), "Threads");
    std::vector<FileDescriptor> idle;
    for (int i = 0; i < 2000; ++i) idle.push_back(daemon.connect());
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    EXPECT_EQ(processStatus(daemon.pid(), "Threads"), threads);
}

/// Waits until the peer of a local stream socket has read all that was sent on it.
void waitUntilTakenIn(const FileDescriptor& connection) {
    // SIOCOUTQ gives the bytes that the peer has not read yet. Reaching 0 means that kivd has
    // taken them from the socket, not that it has dealt with them. A failing ioctl ends the wait
    // too.
    for (int unread = 1; ioctl(connection.get(), SIOCOUTQ, &unread) == 0 && unread > 0;) std::this_thread::yield();
}

/// Whether the peer has neither answered on the connection nor closed it.
bool isUnanswered(const FileDescriptor& connection) {
    char byte = 0;
    // On an open connection without data, recv fails with EAGAIN; a closed one gives 0 and an
    // answered one gives 1, so both count as not unanswered. MSG_PEEK leaves the byte in place for
    // whoever reads the answer later.
    return ::recv(connection.get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) == -1 && errno == EAGAIN;
}

TEST_P(RemoteTest, SlowClientsHoldUpNoRequest) {
    setDescriptorLimit();
    Daemon daemon(m_root.path());
    const std::string request = "POST /NEMgr/SyncTimer HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
    // Half of the slow clients stop within the headers, the others within the body.
    const size_t stops[] = {request.find("Content"), request.size() - 1};
    for (const size_t slow : {16, 1000}) {
        std::vector<FileDescriptor> connections;
        for (size_t i = 0; i < slow; ++i) {
            const size_t sent = stops[i % 2];
            ASSERT_EQ(::send(connections.emplace_back(daemon.connect()).get(), request.data(), sent, MSG_NOSIGNAL),
                      ssize_t(sent));
        }
        // Only when kivd has read every partial request do the slow clients really burden it.
        // Without this wait, the calls below could be served before it had noticed them.
        for (const FileDescriptor& connection : connections) waitUntilTakenIn(connection);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0) << slow << " slow connections, request " << i;
        }
        // Every slow client was still waited for meanwhile, and is served once the rest of its request comes.
        for (size_t i = 0; i < slow; ++i) {
            ASSERT_TRUE(isUnanswered(connections[i])) << slow << " slow connections, connection " << i;
            const size_t sent = stops[i % 2];
            ::send(connections[i].get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        }
        for (const FileDescriptor& connection : connections) {
            char head[12] = {};
            ASSERT_EQ(::recv(connection.get(), head, sizeof head, MSG_WAITALL), ssize_t(sizeof head));
            EXPECT_EQ(statusOf(std::string(head, sizeof head)), 200);
        }
    }
}

TEST_P(RemoteTest, NoNumberOfSubscribersOrIdleConnectionsStopsARequest) {
    const rlim_t hard = setDescriptorLimit();
    std::optional<Daemon> daemon;
    {
        // As a kivd is often started: with the usual soft limit.
        setDescriptorLimit(1024);
        // The low limit may last only while the kivd starts: the test itself opens thousands of
        // descriptors afterwards. The Daemon sits in an optional outside this block so that it
        // outlives the change.
        const ScopeExit restore([] { setDescriptorLimit(); });
        daemon.emplace(m_root.path());
    }
    std::ifstream limits(formatText("/proc/%d/limits", daemon->pid()));
    for (std::string line; std::getline(limits, line);) {
        if (line.starts_with("Max open files")) {
            // The line lists the soft limit and then the hard one. Started with 1024, kivd has
            // raised its own soft limit if both now show the hard one.
            EXPECT_THAT(line, testing::ContainsRegex(formatText(" %d +%d ", hard, hard)));
        }
    }

    constexpr size_t kSubscribers = EventFeed::kMaxSubscribers + 76;
    std::vector<FileDescriptor> subscribers;
    size_t streams = 0;
    size_t refused = 0;
    for (size_t i = 0; i < kSubscribers; ++i) {
        const FileDescriptor& subscriber = subscribers.emplace_back(daemon->connect());
        constexpr std::string_view kRequest = "GET /events HTTP/1.1\r\n\r\n";
        ASSERT_EQ(::send(subscriber.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL), ssize_t(kRequest.size()));
        char head[12] = {};
        ASSERT_EQ(::recv(subscriber.get(), head, sizeof head, MSG_WAITALL), ssize_t(sizeof head));
        const int status = statusOf(std::string(head, sizeof head));
        streams += status == 200;
        refused += status == 503;
    }
    // Each subscriber got either a stream or a 503. The number of streams has an upper bound and
    // no exact value, so at least the 76 beyond kMaxSubscribers must have been refused.
    EXPECT_EQ(streams + refused, kSubscribers);
    EXPECT_LE(streams, EventFeed::kMaxSubscribers);
    EXPECT_GE(refused, kSubscribers - EventFeed::kMaxSubscribers);

    // More idle connections than may be open; none of these subscribers reads its events.
    std::vector<FileDescriptor> idle;
    while (idle.size() < std::min<size_t>(5000, hard - kSubscribers - 200)) idle.push_back(daemon->connect());
    // A connection that waits in the socket's queue behind them, as a client's may, is answered; once it is, the queue
    // has room again for the clients that do not wait in it.
    EXPECT_EQ(askOn(daemon->connect()), 200);
    EXPECT_EQ(daemon->createNEs({newNE("NE=1")}), "0");
    EXPECT_EQ(daemon->call("NEMgr/SyncTimer")["result"], 0);
}

TEST_P(RemoteTest, LargeBodiesAtOnceWaitForRoomInsteadOfGrowingMemory) {
    Daemon daemon(m_root.path());
    // While it comes, such a body takes more than half the room that requests have together, which the interface's
    // page gives, so that two of them never come at once; once weighed, far less, so that several are served.
    [[maybe_unused]] constexpr int64_t kRequestRoom = int64_t(512) << 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kClients = 6;  // where memory is not measured, enough to make them wait
#else
    constexpr int kClients = 16;  // more than the room holds once they are weighed
#endif
    const std::string body = R"({"dns": ["OS=1"])" + std::string(40 << 20, ' ') + "}";
    const std::string head =
        formatText("POST /NEMgr/IsExist HTTP/1.1\r\nConnection: close\r\nContent-Length: %zu\r\n\r\n", body.size());
    // One such body goes alone first, to give the peak that a single request causes. The 16 at
    // once have 640 MiB of body between them, so if kivd took them all in together, the peak would
    // pass this one by more than the 512 MiB of kRequestRoom.
    ASSERT_EQ(statusOf(daemon.exchangeRaw(head, body)), 200);
    [[maybe_unused]] const int64_t alone = processStatus(daemon.pid(), "VmHWM") << 10;

    const auto sendAtOnce = [&](const std::string& head, const std::string& body) {
        std::vector<std::future<std::string>> replies;
        for (int i = 0; i < kClients; ++i) {
            // The threads use head and body of the lambda by reference. That holds because every
            // reply is waited for before sendAtOnce returns.
            replies.push_back(std::async(std::launch::async, [&] { return daemon.exchangeRaw(head, body); }));
        }
        size_t served = 0;
        for (auto& reply : replies) {
            const int status = statusOf(reply.get());
            // A client that waits too long for room may get 503, so it is not required that all be
            // served, only that some are and that none gets another answer.
            EXPECT_THAT(status, testing::AnyOf(200, 503));
            served += status == 200;
        }
        EXPECT_GT(served, 0);
    };
    sendAtOnce(head, body);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // these bring their own allocator
    EXPECT_LT(processStatus(daemon.pid(), "VmHWM") << 10, alone + kRequestRoom);
#endif
    // Chunked bodies take their room as they come, and those that wait for more keep what has come of them.
    sendAtOnce("POST /NEMgr/IsExist HTTP/1.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n",
               chunkedBody(body));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // VmHWM is a peak and never falls by itself, so this bound covers both rounds together.
    EXPECT_LT(processStatus(daemon.pid(), "VmHWM") << 10, alone + kRequestRoom);
#endif
}

TEST_P(RemoteTest, SmallBodiesThatStallHoldNoMoreThanTheirRoomAndHoldUpNoRequest) {
    // The room that the interface's page gives the bodies under 1 MiB, and what else kivd may take meanwhile.
    [[maybe_unused]] constexpr int64_t kSmallBodyRoom = 64 << 20;
    [[maybe_unused]] constexpr int64_t kMargin = 32 << 20;
    constexpr size_t kStalled = 1000;
    setDescriptorLimit();
    Daemon daemon(m_root.path());
    ASSERT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    std::ofstream(formatText("/proc/%d/clear_refs", daemon.pid())) << "5";  // the peak starts again from here
    [[maybe_unused]] const int64_t before = processStatus(daemon.pid(), "VmRSS") << 10;

    // Each declares just under 1 MiB and sends all of it but its last byte, as far as kivd takes it in.
    const std::string body = R"({"dns": ["OS=1"]})" + std::string((1 << 20) - 18, ' ');
    const std::string head = formatText("POST /NEMgr/IsExist HTTP/1.1\r\nContent-Length: %zu\r\n\r\n", body.size());
    const std::string sent = head + body.substr(0, body.size() - 1);
    std::vector<FileDescriptor> stalled;
    std::vector<size_t> offsets(kStalled, 0);
    for (size_t i = 0; i < kStalled; ++i) {
        stalled.push_back(daemon.connect());
        // Without O_NONBLOCK the first connection from which kivd stops reading would block send,
        // and the others would never get their turn.
        ASSERT_EQ(::fcntl(stalled.back().get(), F_SETFL, O_NONBLOCK), 0);
    }
    // Until kivd has taken in nothing more for a while.
    for (int idle = 0, round = 0; idle < 3 && round < 1000; ++round) {
        bool moved = false;
        for (size_t i = 0; i < kStalled; ++i) {
            const ssize_t count =
                ::send(stalled[i].get(), sent.data() + offsets[i], sent.size() - offsets[i], MSG_NOSIGNAL);
            if (count <= 0) continue;
            offsets[i] += count;
            moved = true;
        }
        // Three rounds in a row without progress, each followed by 100 ms, count as standstill; a
        // byte taken anywhere starts the count again. The bound on rounds ends the loop even if
        // the bytes keep trickling.
        idle = moved ? 0 : idle + 1;
        if (!moved) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(daemon.call("NEMgr/SyncTimer")["result"], 0);
    EXPECT_TRUE(isUnanswered(stalled.front()));
    EXPECT_TRUE(isUnanswered(stalled.back()));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // these bring their own allocator
    EXPECT_LT((processStatus(daemon.pid(), "VmHWM") << 10) - before, kSmallBodyRoom + kMargin);
#endif
}

TEST_P(RemoteTest, SubscribersGetEveryEventInOrderWithoutHoldingUpRequests) {
    Daemon daemon(m_root.path());
    // A deque builds each Subscriber in place and never moves it as more are added. All of them
    // are there before the first change, so all can expect the same five events.
    std::deque<Subscriber> subscribers;
    for (int i = 0; i < 40; ++i) subscribers.emplace_back(daemon.socket());
    ASSERT_EQ(daemon.createNEs({newNE("NE=1", "/", {{"snmpPara", {{"szAuthPwd", OxelAESCipher::encrypt("secret")}}}})}),
              "0");
    ASSERT_EQ(daemon.deleteNEs({"NE=1"}, 2), "0");
    ASSERT_EQ(daemon.call("NEMgr/RefreshNETypes")["result"], 0);
    // The stop comes before the reading: it ends the streams, so that next() at the bottom can
    // show that no sixth event follows.
    EXPECT_EQ(daemon.stop(), 0);

    for (Subscriber& subscriber : subscribers) {
        const std::vector<Json> events = subscriber.take(5);
        ASSERT_THAT(kindsOf(events), ElementsAre("1/101", "1/1", "1/102", "1/2", "1/9"));
        // The request carried a password, but subscribers get the field empty.
        EXPECT_EQ(events[1]["data"][0]["snmpPara"]["szAuthPwd"], "");
        EXPECT_FALSE(events[1].contains("policy"));
        EXPECT_EQ(events[3]["policy"], 2);
        // The whole event is compared, so a further field such as data or policy would fail. Its
        // class 1 and action 9 are the "1/9" in the list above.
        EXPECT_EQ(events[4], (Json{{"class", 1}, {"action", 9}, {"timeTag", -1}}));
        EXPECT_TRUE(subscriber.next().is_null());
    }
}

TEST_P(RemoteTest, AStopLetsTheRunningRequestFinishAndAnnouncesIt) {
    std::promise<void> entered;
    std::promise<void> release;
    extensions().install("slow");
    extensions().run("slow", "createNE", [&] {
        entered.set_value();
        release.get_future().wait();
    });
    Daemon daemon(m_root.path());
    Subscriber subscriber(daemon.socket());
    auto request = std::async(std::launch::async, [&] { return daemon.createNEs({newNE("NE=1")}); });
    // The request must be inside the extension before the stop begins, and the socket must be gone
    // before the extension is released. Otherwise the request might be over before the stop, or
    // not yet begun, and the test would say nothing about a running one.
    entered.get_future().wait();
    auto stopped = std::async(std::launch::async, [&] { return daemon.stop(); });
    while (fs::exists(daemon.socket())) std::this_thread::yield();

    release.set_value();
    EXPECT_EQ(request.get(), "0");
    EXPECT_EQ(stopped.get(), 0);
    EXPECT_THAT(kindsOf(subscriber.take(2)), ElementsAre("1/101", "1/1"));
}

/// All that comes on the connection until the service closes it.
std::string readToEnd(const FileDescriptor& connection) {
    std::string reply;
    char bytes[4096];
    for (ssize_t count; (count = ::recv(connection.get(), bytes, sizeof bytes, 0)) > 0;) reply.append(bytes, count);
    return reply;
}

TEST_P(RemoteTest, AStopEndsTheConnectionOfEachRequestThatItLetsFinishAndRefusesThoseNotBegunWith503) {
    // More changes than there are threads for them; the first holds up the others in an extension.
    constexpr int kChanges = 24;
    extensions().install("slow");
    Daemon daemon(m_root.path());
    HeldCall held(extensions(), "slow", "createNE");
    const FileDescriptor idle = daemon.connect();
    // Each has arrived whole, and is served or waits for a thread, before the stop; the clients would keep their
    // connections.
    std::vector<FileDescriptor> changes;
    for (int i = 0; i < kChanges; ++i) {
        const std::string body = Json{{"nes", {newNE(formatText("NE=%d", i))}}}.dump();
        const std::string request =
            formatText("POST /NEMgr/CreateNESeq HTTP/1.1\r\nContent-Length: %zu\r\n\r\n", body.size()) + body;
        const FileDescriptor& connection = changes.emplace_back(daemon.connect());
        ASSERT_EQ(::send(connection.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        // The first change has to be in the extension before the others are sent, so that they
        // find it held and pile up behind it. Then each is waited for until kivd has read it, so
        // that none of them reaches the service only after the stop.
        if (i == 0) held.waitUntilHeld();
        waitUntilTakenIn(connection);
    }

    auto stopped = std::async(std::launch::async, [&] { return daemon.stop(); });
    // The stop has begun once it closes a connection that waits for its next request.
    EXPECT_EQ(readToEnd(idle), "");
    held.release();
    EXPECT_EQ(stopped.get(), 0);
    size_t served = 0;
    for (const FileDescriptor& connection : changes) {
        const std::string reply = readToEnd(connection);
        EXPECT_THAT(reply, HasSubstr("\r\nConnection: close\r\n")) << reply;
        if (statusOf(reply) == 200) {
            ++served;
            EXPECT_EQ(Json::parse(reply.substr(reply.find("\r\n\r\n") + 4))["result"], 0) << reply;
        } else {
            EXPECT_EQ(statusOf(reply), 503) << reply;
            EXPECT_THAT(reply, HasSubstr("the service is stopping"));
        }
    }
    // Those that had a thread were served, the others called nothing.
    EXPECT_GT(served, 1U);
    EXPECT_LT(served, size_t(kChanges));
    // Each served change stored one NE, and the installation had one before, so with 5 served
    // there are 6 rows. A refused change that was carried out after all would show here.
    EXPECT_EQ(count("tbl_ne"), int(served) + 1);
}

/// Reads a subscriber's end of a stream, up to its end, on a thread of its own.
class StreamReader {
public:
    explicit StreamReader(FileDescriptor socket)
        : m_socket(std::move(socket)), m_reading(std::async(std::launch::async, [this] { read(); })) {}

    /// Waits until that many events have come.
    void waitFor(size_t events) {
        std::unique_lock lock(m_mutex);
        // The end of the stream also ends the wait; a stream that is cut off early would otherwise
        // block the caller for good.
        m_arrived.wait(lock, [&] { return m_ended || m_timeTags.size() >= events; });
    }

    /// The time tags of the events, once the stream has ended.
    std::vector<int32_t> timeTags() {
        // get() waits for the reading thread to finish, so the list can be read without the lock.
        // A future gives its result once, so timeTags may be called once for each reader.
        m_reading.get();
        return m_timeTags;
    }

private:
    void read() {
        std::string unread;
        char bytes[65536];
        for (ssize_t count; (count = ::read(m_socket.get(), bytes, sizeof bytes)) > 0;) {
            unread.append(bytes, count);
            const std::lock_guard lock(m_mutex);
            // A read may end in the middle of a line, so the rest stays in unread until more
            // comes. The headers, the sizes of the chunks and the empty lines between them do not
            // begin with a brace and are dropped.
            for (size_t end; (end = unread.find('\n')) != std::string::npos; unread.erase(0, end + 1)) {
                if (unread.starts_with('{')) m_timeTags.push_back(Json::parse(unread.substr(0, end))["timeTag"]);
            }
            m_arrived.notify_all();
        }
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        m_arrived.notify_all();
    }

    const FileDescriptor m_socket;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<int32_t> m_timeTags;
    bool m_ended = false;
    // This has to stay the last member. The thread starts as it is initialized and uses the mutex,
    // the condition and the list, which must exist by then; and it is destroyed first, which waits
    // for the thread while they still exist.
    std::future<void> m_reading;
};

TEST(EventFeed, EndsTheStreamOfASubscriberThatFallsTooFarBehindAndListensOnlyWhileSomebodySubscribes) {
    int built = 0;
    const auto push = [&](int32_t timeTag) {
        KIVEvent event;
        event.setTimeTag(timeTag);
        // The callback runs only when somebody asks for the data of the event, so built shows
        // whether the feed is listening, and how often it builds an event that goes to several
        // streams.
        event.setData([&](CORBA::Any&) { ++built; });
        ASSERT_EQ(EventSupplierProxy().doPushEvent(event), 0);
    };
    std::optional<EventFeed> feed(std::in_place);
    push(0);
    EXPECT_EQ(built, 0);

    const auto subscriber = [&] {
        int ends[2];
        // One end goes to the feed, as a client's connection would, and the caller keeps the
        // other. The value() throws if the feed accepts no more subscribers.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        feed->attach(feed->subscribe().value(), FileDescriptor(ends[0]));
        return FileDescriptor(ends[1]);
    };
    StreamReader keepingUp(subscriber());
    const FileDescriptor stalled = subscriber();
    constexpr int kEvents = 3 * EventFeed::kMaxBacklog;
    for (int i = 1; i <= kEvents; ++i) {
        push(i);
        // Waiting at every thousandth event keeps this reader at most 1000 events behind, however
        // fast the loop pushes. The stalled one reads nothing while three times the permitted
        // backlog goes by.
        if (i % 1000 == 0) keepingUp.waitFor(i);
    }
    // Two streams were attached, yet each event was built once and shared between them.
    EXPECT_EQ(built, kEvents);
    feed.reset();

    std::vector<int32_t> all(kEvents);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(keepingUp.timeTags(), all);
    // The reader closes the descriptor that it owns, so it gets a duplicate. It finds what had
    // been written before the feed gave up on this stream, which must be less than everything.
    EXPECT_LT(StreamReader(FileDescriptor(dup(stalled.get()))).timeTags().size(), size_t(kEvents));
    push(0);
    EXPECT_EQ(built, kEvents);
}

TEST(EventFeed, GivesEveryStreamTheSameBytesWhateverTheSizesOfTheEventsAndWhenItIsRead) {
    // Besides small events, some that a socket does not take at once, and one larger than what the feed shares.
    const size_t sizes[] = {10, 300'000, 10, 3'000'000, 10, 300'000, 300'000, 10};
    std::optional<EventFeed> feed(std::in_place);
    std::vector<FileDescriptor> streams;
    for (int i = 0; i < 3; ++i) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        feed->attach(feed->subscribe().value(), FileDescriptor(ends[0]));
        streams.emplace_back(ends[1]);
    }
    const auto readAll = [](int socket) {
        std::string all;
        char bytes[65536];
        for (ssize_t count; (count = ::read(socket, bytes, sizeof bytes)) > 0;) all.append(bytes, count);
        return all;
    };
    // The vector stands after streams and is thus destroyed before it. Its futures wait for their
    // threads, so no descriptor is closed while one of them still reads from it.
    std::vector<std::future<std::string>> read;
    for (int i = 0; i < 2; ++i) read.push_back(std::async(std::launch::async, readAll, streams[i].get()));

    std::string expected;
    for (size_t at = 0; at < std::size(sizes); ++at) {
        KIVEvent event;
        event.setTimeTag(static_cast<int32_t>(at));
        // Each event has a letter of its own, from a to h, so that bytes of one event that end up
        // in another show in the comparison.
        const std::string text(sizes[at], static_cast<char>('a' + at));
        event.setData([&](CORBA::Any& data) { data <<= text.c_str(); });
        ASSERT_EQ(EventSupplierProxy().doPushEvent(event), 0);
        const std::string line = EventFeed::lineOf(event);
        expected += formatText("%zx\r\n", line.size()) + line + "\r\n";
    }
    // This one begins to read only now that every event waits for it.
    read.push_back(std::async(std::launch::async, readAll, streams[2].get()));
    feed.reset();
    expected += "0\r\n\r\n";
    for (auto& stream : read) {
        const std::string got = stream.get();
        // The comparison stands within EXPECT_TRUE because EXPECT_EQ would print both texts,
        // nearly 4 MB each, when they differ.
        EXPECT_TRUE(got == expected) << got.size() << " bytes instead of " << expected.size();
    }
}

}  // namespace
}  // namespace Oxelkiv::test
