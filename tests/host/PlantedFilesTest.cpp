// What a kivd started as the superuser does with files that another user put into its installation.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "platform/cipher/OxelAESCipher.h"
#include "platform/util/Text.h"
#include "tests/support/Daemon.h"
#include "tests/support/Namespace.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// lchown takes the bare number, so no account with this uid has to exist on the machine that runs
// the tests.
constexpr uid_t kNobody = 65534;
// Gives "it belongs to user 65534", which must match the wording of kivd to the letter, since the
// tests look for it right up to the line's end.
const std::string kTheirs = formatText("it belongs to user %d", kNobody);
constexpr char kNotRegular[] = "it is not a regular file";
// The count is 2 because a linked file has its own name outside the root and the planted name
// inside it.
constexpr char kLinked[] = "it has 2 hard links";
constexpr char kExtensions[] = "platform/conf/kiv/kiv_extend";
/// What the planted library leaves in the root when any of its code runs.
constexpr char kMarker[] = "planted-ran";

// Plants files under m_root with a chosen owner and mode, starts a kivd there and looks at its
// exit, its messages and what is left on the disk. It needs the superuser because no one else may
// give a file away with lchown.
class PlantedFilesTest : public InstallationTest {
protected:
    void SetUp() override {
        // This comes before the base class prepares an installation, so that nothing is set up
        // when the test can't be carried out.
        KIV_REQUIRE(geteuid() == 0, "planting files of another user needs the superuser");
        InstallationTest::SetUp();
    }

    // Returns the whole file byte for byte. A file that can't be opened gives "", the same as an
    // empty one, so a caller that must tell the two apart has to check for itself.
    static std::string source(const char* file) {
        std::ostringstream contents;
        contents << std::ifstream(file, std::ios::binary).rdbuf();
        return contents.str();
    }

    // Makes missing folders, then truncates or creates the file. The temporary stream is closed at
    // the end of its statement, so the contents are on the file before its mode and owner change.
    // Setting the mode explicitly keeps the umask out of it. A failed ASSERT_EQ here leaves this
    // helper alone, and the calling test goes on.
    static void write(const fs::path& file, const std::string& contents, fs::perms mode, uid_t owner) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        fs::permissions(file, mode);
        ASSERT_EQ(lchown(file.c_str(), owner, owner), 0) << file;
    }

    /// Declares the planted library with an operation that a creation of NEs calls.
    static std::string declaration() {
        return "<sync><DllName name='planted' loadOrder='1'><FuncName name='createNE' isSync='1'/></DllName></sync>";
    }
};
// The tests name files that belong to SQLite, such as kiv.db-wal and kiv.db-shm, so they run with
// that database alone.
INSTANTIATE_TEST_SUITE_P(, PlantedFilesTest, testing::Values(SAClient_t::kSqlite), databaseName);

