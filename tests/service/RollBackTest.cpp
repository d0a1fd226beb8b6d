// Changes that an extension refuses and whose undo then fails or has an unknown outcome.

#include <atomic>
#include <mutex>

#include "platform/db/DatabaseHook.h"
#include "platform/db/SAException.h"
#include "tests/support/TreeTest.h"

namespace Oxelkiv::test {
namespace {

using testing::HasSubstr;

/// While it lives and once it is armed, fails the next commit of the process, which is that of the undo: refused as by
/// a trigger, or with its answer lost so that nobody knows whether it was made. Neither stores anything.
class UndoBreaker {
public:
    // The hook captures `this`, so the object has to stay at its address for as long as the hook
    // is set. That is why copying is deleted and the destructor clears the hook.
    explicit UndoBreaker(bool inDoubt) : m_inDoubt(inDoubt) {
        setDatabaseHook([this](std::string_view call) {
            // The name is tested first, so a call other than a commit does not use up the arming.
            // The exchange tests and disarms in one step: each `arm()` fails one commit, and later
            // ones pass until the next `arm()`.
            if (call != "commit" || !m_armed.exchange(false)) return;
            if (m_inDoubt) throw SACommitInDoubt("the answer to the commit was lost");
            throw SAException("the commit was refused");
        });
    }
    ~UndoBreaker() { setDatabaseHook({}); }
    UndoBreaker(const UndoBreaker&) = delete;
    UndoBreaker& operator=(const UndoBreaker&) = delete;

    // Called from within the extension's reply, by when the change itself has been committed, so
    // the commit that fails next is the one that would take it back.
    void arm() { m_armed = true; }

private:
    const bool m_inDoubt;
    std::atomic<bool> m_armed = false;
};

/// While it lives, fails the commit of the first transaction that journals a change as a commit whose answer was lost:
/// nobody knows whether it was made. Nothing is stored.
class JournalCommitInDoubt {
public:
    JournalCommitInDoubt() {
        setDatabaseHook([this](std::string_view call) {
            const std::lock_guard lock(m_mutex);
            // The commit call carries no statement text, so an earlier insert into the journal has
            // to be remembered until the commit comes. Commits before the first such insert pass
            // untouched.
            m_journalled = m_journalled || call.find("into tbl_sync") != std::string_view::npos;
            if (call != "commit" || !m_journalled || m_struck) return;
            // Set before the throw, so one object fails one commit and whatever the service
            // commits afterwards goes through.
            m_struck = true;
            throw SACommitInDoubt("the answer to the commit was lost");
        });
    }
    ~JournalCommitInDoubt() { setDatabaseHook({}); }
    JournalCommitInDoubt(const JournalCommitInDoubt&) = delete;
    JournalCommitInDoubt& operator=(const JournalCommitInDoubt&) = delete;

