// How files are reached beneath the folders that the service checked, its own openings and SQLite's.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/db/SACommand.h"
#include "platform/db/SAConnection.h"
#include "platform/os/OxelCommonUtils.h"
#include "platform/os/PrivateFiles.h"
#include "tests/support/Namespace.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A stranger to the tests, which run as the superuser and hand files over to this user with
// lchown.
constexpr uid_t kNobody = 65534;

// Copies the whole file through its stream buffer. A file that is missing or cannot be opened
// gives an empty string rather than an error, so a journal that was removed fails the comparison
// with "precious".
std::string contentsOf(const fs::path& file) {
    std::ostringstream contents;
    contents << std::ifstream(file, std::ios::binary).rdbuf();
    return contents.str();
}

TEST(PrivateFiles, ALinkOnTheWayBelowACheckedFolderIsNotFollowed) {
    const TempRoot root;
    // The root itself becomes the checked folder, so the link made next lies beneath it.
    makePrivateFolder(root.path());
    fs::create_directory(root.path() / "elsewhere");
    // The target is relative and resolves against the folder that holds the link, which makes it
    // the sibling folder made just before.
    fs::create_directory_symlink("elsewhere", root.path() / "linked");
    const fs::path database = root.path() / "linked/kiv.db";
    EXPECT_THAT(
        [&] {
            // The connection is a temporary, and its constructor alone has to throw. No command
            // runs, so a refusal that came only with the first statement would fail here.
            SAConnection(DatabaseServer{SAClient_t::kSqlite, database});
        },
        testing::ThrowsMessage<SAException>(
            HasSubstr("refusing " + database.string() + ": a symbolic link stands on its way")));
    // A database file here would mean that the link had been followed before the refusal.
    EXPECT_TRUE(fs::is_empty(root.path() / "elsewhere"));
}

TEST(PrivateFiles, AJournalThatAnotherUserPlantedWhileTheDatabaseIsOpenIsNeitherWrittenNorRemoved) {
    KIV_REQUIRE(geteuid() == 0, "planting a file of another user needs the superuser");
    const TempRoot root;
    makePrivateFolder(root.path(), "data");
    const fs::path database = root.path() / "data/kiv.db";
    SAConnection conn(DatabaseServer{SAClient_t::kSqlite, database});
    // In this mode SQLite writes its rollback journal to the database's name plus "-journal" and
    // deletes it when a transaction ends. The planted name is therefore one that it would both
    // write and remove.
    SACommand(conn, "pragma journal_mode = delete").Execute();
    SACommand(conn, "create table kept(value integer)").Execute();

    // Beside a database that holds pages, SQLite reads a journal that it finds and would roll it back.
    const fs::path journal = database.string() + "-journal";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the owner changes.
    std::ofstream(journal) << "precious";
    ASSERT_EQ(lchown(journal.c_str(), kNobody, kNobody), 0);
    EXPECT_THROW(SACommand(conn, "insert into kept values(1)").Execute(), SAException);
    EXPECT_EQ(contentsOf(journal), "precious");
    // The owner is compared as well as the contents, because a journal that was removed and made
    // anew would belong to the user that runs the test. lstat looks at the name itself and follows
    // no link.
    struct stat status {};
    EXPECT_TRUE(lstat(journal.c_str(), &status) == 0 && status.st_uid == kNobody);
}

/// A root named through a link of root's own, which points to `ours` and is then pointed to `theirs`, a folder of
/// another user that holds the same folders.
class ARootThroughALink : public testing::Test {
protected:
    // The order matters: both trees stand first, then the link points to `ours`, and only then
    // does makePrivateFolder run. The folder that gets checked through m_root is thus the one in
    // `ours`.
    void SetUp() override {
        KIV_REQUIRE(geteuid() == 0, "a folder of another user needs the superuser");
        for (const fs::path& folder : {m_ours / "kiv/data", m_theirs / "kiv/data"}) fs::create_directories(folder);
        // lchown changes one entry and does not descend, so each level that the superuser has just
        // created is handed over by itself.
        for (const fs::path& folder : {m_theirs, m_theirs / "kiv", m_theirs / "kiv/data"}) {
            ASSERT_EQ(lchown(folder.c_str(), kNobody, kNobody), 0);
        }
        fs::create_directory_symlink(m_ours, m_link);
        setenv("OXEL_ROOT", m_root.c_str(), 1);
        makePrivateFolder(m_root, "data");
    }

    // fs::remove takes away the link and not the folder behind it. From here on m_root names the
    // tree in `theirs`, while whatever was settled before the call concerned `ours`.
    void pointElsewhere() const {
        fs::remove(m_link);
        fs::create_directory_symlink(m_theirs, m_link);
    }

    // Members are initialised in the order of their declaration and each path is built from
    // earlier ones, so m_temp has to stay first and m_link before m_root.
    TempRoot m_temp;
    const fs::path m_ours = m_temp.path() / "ours";
    const fs::path m_theirs = m_temp.path() / "theirs";
    const fs::path m_link = m_temp.path() / "link";
    const fs::path m_root = m_link / "kiv";
};

TEST_F(ARootThroughALink, SQLiteReachesTheDatabaseOfTheFolderThatWasChecked) {
    const DatabaseServer server{SAClient_t::kSqlite, m_root / "data/kiv.db"};
    SAConnection first(server);
    SACommand(first, "create table kept(value integer)").Execute();
    pointElsewhere();
    // The same path now leads by name to `theirs`. The insert needs the table that the first
    // connection made, so it can succeed only if this connection reaches the same database.
    SAConnection second(server);
    SACommand(second, "insert into kept values(1)").Execute();
    EXPECT_TRUE(fs::is_empty(m_theirs / "kiv/data"));
}

// The file exists only in `ours` and is looked at there, but it is named through the link. After
// the link has moved, looking up the root's owner by name would give kNobody, so the expected
// owner 0 shows that the checked root was meant.
TEST_F(ARootThroughALink, AFileIsHandedToTheOwnerOfTheRootThatWasChecked) {
    const fs::path file = m_root / "data/counter";
    std::ofstream(m_ours / "kiv/data/counter") << "1";
    ASSERT_EQ(lchown((m_ours / "kiv/data/counter").c_str(), 0, 0), 0);
    pointElsewhere();
    EXPECT_EQ(OxelCommonUtils::Oxelchown(file), 0);
    struct stat status {};
    ASSERT_EQ(lstat((m_ours / "kiv/data/counter").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0);
}

}  // namespace
}  // namespace Oxelkiv::test