// Each row gets a root of its own with one planted file, and a start there must end with 1 and a
// single line that names the file and the reason. Afterwards the file must still have its owner
// and, where it can be read back, its contents.
TEST_P(PlantedFilesTest, AStartRefusesEachFileOfAnotherUserWithItsLineAndReadsOrRunsNothingOfIt) {
    /// A linked file is one of the owner's outside the root, with a hard link to it as the file.
    enum class Kind { kFile, kLinked, kFifo, kDevice };
    // The path in file is relative to the row's root, and reason is the end of the expected
    // message. The contents matter for kFile and kLinked; a FIFO or device has none.
    struct Case {
        const char* file;
        Kind kind;
        uid_t owner;
        fs::perms mode;
        std::string contents;
        std::string reason;
    };
    // This is mode 0644, which gives no cause for refusal by itself, so the rows that use it are
    // refused for their owner or their links.
    const fs::perms theirs =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    // This is mode 0666. With owner 0 it is the sole cause of refusal.
    const fs::perms loose = theirs | fs::perms::group_write | fs::perms::others_write;
    std::string settings = source(KIV_SOURCE_DIR "/etc/conf/settings.toml");
    const std::string database = "serviceName = \"data/kiv.db\"";
    // Stops the test if the line is no longer in the settings: replace would throw with a position
    // of npos, and the rows below depend on the changed value.
    ASSERT_NE(settings.find(database), std::string::npos);
    // The path is relative to the row's root, so from planted-2 it leads to outside beside the
    // roots. That folder would appear if a start used these settings.
    settings.replace(settings.find(database), database.size(), "serviceName = \"../outside/kiv.db\"");
    // The rows also fix which reason is named when several apply. A loose trace.log of kNobody is
    // reported for its owner and not its mode, and a loose FIFO of kNobody for not being regular.
    // The linked files belong to the superuser with mode 0644, which leaves the link count as the
    // one thing wrong.
    const Case cases[] = {
        {"platform/conf/kiv/kiv_extend/planted.so", Kind::kFile, kNobody, theirs,
         source(KIV_PLUGIN_DIR "/planted_extension.so"), kTheirs},
        {"platform/conf/kiv/kiv_extend/planted.xml", Kind::kFile, kNobody, theirs, declaration(), kTheirs},
        {"etc/conf/settings.toml", Kind::kFile, kNobody, theirs, settings, kTheirs},
        {"etc/conf/settings.toml", Kind::kFile, 0, loose, settings, "its group or others may write it"},
        {"etc/conf/seed.toml", Kind::kFile, kNobody, theirs, source(KIV_SOURCE_DIR "/etc/conf/seed.toml"), kTheirs},
        {"etc/lang/log.xml", Kind::kFile, kNobody, theirs, "<log/>", kTheirs},
        {"etc/keys/private.pem", Kind::kFile, kNobody, theirs, "a key of theirs", kTheirs},
        {"etc/conf/kiv_snmpv3_boot_counter", Kind::kFile, kNobody, theirs, "ZudTopoDm 7\n", kTheirs},
        {"log/trace.log", Kind::kFile, kNobody, loose, "precious\n", kTheirs},
        {"log/trace.3.log", Kind::kFile, kNobody, theirs, "precious\n", kTheirs},
        {"log/audit.log", Kind::kFile, 0, loose, "precious\n", "its group or others may write it"},
        {"log/system.2.log", Kind::kFile, kNobody, theirs, "precious\n", kTheirs},
        {"data/kiv.db", Kind::kFile, kNobody, theirs, "", kTheirs},
        {"data/kiv.db-wal", Kind::kFile, kNobody, theirs, "", kTheirs},
        {"log/trace.log", Kind::kLinked, 0, theirs, "precious\n", kLinked},
        {"log/audit.log", Kind::kLinked, 0, theirs, "precious\n", kLinked},
        {"data/kiv.db-wal", Kind::kLinked, 0, theirs, "precious\n", kLinked},
        {"data/kiv.db-shm", Kind::kLinked, 0, theirs, "precious\n", kLinked},
        {"etc/conf/kiv_snmpv3_boot_counter", Kind::kLinked, 0, theirs, "ZudTopoDm 7\n", kLinked},
        {"log/trace.log", Kind::kFifo, kNobody, loose, "", kNotRegular},
        {"log/audit.log", Kind::kFifo, kNobody, loose, "", kNotRegular},
        {"log/system.log", Kind::kFifo, kNobody, loose, "", kNotRegular},
        {"log/trace.1.log", Kind::kFifo, kNobody, loose, "", kNotRegular},
        {"etc/conf/kiv_snmpv3_boot_counter", Kind::kDevice, kNobody, loose, "", kNotRegular},
    };
    const fs::path outside = m_root.path() / "outside";
    int row = 0;
    for (const auto& [file, kind, owner, mode, contents, reason] : cases) {
        const fs::path root = m_root.path() / formatText("planted-%d", row++);
        const fs::path planted = root / file;
        fs::create_directories(planted.parent_path());
        fs::create_directories(root / kExtensions);
        // Opens the folders from the planted file's parent up to the row's root to everybody, and
        // stops below m_root. For etc/conf/settings.toml these are etc/conf, etc and the root. The
        // expected line must still name the file and none of these folders.
        for (fs::path folder = planted.parent_path(); folder != m_root.path(); folder = folder.parent_path()) {
            fs::permissions(folder, fs::perms::all);
        }
        fs::permissions(root / kExtensions, fs::perms::all);
        if (kind == Kind::kFile) {
            write(planted, contents, mode, owner);
        } else if (kind == Kind::kLinked) {
            // The row was already counted up, so planted-0 goes with precious-1; the names stay
            // distinct all the same. The file lies under m_root, next to the roots, because a hard
            // link can't cross file systems.
            const fs::path precious = m_root.path() / formatText("precious-%d", row);
            write(precious, contents, mode, owner);
            // Both names share one inode, so the mode and owner that write gave to the first hold
            // for the planted one too.
            fs::create_hard_link(precious, planted);
        } else {
            // A device as harmless as /dev/null: opening it does nothing, and reading it gives nothing.
            ASSERT_EQ(kind == Kind::kFifo ? mkfifo(planted.c_str(), 0666)
                                          : mknod(planted.c_str(), S_IFCHR | 0666, makedev(1, 3)),
                      0)
                << file;
            // mkfifo and mknod make the node for the calling user, so the owner is set in a second
            // step, without opening the node.
            ASSERT_EQ(lchown(planted.c_str(), owner, owner), 0) << file;
        }
        // Gives the other rows a declaration of the superuser's own. In the row of planted.so the
        // library is thus properly declared, and its owner is what must keep it from being loaded.
        if (planted.filename() != "planted.xml") {
            write(root / kExtensions / "planted.xml", declaration(), fs::perms::owner_read, 0);
        }

        Daemon daemon(root);
        EXPECT_EQ(daemon.stop(), 1) << file;
        // The line break after the reason makes sure that the message ends there.
        EXPECT_THAT(daemon.errors(), HasSubstr("refusing " + planted.string() + ": " + reason + "\n")) << file;
        // With the match above, one line break in the whole output means that nothing besides the
        // refusal was reported.
        EXPECT_EQ(std::ranges::count(daemon.errors(), '\n'), 1) << daemon.errors();
        EXPECT_FALSE(fs::exists(root / kMarker)) << file;
        EXPECT_FALSE(fs::exists(outside)) << file;
        struct stat status {};
        // The owner must be the planted one still: a start that took the file over with chown
        // would fail here.
        EXPECT_TRUE(lstat(planted.c_str(), &status) == 0 && status.st_uid == owner) << file;
        // A FIFO is left out because opening it to read would block until somebody opens it to
        // write.
        if (kind == Kind::kFile || kind == Kind::kLinked) {
            EXPECT_EQ(source(planted.c_str()), contents) << file;
        }
    }
}