    // Lets a test prove that the commit really was failed, and that the answer it checked did not
    // come about some other way.
    bool struck() const {
        const std::lock_guard lock(m_mutex);
        return m_struck;
    }

private:
    // Mutable so that the const `struck()` can lock it. The hook holds it while it reads and sets
    // both flags.
    mutable std::mutex m_mutex;
    bool m_journalled = false;
    bool m_struck = false;
};

// One row of `kChanges`. `expectEachToStand` sends `arguments` to `operation`, refuses the change
// when `extensionOperation` is asked about `dn`, and compares what follows with the expectations
// here.
struct RefusedChange {
    const char* name;
    std::string operation;
    Json arguments;
    /// What the extension refuses when it is asked about `dn`.
    const char* extensionOperation;
    // Also looked for in the last event of a change that stands and in the trace line about the
    // refusal, so it must be spelled as the service spells it.
    std::string dn;
    /// A query whose one row is "yes" when the change stands in the tables.
    std::string standsInTables;
    /// The answers and the events when the change stands, and when its undo is in doubt.
    std::string standingAnswer;
    // Compared as a whole list, so order and number count. In each row the doubtful list is this
    // one without its last entry: creating x expects 1/101 and 1/1 when the change stands, and
    // 1/101 alone when that is in doubt.
    Texts standingEvents;
    std::string doubtfulAnswer;
    Texts doubtfulEvents;
};

Json group(const std::string& dn) {
    return {{"dn", dn}, {"label", dn}, {"class", 1}, {"type", 1}};
}

Json memoOf(const std::string& dn, const std::string& memo) {
    return {{"dn", dn}, {"attrs", attrsOf({{"memo", memo}})}};
}

// The count yields one row even when nothing matches, so the answer is "yes" or "no" and not an
// empty result. Exactly one match gives "yes"; none or two give "no".
std::string yesWhere(const std::string& table, const std::string& condition) {
    return "select case when count(*) = 1 then 'yes' else 'no' end from " + table + " where " + condition;
}

// The rows run in this order on one database, and each change stays in the tables, so a later row
// meets what the earlier ones left. Created objects therefore need names of their own. A refusal
// can reach beyond `dn`: when p is refused, the doubtful answer lists its child pc as well.
const RefusedChange kChanges[] = {
    {"NE creation",
     "NEMgr/CreateNESeq",
     {{"nes", {newNE("x", "A")}}},
     "createNE",
     "x",
     yesWhere("tbl_ne", "dn = 'x'"),
     "0",
     {"1/101", "1/1"},
     "10301 x:10301",
     {"1/101"}},
    {"NE creation with a child",
     "NEMgr/CreateNESeq",
     {{"nes", {newContainer("p", "A"), newChildNE("pc", "p")}}},
     "createNE",
     "p",
     "select case when count(*) = 2 then 'yes' else 'no' end from tbl_ne where dn in ('p', 'pc')",
     "0",
     {"1/101", "1/1"},
     "10301 p:10301 pc:10301",
     {"1/101"}},
    {"subnet creation",
     "SNMgr/CreateSubnetSeq",
     {{"subnets", {newSubnet("X", "A")}}},
     "createSubnet",
     "X",
     yesWhere("tbl_sn", "dn = 'X'"),
     "0",
     {"2/101", "2/1"},
     "10301 X:10301",
     {"2/101"}},
    {"link creation",
     "LinkMgr/CreateLinkSeq",
     {{"links", {newLink("L9", "a1", "b1")}}},
     "createLinkSeq",
     "L9",
     yesWhere("tbl_link", "dn = 'L9'"),
     "0",
     {"3/1"},
     "10301 L9:10301",
     {}},
    {"group creation",
     "NEGroupMgr/CreateNEGroup",
     {{"groups", {group("g9")}}},
     "createNEGroup",
     "g9",
     yesWhere("tbl_negroup", "dn = 'g9'"),
     "0",
     {"6/1"},
     "10301 g9:10301",
     {}},
    {"NE modification",
     "NEMgr/ModifyNEAttr",
     {{"ne", {{"dn", "a1"}}}, {"attrs", attrsOf({{"memo", "new"}})}},
     "modifyNEAttr",
     "a1",
     yesWhere("tbl_ne", "dn = 'a1' and memo = 'new'"),
     "0",
     {"1/103", "1/3"},
     "10301",
     {"1/103"}},
    {"NE batch modification",
     "NEMgr/ModifyNEAttrSeq",
     {{"token", kServiceToken}, {"changes", {memoOf("b1", "new")}}, {"check", 1}},
     "modifyNEAttrSeq",
     "b1",
     yesWhere("tbl_ne", "dn = 'b1' and memo = 'new'"),
     "0",
     {"1/103", "1/3"},
     "10301 b1:10301",
     {"1/103"}},
    {"subnet modification",
     "SNMgr/ModifySubnet",
     {{"subnet", {{"dn", "B"}}}, {"attrs", attrsOf({{"memo", "new"}})}},
     "modifySubnet",
     "B",
     yesWhere("tbl_sn", "dn = 'B' and memo = 'new'"),
     "0",
     {"2/103", "2/3"},
     "10301",
     {"2/103"}},
    {"link batch modification",
     "LinkMgr/ModifyLinkSeq",
     {{"changes", {memoOf("L1", "new")}}},
     "modifyLinkAttrSeq",
     "L1",
     yesWhere("tbl_link", "dn = 'L1' and memo = 'new'"),
     "0",
     {"3/3"},
     "10301 L1:10301",
     {}},
    {"status change",
     "NEMgr/ModifyPrimaryStatus",
     {{"changes", {{{"dn", "a1"}, {"pri_status", 7}}}}},
     "modifyPrimaryStatus",
     "a1",
     yesWhere("tbl_ne", "dn = 'a1' and pri_status = 7"),
     "0",
     {"1/4"},
     "10301 a1:10301",
     {}},
    {"feature change",
     "NEMgr/ModifyNEFeature",
     {{"changes", {{{"dn", "a1"}, {"features", {{{"feature", "f"}, {"adapter", "1"}, {"protocolver", "v"}}}}}}}},
     "modifyFeature",
     "a1",
     yesWhere("tbl_nefeature", "feature = 'f' and obj_id = (select obj_id from tbl_ne where dn = 'a1')"),
     "0",
     {"1/6"},
     "10301 a1:10301",
     {}},
    {"NE move",
     "NEMgr/MoveNE",
     {{"token", kServiceToken}, {"newParentDN", "C"}, {"dns", {"a1"}}},
     "moveNE",
     "a1",
     yesWhere("tbl_ne", "dn = 'a1' and parent_sn = 'C'"),
     "0",
     {"1/108", "1/8"},
     "10301 a1:10301",
     {"1/108"}},
    {"subnet move",
     "SNMgr/MoveSubnet",
     {{"token", kServiceToken}, {"newParentDN", "C"}, {"dns", {"B"}}},
     "moveSubnet",
     "B",
     yesWhere("tbl_sn", "dn = 'B' and parent_sn = 'C'"),
     "0",
     {"2/108", "2/8"},
     "10301 B:10301",
     {"2/108"}},
    {"group change",
     "NEGroupMgr/ModifyNEGroup",
     {{"changes",
       {{{"dn", "g0"}, {"attrs", attrsOf({{"memo", "new"}})}, {"addNE", Json::array()}, {"removeNE", Json::array()}}}}},
     "modifyNEGroup",
     "g0",
     yesWhere("tbl_negroup", "dn = 'g0' and memo = 'new'"),
     "0",
     {"6/3"},
     "10301 g0:10301",
     {}},
};

class RollBackTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        // A fatal failure in the base's `SetUp` returns from that function alone, so it has to be
        // looked at here before the tree is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // L1 and the group g0 are what the link and group rows of `kChanges` modify, and what the
        // last test tries to delete.
        ASSERT_EQ(createLinks({newLink("L1", "A", "C")}), "0");
        ASSERT_EQ(outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", {group("g0")}}})), "0");
        extensions().install("guard");
        // Drops the events of the setup, as the tests compare the complete list of what was
        // announced.
        takeEvents();
    }

