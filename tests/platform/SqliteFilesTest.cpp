// How SQLite's own openings of its files are reached beneath the folders that the service checked.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/db/SACommand.h"
#include "platform/db/SAConnection.h"
#include "platform/os/PrivateFiles.h"
#include "tests/support/Namespace.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// The owner given to the planted journal, different from the superuser that the test has to run
// as.
constexpr uid_t kNobody = 65534;

// Gives an empty string for a file that cannot be opened, so a journal that vanished shows up as
// differing contents.
std::string contentsOf(const fs::path& file) {
    std::ostringstream contents;
    contents << std::ifstream(file, std::ios::binary).rdbuf();
    return contents.str();
}

TEST(SqliteFiles, ALinkOnTheWayBelowACheckedFolderIsNotFollowed) {
    const TempRoot root;
    // Done before the link exists, so that the link is something found beneath a checked folder.
    makePrivateFolder(root.path());
    fs::create_directory(root.path() / "elsewhere");
    fs::create_directory_symlink("elsewhere", root.path() / "linked");
    const fs::path database = root.path() / "linked/kiv.db";
    EXPECT_THAT(
        [&] {
            // Opening alone must fail, since no command follows on this temporary connection.
            SAConnection(DatabaseServer{SAClient_t::kSqlite, database});
        },
        testing::ThrowsMessage<SAException>(
            HasSubstr("refusing " + database.string() + ": a symbolic link stands on its way")));
    // SQLite would have created kiv.db in here had the link been followed.
    EXPECT_TRUE(fs::is_empty(root.path() / "elsewhere"));
}

TEST(SqliteFiles, AJournalThatAnotherUserPlantedWhileTheDatabaseIsOpenIsNeitherWrittenNorRemoved) {
    KIV_REQUIRE(geteuid() == 0, "planting a file of another user needs the superuser");
    const TempRoot root;
    makePrivateFolder(root.path(), "data");
    const fs::path database = root.path() / "data/kiv.db";
    SAConnection conn(DatabaseServer{SAClient_t::kSqlite, database});
    // With this mode a transaction creates "kiv.db-journal" and deletes it at its end, so the
    // insert below would touch the planted file in both ways.
    SACommand(conn, "pragma journal_mode = delete").Execute();
    SACommand(conn, "create table kept(value integer)").Execute();

    // Beside a database that holds pages, SQLite reads a journal that it finds and would roll it back.
    const fs::path journal = database.string() + "-journal";
    // The stream is a temporary and closes at once, so the text is written out before the file
    // changes hands.
    std::ofstream(journal) << "precious";
    ASSERT_EQ(lchown(journal.c_str(), kNobody, kNobody), 0);
    // The connection was opened before the journal appeared, so the refusal has to come when
    // SQLite opens the journal and not when the service opens the database.
    EXPECT_THROW(SACommand(conn, "insert into kept values(1)").Execute(), SAException);
    EXPECT_EQ(contentsOf(journal), "precious");
    struct stat status {};
    // The owner tells the planted file from a new one of the same name, and lstat would not follow
    // a link put in its place.
    EXPECT_TRUE(lstat(journal.c_str(), &status) == 0 && status.st_uid == kNobody);
}

}  // namespace
}  // namespace Oxelkiv::test