// The database is moved to db/, and its folder is tried twice with mode 0777: first as another
// user's, which is refused, then as the superuser's, which is accepted and tightened.
TEST_P(PlantedFilesTest, TheFolderOfADatabaseBesideDataIsCheckedAndTightenedAsDataIs) {
    m_root.set("/oxel/database/kiv/serviceName", "db/kiv.db");
    const fs::path folder = m_root.path() / "db";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    ASSERT_EQ(lchown(folder.c_str(), kNobody, kNobody), 0);
    {
        // The block ends this kivd before the second one starts on the same root.
        Daemon refused(m_root.path());
        EXPECT_EQ(refused.stop(), 1);
        EXPECT_THAT(refused.errors(), HasSubstr("refusing " + folder.string() + ": " + kTheirs + "\n"));
        // The refusal has to come before a database file is made in the folder.
        EXPECT_TRUE(fs::is_empty(folder));
    }

    // Only the owner changes. The mode is still 0777, so the next start meets a loose folder of
    // its own user.
    ASSERT_EQ(lchown(folder.c_str(), 0, 0), 0);
    Daemon daemon(m_root.path());
    ASSERT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
    // 0777 without the write bits of group and others is 0755; reading and entering the folder
    // stay as they were.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    EXPECT_TRUE(fs::exists(folder / "kiv.db"));
}