    /// Makes each change, which the extension refuses and whose undo `breaker` fails.
    void expectEachToStand(bool inDoubt) {
        UndoBreaker breaker(inDoubt);
        for (const RefusedChange& change : kChanges) {
            SCOPED_TRACE(change.name);
            extensions().script("guard", change.extensionOperation, [&](const ExtensionCall& call) {
                // A call that does not concern `dn` gets the default reply and leaves the breaker
                // unarmed, so the failure is kept for the undo of the refused change.
                if (std::ranges::find(call.dns, change.dn) == call.dns.end()) return ExtensionReply{};
                breaker.arm();
                return ExtensionReply{.result = 1};
            });
            const Json answer = call(change.operation, change.arguments);
            // The script refers to this loop's variables and would arm the breaker again, so it
            // goes before the caches are read and the service restarts.
            extensions().clearScripts();
            EXPECT_EQ(outcomeOf(answer), inDoubt ? change.doubtfulAnswer : change.standingAnswer);
            const std::vector<Json> events = takeEvents();
            EXPECT_EQ(kindsOf(events), inDoubt ? change.doubtfulEvents : change.standingEvents);
            // What stands is announced as the change, and nothing is announced of what may or may not stand.
            if (!inDoubt) {
                EXPECT_THAT(events.back().dump(), HasSubstr(change.dn));
            }
            // Expected in both modes: even where the service cannot know the outcome, the breaker
            // has kept the undo from being stored.
            EXPECT_THAT(rows(change.standsInTables), testing::ElementsAre("yes"));
            EXPECT_THAT(m_root.read("log/trace.log"),
                        HasSubstr("refused " + change.dn +
                                  (inDoubt ? ", and the outcome of its undo is unknown" : ", but its undo failed")));

            // The caches follow the tables, at once or after they were read again, and so does a restarted service.
            syncTimer();
            // Taken after the sync and compared with what a fresh start loads, so a cache that
            // strayed from the tables shows up. The query is then repeated, because the restart
            // must not finish the undo either.
            const Texts cached = describeCaches();
            restart();
            EXPECT_EQ(describeCaches(), cached);
            EXPECT_THAT(rows(change.standsInTables), testing::ElementsAre("yes"));
        }
    }
};
KIV_ON_BOTH_DATABASES(RollBackTest);

TEST_P(RollBackTest, AChangeWhoseUndoFailsIsAnsweredAndAnnouncedAsItStands) {
    expectEachToStand(false);
}

TEST_P(RollBackTest, AChangeWhoseUndoIsInDoubtIsAnsweredSoAndReadAgain) {
    expectEachToStand(true);
}

TEST_P(RollBackTest, EachObjectOfAWriteWhoseCommitIsInDoubtIsAnsweredSo) {
    // The writes are kept as functions so that each runs while its own hook is set. An object
    // turned down beforehand keeps its own code and comes first: with x and y, y under "nowhere"
    // gets 10107 and x, whose commit is lost, gets 10301.
    const std::vector<std::pair<std::function<std::string()>, std::string>> writes = {
        {[&] {
             return createNEs({newNE("x", "A"), newNE("y", "nowhere")});
         },
         "10301 y:10107 x:10301"},
        {[&] { return createSubnets({newSubnet("X", "A")}); }, "10301 X:10301"},
        {[&] { return createLinks({newLink("L9", "a1", "b1")}); }, "10301 L9:10301"},
        {[&] {
             return outcomeOf(call("NEGroupMgr/CreateNEGroup", {{"groups", {group("g9")}}}));
         },
         "10301 g9:10301"},
        {[&] {
             return moveNEs({"a1", "nowhere"}, "C");
         },
         "10301 nowhere:10113 a1:10301"},
        {[&] { return moveSubnets({"B"}, "C"); }, "10301 B:10301"},
        {[&] { return deleteNEs({"b1"}); }, "10301 b1:10301"},
        {[&] { return deleteSubnets({"C"}); }, "10301 C:10301"},
        {[&] { return deleteLinks({"L1"}); }, "10301 L1:10301"},
        {[&] {
             return outcomeOf(call("NEGroupMgr/DeleteNEGroup", {{"dns", {"g0"}}, {"policy", 0}}));
         },
         "10301 g0:10301"},
    };
    // One snapshot serves all the writes, since none of them may leave a trace. A deletion of b1
    // that got through would show in its own round.
    const Texts cached = describeCaches();
    for (const auto& [write, answer] : writes) {
        SCOPED_TRACE(answer);
        {
            // The inner block ends the hook before the caches are read again.
            const JournalCommitInDoubt doubt;
            EXPECT_EQ(write(), answer);
            EXPECT_TRUE(doubt.struck());
        }
        // Nothing was stored, as the caches find once they have been read again.
        syncTimer();
        EXPECT_EQ(describeCaches(), cached);
    }
    EXPECT_THAT(takeEvents(), testing::IsEmpty());
}

// As it was found: a trigger keeps the NE that the extension refused.
TEST_P(RollBackTest, AnNEThatATriggerKeepsIsAnsweredAndAnnouncedAsStored) {
    // SQLite takes the trigger's body inline, while PostgreSQL needs a function that exists before
    // the trigger naming it. Both raise an error for XQ alone, so the undo's delete fails and
    // other NEs can still be deleted.
    if (GetParam() == SAClient_t::kSqlite) {
        database().execute(
            "create trigger keep before delete on tbl_ne when old.dn = 'XQ' "
            "begin select raise(abort, 'kept'); end");
    } else {
        database().execute(
            "create function keep() returns trigger language plpgsql as "
            "$$ begin raise exception 'kept'; end $$");
        database().execute(
            "create trigger keep before delete on tbl_ne for each row when (old.dn = 'XQ') "
            "execute function keep()");
    }
    extensions().refuse("guard", "createNE", {"XQ"});
    EXPECT_EQ(createNEs({newNE("XQ", "A")}), "0");
    EXPECT_EQ(kindsOf(takeEvents()), Texts({"1/101", "1/1"}));
    EXPECT_EQ(count("tbl_ne where dn = 'XQ'"), 1);
    // The journal holds the rows of the creation alone.
    EXPECT_THAT(rows("select distinct columninfo from tbl_sync where dn = 'XQ'"), testing::ElementsAre("-1"));
    // Creating XQ again gets 10105 for it, so the running service knows the NE that was kept. The
    // check after the restart shows the same for one that has loaded its data afresh.
    EXPECT_THAT(createNEs({newNE("XQ", "A")}), HasSubstr("XQ:10105"));
    restart();
    EXPECT_TRUE(call("NEMgr/IsExist", {{"dns", {"XQ"}}})["missing"].empty());
}

TEST_P(RollBackTest, TheTraceNamesTheExtensionThatRefusedAChangeThatStands) {
    UndoBreaker breaker(false);
    // Refuses each `createNE` call whatever it is about, which is enough here because a single NE
    // is created.
    extensions().script("guard", "createNE", [&](const ExtensionCall&) {
        breaker.arm();
        return ExtensionReply{.result = 1};
    });
    ASSERT_EQ(createNEs({newNE("x", "A")}), "0");
    const std::string trace = m_root.read("log/trace.log");
    const size_t line = trace.find("refused x, but its undo failed and it stands");
    ASSERT_NE(line, std::string::npos);
    // Cuts out the whole line around the match. With newlines at 40 and 100 it takes 60 characters
    // from 41, the closing newline included. On the first line of the file `rfind` gives npos,
    // which wraps to a start of 0 and a length of the newline's position plus one.
    const std::string text =
        trace.substr(trace.rfind('\n', line) + 1, trace.find('\n', line) - trace.rfind('\n', line));
    EXPECT_THAT(text, HasSubstr("ERROR"));
    EXPECT_THAT(text, HasSubstr("guard"));
}

}  // namespace
}  // namespace Oxelkiv::test