TEST_P(PlantedFilesTest, APublicKeyOfAnotherUserIsReplacedByThatOfThePrivateKey) {
    const fs::path file = m_root.path() / "etc/keys/public.pem";
    // Read before the file is overwritten, as the key that the start must bring back.
    const std::string ours = source(file.c_str());
    fs::permissions(file.parent_path(), fs::perms::all);
    write(file, "a key of theirs", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read, kNobody);

    Daemon daemon(m_root.path());
    ASSERT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
    EXPECT_EQ(source(file.c_str()), ours);
    struct stat status {};
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, geteuid());
    // The planted file had mode 0604, so 0600 shows that its mode did not survive the replacement.
    EXPECT_EQ(status.st_mode & 07777, 0600);
}

// The files arrive when the kivd is already running, so the check can't rest on the start alone. A
// refusal then goes to the trace, and the kivd carries on.
TEST_P(PlantedFilesTest, AnExtensionOfAnotherUserFoundAfterTheStartIsRefusedTracedAndNotLoaded) {
    const fs::path folder = m_root.path() / kExtensions;
    Daemon daemon(m_root.path());
    ASSERT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
    write(folder / "planted.so", source(KIV_PLUGIN_DIR "/planted_extension.so"), mode, kNobody);
    // This declaration is the superuser's and names a library that is not, while b.xml is itself
    // another user's. The two lead to the two refusals expected in the trace.
    write(folder / "a.xml", declaration(), mode, 0);
    write(folder / "b.xml", declaration(), mode, kNobody);

    // The creation is the operation that the library declares, so it would run the planted code;
    // it must succeed without it.
    EXPECT_EQ(daemon.createNEs({newNE("NE=1")}), "0");
    EXPECT_FALSE(fs::exists(m_root.path() / kMarker));
    const std::string trace = m_root.read("log/trace.log");
    EXPECT_THAT(trace, HasSubstr("refusing " + (folder / "planted.so").string() + ": " + kTheirs));
    EXPECT_THAT(trace, HasSubstr("refusing " + (folder / "b.xml").string() + ": " + kTheirs));
    EXPECT_EQ(daemon.stop(), 0);
}

// Swaps log/, data/ and run/ under a running kivd and then makes it write, commit and stop. Its
// files must go on in the folders that it started with, now renamed to .kept, and the replacements
// must stay as they were planted.
TEST_P(PlantedFilesTest, AFolderReplacedWhileKivdRunsSteersNoneOfItsFiles) {
    const fs::path root = m_root.path() / "root";
    const fs::path theirs = m_root.path() / "theirs";
    Daemon daemon(root);
    ASSERT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
    // The root is loosened, and another user puts a link to a folder of theirs where log/ was, and one of theirs where
    // data/ was.
    fs::permissions(root, fs::perms::all);
    for (const fs::path& folder : {theirs, root / "data.theirs"}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        ASSERT_EQ(lchown(folder.c_str(), kNobody, kNobody), 0);
    }
    // The old folders are moved aside first, since their names must be free for the link and the
    // new folder.
    fs::rename(root / "log", root / "log.kept");
    fs::create_directory_symlink(theirs, root / "log");
    fs::rename(root / "data", root / "data.kept");
    fs::rename(root / "data.theirs", root / "data");

    // An import writes an audit record, and its commit makes SQLite look at the database file again.
    const Json nes = {{{"label", "a"}, {"parentlabel", "root"}}};
    EXPECT_EQ(daemon.call("ImportMgr/NESeqImport", {{"nes", nes}})["result"], 0);
    // A new run/ holds a file where the socket was when the kivd stops.
    fs::rename(root / "run", root / "run.kept");
    // run/ has just been renamed, so write makes a new one for this file.
    write(root / "run/kiv.sock", "precious\n", fs::perms::owner_read | fs::perms::owner_write, kNobody);
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_empty(root / "data"));
    // The record went to the moved folder, and so not through the link that now has the name log.
    EXPECT_THAT(source((root / "log.kept/audit.log").c_str()), HasSubstr("Import virtual NEs"));
    EXPECT_EQ(source((root / "run/kiv.sock").c_str()), "precious\n");
    // The stop removed the socket from the folder where it was made, and left the file of the same
    // name in the new run/ alone.
    EXPECT_FALSE(fs::exists(root / "run.kept/kiv.sock"));
}

TEST_P(PlantedFilesTest, ALinkOnTheWayToTheRootIsCheckedWithItsFolderAndNotFollowedAgain) {
    // The root is named through a link in a folder that anybody may write but not rename in, as in /tmp.
    const fs::path shared = m_root.path() / "shared";
    const fs::path ours = m_root.path() / "ours";
    const fs::path theirs = m_root.path() / "theirs";
    fs::create_directory(shared);
    // This is mode 1777: everybody may make entries, but the sticky bit keeps users from renaming
    // or removing those of others.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    for (const fs::path& folder : {ours, theirs}) fs::create_directory(folder);
    fs::create_directory_symlink(ours, shared / "link");
    const fs::path root = shared / "link/kiv";

    // lchown changes the link itself; chown would give away the folder ours behind it.
    ASSERT_EQ(lchown((shared / "link").c_str(), kNobody, kNobody), 0);
    {
        Daemon refused(root);
        EXPECT_EQ(refused.stop(), 1);
        // The whole output is compared, and it names the link, not the root or the folder that the
        // link leads to.
        EXPECT_EQ(refused.errors(), "kivd: refusing " + (shared / "link").string() + ": " + kTheirs + "\n");
        EXPECT_TRUE(fs::is_empty(ours));
    }

    // A link of root's own is followed, once: where it points by the stop steers nothing.
    ASSERT_EQ(lchown((shared / "link").c_str(), 0, 0), 0);
    Daemon daemon(root);
    ASSERT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
    EXPECT_EQ(daemon.createNEs({newNE("NE=1")}), "0");
    // Puts a file where the socket's path will lead once the link has been turned to theirs.
    write(theirs / "kiv/run/kiv.sock", "precious\n", fs::perms::owner_read | fs::perms::owner_write, kNobody);
    fs::remove(shared / "link");
    fs::create_directory_symlink(theirs, shared / "link");
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_EQ(source((theirs / "kiv/run/kiv.sock").c_str()), "precious\n");
    EXPECT_FALSE(fs::exists(ours / "kiv/run/kiv.sock"));
    EXPECT_TRUE(fs::exists(ours / "kiv/data/kiv.db"));
    EXPECT_FALSE(fs::exists(theirs / "kiv/data"));
}

// The first kivd makes the database, then the modes are loosened and a second one must set them
// back to 0600, also for files that it makes itself.
TEST_P(PlantedFilesTest, EachFileOfTheDatabaseIsMadeTheOwnersAloneWhateverItsModeWas) {
    // As a restore under umask 022 leaves them; SQLite gives the files that it makes the database's mode.
    {
        Daemon first(m_root.path());
        ASSERT_TRUE(first.isReady()) << first.stop() << first.errors();
    }
    const fs::path data = m_root.path() / "data";
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    // This is mode 0755 for the folder; the files below get 0644.
    fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(data / "kiv.db", readable);
    write(data / "kiv.db-journal", "", readable, 0);

    Daemon daemon(m_root.path());
    ASSERT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
    EXPECT_EQ(daemon.createNEs({newNE("NE=1")}), "0");
    // Looked at while the kivd still runs, because SQLite removes the -wal and -shm files when the
    // last connection closes cleanly.
    for (const char* file : {"kiv.db", "kiv.db-wal", "kiv.db-shm", "kiv.db-journal"}) {
        struct stat status {};
        if (lstat((data / file).c_str(), &status) != 0) {
            // A missing file passes for the journal and fails the test for the other three.
            EXPECT_EQ(file, std::string("kiv.db-journal")) << "SQLite may remove an empty journal";
            continue;
        }
        EXPECT_EQ(status.st_mode & 07777, 0600) << file;
    }
}

// The folder of the keys has no private key, so a start would have to make new ones. Something
// already lying there must stop it, be it a file or, for the .new name, a folder.
TEST_P(PlantedFilesTest, AFilePlantedInTheEmptyFolderOfTheKeysIsNamedByTheStart) {
    const char* const planted[] = {"public.pem", "public.pem.new"};
    for (const char* name : planted) {
        const fs::path root = m_root.path() / formatText("new-%s", name);
        const fs::path keys = root / "etc/keys";
        fs::create_directories(keys);
        for (fs::path folder = keys; folder != m_root.path(); folder = folder.parent_path()) {
            fs::permissions(folder, fs::perms::all);
        }
        if (std::string_view(name).ends_with(".new")) {
            fs::create_directory(keys / name);
            ASSERT_EQ(lchown((keys / name).c_str(), kNobody, kNobody), 0);
        } else {
            write(keys / name, "a key of theirs", fs::perms::owner_read | fs::perms::owner_write, kNobody);
        }
        Daemon daemon(root);
        EXPECT_EQ(daemon.stop(), 1) << name;
        EXPECT_EQ(daemon.errors(), "kivd: refusing " + (keys / name).string() +
                                       ": new keys are made only in an empty " + keys.string() + "\n");
        // The planted entry is the single one left, so no key was written before the refusal.
        EXPECT_EQ(std::vector(fs::directory_iterator(keys), fs::directory_iterator()).size(), 1) << name;
    }
}

TEST_P(PlantedFilesTest, ARootInAFolderThatAnotherUserCanChangeIsRefused) {
    struct Case {
        uid_t owner;
        fs::perms mode;
        std::string reason;
    };
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    // An empty reason means that the start must succeed. The last row is as writable as the
    // second, and the sticky bit alone makes the difference.
    const Case cases[] = {
        {kNobody, open, kTheirs},
        {0, fs::perms::all, "its group or others may write it"},
        {0, open | fs::perms::group_write, "its group or others may write it"},
        {0, fs::perms::all | fs::perms::sticky_bit, ""},
    };
    int row = 0;
    for (const auto& [owner, mode, reason] : cases) {
        const fs::path above = m_root.path() / formatText("above-%d", row++);
        // The folder between belongs to the superuser, so what is refused lies two levels above
        // the root, which does not exist yet.
        fs::create_directories(above / "between");
        fs::permissions(above, mode);
        ASSERT_EQ(lchown(above.c_str(), owner, owner), 0);
        Daemon daemon(above / "between/root");
        if (reason.empty()) {
            EXPECT_TRUE(daemon.isReady()) << daemon.stop() << daemon.errors();
            continue;
        }
        EXPECT_EQ(daemon.stop(), 1);
        EXPECT_EQ(daemon.errors(), "kivd: refusing " + above.string() + ": " + reason + "\n");
        EXPECT_FALSE(fs::exists(above / "between/root"));
    }
}

TEST_P(PlantedFilesTest, AnAnswerGivesNoSecretBackWhetherTheNEWasCreatedOrRefused) {
    Daemon daemon(m_root.path());
    const std::string internal = OxelAESCipher::encrypt("created-community");
    // NE=1 sends its secrets already encrypted and is created; NE=2 sends one in plain text and is
    // refused with 10003. The answer lists both, so both ways are covered.
    const Json nes = {newNE("NE=1", "/", {{"snmpPara", {{"szGetCommunity", internal}, {"szAuthPwd", internal}}}}),
                      newNE("NE=2", "/", {{"snmpPara", {{"szSetCommunity", "plain-community"}}}})};
    const HttpAnswer answer = daemon.post("/NEMgr/CreateNESeq", Json{{"nes", nes}}.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json body = Json::parse(answer.body);
    EXPECT_EQ(body["results"], Json::parse(R"([{"text": "NE=2", "code": 10003}])")) << answer.body;
    // szPrivPwd is in neither request, and is still expected as an empty string.
    for (const char* secret : {"szGetCommunity", "szSetCommunity", "szAuthPwd", "szPrivPwd"}) {
        for (const Json& ne : body["nes"]) EXPECT_EQ(ne["snmpPara"][secret], "") << secret;
    }
    // The raw body is searched as well, which also finds a secret outside the four fields, for
    // example in an error text.
    EXPECT_THAT(answer.body, testing::Not(HasSubstr("plain-community")));
    EXPECT_THAT(answer.body, testing::Not(HasSubstr(internal)));
    EXPECT_EQ(daemon.storedNE("NE=1")["dn"], "NE=1");
}

}  // namespace
}  // namespace Oxelkiv::test
