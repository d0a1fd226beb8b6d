/*
 * Checks how ExtendControl calls extension plug-ins around operations on NEs, subnets, links and
 * groups. Request owns one runner and wraps each operation as a member function without arguments,
 * so that a table can name it by pointer. The fixture installs scripted extensions; outcome() runs
 * one operation and folds the calls, the result, the failure records and the kept objects into one
 * string. Extensions have to be installed and scripted before outcome(), and arguments() reads the
 * calls that the last outcome() stored. The expected strings therefore fix who is called, in which
 * order, and what is rolled back.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <latch>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/Locks.h"
#include "kiv_impl/extend/ExtendControl.h"
#include "platform/util/Text.h"
#include "tests/support/ScriptedExtensions.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Mode = ScriptedExtensions::Mode;
constexpr auto kEvery = ScriptedExtensions::kEveryOperation;

/// One record for each of the objects X and Y.
template <class Sequence, class Record>
Sequence xy(Record record) {
    // Both copies get their dn overwritten, so callers leave it empty; all other fields are the
    // same for X and Y.
    std::vector<Record> records{record, record};
    records[0].dn = "X";
    records[1].dn = "Y";
    return toSequence<Sequence>(records);
}

ModifyAttrSeq memo(const char* value) {
    return toSequence<ModifyAttrSeq>(std::vector<ModifyAttr_C>{{"memo", value}});
}

ModifyInfoSeq memos(const char* value) {
    return xy<ModifyInfoSeq>(ModifyInfo_C{.attrs = {{"memo", value}}});
}

// Record stands first because callers have to name it, while Sequence is deduced. The names are
// joined without a separator, which stays readable because the objects have one-letter names: X
// and Y give "XY".
template <class Record, class Sequence>
std::string dnsOf(const Sequence& objects) {
    std::string dns;
    for (const Record& object : toVector<Record>(objects)) dns += object.dn;
    return dns;
}

/// Runs one operation of the runner on the objects X and Y, or on X alone where it takes one object.
struct Request {
    // The tag 42 differs from 0 so that outcome() can tell the calls that carry the runner's tag
    // from those that do not.
    ExtendControl control{42};
    ResultDescSeq failures;
    std::string kept;  ///< The objects in the operation's list of those that passed.

    // The labels, x here and l in pairs, differ from the names, so the recorded arguments show
    // that the label was handed on as well as the dn.
    const DNLabelPair x = toIDL(DNLabelPair_C{"X", "x"});
    const DNSeq dns = toSequence<DNSeq>(DNVec{"X", "Y"});
    const DNLabelPairSeq pairs = xy<DNLabelPairSeq>(DNLabelPair_C{.label = "l"});
    // The former parents, each with the objects that leave it. X and Y have different ones, so a
    // roll-back of X alone has to be recorded with P and not with Q.
    const ExtendControl::MovedByParent parents{{"P", {"X"}}, {"Q", {"Y"}}};

    int createNE() { return control.createExtendNE(xy<NESeq>(NE_C{}), failures); }
    int createSubnet() { return control.createExtendSubnet(xy<SubnetSeq>(Subnet_C{}), failures); }
    int createGroup() { return control.createExtendNEGroup(xy<NEGroupSeq>(NEGroup_C{}), failures); }
    int createLink() { return control.createExtendLink(xy<LinkSeq>(Link_C{}), failures); }
    int modifyNE() { return control.modifyExtendNEAttr(x, memo("new"), memo("old")); }
    int modifySubnet() { return control.modifyExtendSubnet(x, memo("new"), memo("old")); }
    int modifyLink() { return control.modifyExtendLinkAttr(x, memo("new"), memo("old")); }
    // The change adds N and the former state restores memo. An extension gets both in one call,
    // recorded as "+N,memo=old", and the roll-back gets the same pair.
    int modifyGroup() {
        return control.modifyExtendNEGroup(xy<ModNEGroupSeq>(ModNEGroup_C{.addNE = {"N"}}),
                                           xy<ModNEGroupSeq>(ModNEGroup_C{.attrs = {{"memo", "old"}}}), failures);
    }
    int primary() {
        return each(&ExtendControl::modifyNEPrimaryStatus, PriStatusPair_C{"", 2}, PriStatusPair_C{"", 1});
    }
    int secondary() {
        return each(&ExtendControl::modifyNESecondStatus, SecStatusPair_C{"", "new"}, SecStatusPair_C{"", "old"});
    }
    int features() {
        return each(&ExtendControl::modifyNEFeature, ModifyNEFeature_C{.features = {{"new"}}},
                    ModifyNEFeature_C{.features = {{"old"}}});
    }
    int batchNE() { return batch(&ExtendControl::modifyExtendNEAttrSeq); }
    int batchSubnet() { return batch(&ExtendControl::modifyExtendSNAttrSeq); }
    int batchLink() { return batch(&ExtendControl::modifyExtendLinkAttrSeq); }
    // Each NE is mapped to its old and its new parent, which an extension sees as srcSubnet and
    // dstSubnet.
    int moveNE() { return control.moveExtendNE("T", dns, parents, {{"X", {"P", "T"}}, {"Y", {"Q", "T"}}}, failures); }
    int moveSubnet() { return control.moveExtendSN("T", dns, parents, failures); }

    // The check has to run first on the same runner: it sorts the objects into allowed and vetoed,
    // and only the allowed ones are passed on to the deletion. With X vetoed, the extensions are
    // asked to delete Y alone.
    int deleteNE() {
        DNLabelPairSeq allowed, vetoed;
        control.canBeDeletedNE(pairs, allowed, vetoed);
        // For deletions kept holds the vetoed objects, so "[X]" means that X stays, whereas each()
        // stores the objects that passed.
        kept = dnsOf<DNLabelPair_C>(vetoed);
        return control.deleteExtendNE({{"X", "P"}, {"Y", "Q"}}, allowed);
    }
    int deleteSubnet() {
        DNLabelPairSeq allowed, vetoed;
        // The 2 is passed to the check and to the deletion alike, and both calls record it, as in
        // "canBeDeletedSN(l,2)".
        control.canBeDeletedSubnet(pairs, 2, allowed, vetoed);
        kept = dnsOf<DNLabelPair_C>(vetoed);
        return control.deleteExtendSubnet(allowed, 2);
    }
    int deleteLink() {
        DNLabelPairSeq allowed, vetoed;
        control.canBeDeletedLink(pairs, allowed, vetoed);
        kept = dnsOf<DNLabelPair_C>(vetoed);
        return control.deleteExtendLink(allowed);
    }
    int deleteGroup() {
        DNSeq allowed, vetoed;
        control.canBeDeletedNEGroup(dns, 2, allowed, vetoed);
        kept = join(toVector<std::string>(vetoed), "");
        return control.deleteExtendNEGroup(allowed, 2);
    }

    // Runs an operation that takes the new and the former values as two lists of one type.
    // Sequence is deduced from the member pointer and Record from the values, so one body serves
    // the primary status, the secondary status and the features.
    template <class Sequence, class Record>
    int each(int (ExtendControl::*operation)(const Sequence&, const Sequence&, Sequence&, ResultDescSeq&),
             const Record& value, const Record& former) {
        Sequence passed;
        const int result = (control.*operation)(xy<Sequence>(value), xy<Sequence>(former), passed, failures);
        kept = dnsOf<Record>(passed);
        return result;
    }

    // The three batch operations have the same signature, so the type of one describes them all.
    // The slash is added even when both lists are empty, and its side tells them apart: "Y/X"
    // means that Y remains to be done and X is to be restored.
    int batch(decltype(&ExtendControl::modifyExtendNEAttrSeq) operation) {
        ModifyInfoSeq remaining, toRestore;
        const int result = (control.*operation)(memos("new"), memos("old"), remaining, toRestore, failures);
        kept = dnsOf<ModifyInfo_C>(remaining) + '/' + dnsOf<ModifyInfo_C>(toRestore);
        return result;
    }
};
using Operation = int (Request::*)();

class ExtendControlTest : public testing::Test {
protected:
    void installABC() {
        for (const char* name : {"a", "b", "c"}) extensions.install(name);
    }

    /// The calls, then the result, the failure records and the objects kept. "aXY" is a call of extension a with X and
    /// Y, "-aX" a roll-back, and "?aX" a check before a delete.
    std::string outcome(Operation operation) {
        std::string answer;
        {
            // The inner block destroys the runner before the calls are taken. Its destructor waits
            // for the asynchronous calls, so without the block a call on another thread could be
            // missing from the log or turn up in the next outcome.
            Request request;
            answer = formatText("=> %d", (request.*operation)());
            for (const auto& failure : toVector<ResultDesc_C>(request.failures))
                answer += formatText(" %s:%d", failure.text, failure.code);
            if (!request.kept.empty()) answer += " [" + request.kept + ']';
        }
        // Stored in the fixture, because arguments() needs the details that the short log leaves
        // out.
        calls = extensions.takeCalls();
        std::string log;
        for (const ExtensionCall& call : calls) {
            const char* mark = call.operation.starts_with("rollback") ? "-"
                               : call.operation.starts_with("can")    ? "?"
                                                                      : "";
            // A marked call, which is a roll-back or a check, has to carry the time tag 0; an
            // unmarked one has to carry the 42 that Request gave its runner.
            EXPECT_EQ(call.timeTag, *mark ? 0 : 42) << call.operation;
            log += mark + call.extension + join(call.dns, "") + ' ';
        }
        return log + answer;
    }

    /// The first call of each operation in the last outcome, with its arguments.
    std::string arguments() const {
        std::set<std::string> seen;
        std::vector<std::string> first;
        for (const ExtensionCall& call : calls) {
            // insert() reports true only for an operation not seen before, so the result keeps the
            // order of the first calls. For createNE on X and Y, three extensions give just
            // "createNE() rollbackCreateNE()".
            if (seen.insert(call.operation).second) first.push_back(call.operation + '(' + call.details + ')');
        }
        return join(first, " ");
    }

    // Has to be declared before extensions, which is initialised with its path and is destroyed
    // before it.
    TempRoot root;
    ScriptedExtensions extensions{root.path()};
    std::vector<ExtensionCall> calls;
};

// In creations and status changes X is undone in reverse order, in modifications and moves in
// calling order. Whether c, which refused, is rolled back too also depends on the family: createNE
// gives "-bX -aX" but createSubnet "-cX -bX -aX", and modifyNEGroup rolls back c alone. Deletions
// have no roll-back, since the check has already taken X out.
TEST_F(ExtendControlTest, EachFamilyRollsBackItsOwnWayWhenTheLastOfThreeRefuses) {
    installABC();
    // The code 7 shows which operations pass the extension's own code on: the batches and moves
    // report "X:7", while createNE replaces it with 10111 and createSubnet with 10112.
    extensions.refuse("c", kEvery, {"X"}, 7);
    const std::tuple<Operation, const char*, const char*> cases[] = {
        {&Request::createNE, "aX bX cX -bX -aX aY bY cY => 10111 X:10111", "createNE() rollbackCreateNE()"},
        {&Request::createSubnet, "aX bX cX -cX -bX -aX aY bY cY => 10005 X:10112",
         "createSubnet() rollbackCreateSubnet()"},
        {&Request::createGroup, "aX bX cX -bX -aX aY bY cY => 10005 X:10709",
         "createNEGroup() rollbackCreateNEGroup()"},
        {&Request::createLink, "aXY bXY cXY -cX -bX -aX => 0 X:7", "createLinkSeq() rollbackCreateLink()"},
        {&Request::modifyNE, "aX bX cX -aX -bX -cX => 10005",
         "modifyNEAttr(x,memo=new) rollbackModifyNEAttr(x,memo=old)"},
        {&Request::modifySubnet, "aX bX cX -aX -bX -cX => 10005",
         "modifySubnet(x,memo=new) rollbackModifySubnet(x,memo=old)"},
        {&Request::modifyLink, "aX bX cX -aX -bX -cX => 10005",
         "modifyLinkAttr(x,memo=new) rollbackModifyLinkAttr(x,memo=old)"},
        {&Request::modifyGroup, "aX bX cX -cX aY bY cY => 10005 X:10005",
         "modifyNEGroup(+N,memo=old) rollbackModifyNEGroup(+N,memo=old)"},
        {&Request::primary, "aX bX cX -cX -bX -aX aY bY cY => 10005 X:10119 [Y]",
         "modifyPrimaryStatus(2) rollbackModifyPriStatus(1)"},
        {&Request::secondary, "aX bX cX -cX -bX -aX aY bY cY => 10005 X:10119 [Y]",
         "modifySecondStatus(new) rollbackModifySecStatus(old)"},
        {&Request::features, "aX bX cX -cX -bX -aX aY bY cY => 10005 X:10120 [Y]",
         "modifyFeature(new) rollbackModifyFeature(old)"},
        {&Request::batchNE, "aXY bXY cXY -aX -bX -cX => 0 X:7 [Y/X]",
         "modifyNEAttrSeq(memo=new,memo=new) rollbackModifyNEAttrSeq(memo=old)"},
        {&Request::batchSubnet, "aXY bXY cXY -aX -bX -cX => 0 X:7 [Y/X]",
         "modifySubnetSeq(memo=new,memo=new) rollbackModifySubnetSeq(memo=old)"},
        {&Request::batchLink, "aXY bXY cXY -aX -bX -cX => 0 X:7 [Y/X]",
         "modifyLinkAttrSeq(memo=new,memo=new) rollbackModifyLinkAttrSeq(memo=old)"},
        {&Request::moveNE, "aXY bXY cXY -aX -bX -cX => 10005 X:7",
         "moveNE(T,srcSubnet=P,dstSubnet=T,srcSubnet=Q,dstSubnet=T) rollbackMoveNE(P)"},
        {&Request::moveSubnet, "aXY bXY cXY -aX -bX -cX => 10005 X:7", "moveSubnet(T) rollbackMoveSN(P)"},
        {&Request::deleteNE, "?aX ?bX ?cX ?aY ?bY ?cY aY bY cY => 0 [X]", "canBeDeletedNE(l) deleteNE(l,srcSubnet=Q)"},
        {&Request::deleteSubnet, "?aX ?bX ?cX ?aY ?bY ?cY aY bY cY => 0 [X]", "canBeDeletedSN(l,2) deleteSubnet(l,2)"},
        {&Request::deleteLink, "?aX ?bX ?cX ?aY ?bY ?cY aY bY cY => 0 [X]", "canBeDeletedLink(l) deleteLink(l)"},
        {&Request::deleteGroup, "?aX ?bX ?cX ?aY ?bY ?cY aY bY cY => 0 [X]", "canBeDeletedNEGroup(2) deleteNEGroup(2)"},
    };
    for (const auto& [operation, expected, expectedArguments] : cases) {
        EXPECT_EQ(outcome(operation), expected) << expectedArguments;
        // Has to follow outcome() for the same row, because it looks at the calls stored there.
        EXPECT_EQ(arguments(), expectedArguments);
    }
}

// The replies are given by b, the middle extension, so each expected string shows both what
// happens to a, called before it, and whether c is still called after it.
TEST_F(ExtendControlTest, TheKindOfRefusalDecidesWhatIsUndoneAndWhoIsStillCalled) {
    installABC();
    // A failure without a name, or an exception, counts against the whole batch: createLink rolls
    // back "aXY", never reaches c and reports X and Y with 10005.
    const ExtensionReply fails{.result = 1}, throws{.throws = true};
    // A named object is dropped alone, so createLink goes on to c with Y. A name that is not in
    // the batch removes nothing there: Z is only recorded and c still gets X and Y. A move ends in
    // both cases, and rolls back just what was named, even Z.
    const ExtensionReply namesX{.named = {{"X", 7}}}, namesOther{.result = 1, .named = {{"Z", 7}}};
    const std::tuple<Operation, ExtensionReply, const char*> cases[] = {
        {&Request::createNE, {.result = 1009}, "aX bX -bX -aX aY bY -bY -aY => 10111 X:10111 Y:10111"},
        {&Request::createNE, throws, "aX bX -aX aY bY -aY => 10111 X:10111 Y:10111"},
        {&Request::modifyLink, throws, "aX bX -aX -bX => 10005"},
        {&Request::createLink, namesX, "aXY bXY -bX -aX cY => 0 X:7"},
        {&Request::createLink, fails, "aXY bXY -aXY => 10001 X:10005 Y:10005"},
        {&Request::createLink, namesOther, "aXY bXY cXY => 0 Z:7"},
        {&Request::batchNE, namesX, "aXY bXY -aX -bX cY => 0 X:7 [Y/X]"},
        {&Request::batchSubnet, throws, "aXY bXY -aXY => 10001 X:10005 Y:10005 [/XY]"},
        {&Request::batchLink, namesOther, "aXY bXY cXY => 0 Z:7 [XY/]"},
        {&Request::moveNE, namesX, "aXY bXY -aX -bX => 10005 X:7"},
        {&Request::moveNE, fails, "aXY bXY -aXY -bXY => 10005 X:10005 Y:10005"},
        {&Request::moveSubnet, throws, "aXY bXY -aXY -bXY => 10005 X:10005 Y:10005"},
        {&Request::moveSubnet, namesOther, "aXY bXY -aZ -bZ => 10005 Z:7"},
        {&Request::deleteNE, throws, "?aX ?bX ?aY ?bY => 0 [XY]"},
    };
    for (const auto& [operation, reply, expected] : cases) {
        // Sets a new reply for b before each row; a and c keep succeeding throughout.
        extensions.reply("b", kEvery, reply);
        EXPECT_EQ(outcome(operation), expected);
    }
    // The last row has left b throwing. The check of an NE turns the exception into a veto, but
    // for subnets and groups it reaches the caller.
    EXPECT_ANY_THROW(Request().deleteSubnet());
    EXPECT_ANY_THROW(Request().deleteGroup());
    // The exceptions above have unwound through an extension call, and the mark of that call must
    // not stay on this thread.
    EXPECT_FALSE(ExtensionCallScope::isActive());
}

// Here c refuses X and b then throws while X is being undone. The extensions that would come after
// b in the roll-back are skipped: a in "-cX -bX" for links, c in "-aX -bX" for batches. The result
// stays that of the first refusal.
TEST_F(ExtendControlTest, AnExceptionEndsOnlyTheRollBackAndNoDeletion) {
    installABC();
    extensions.refuse("c", kEvery, {"X"}, 7);
    for (const char* operation :
         {"rollbackCreateLink", "rollbackCreateSubnet", "rollbackModifyNEAttrSeq", "rollbackMoveNE", "deleteNE"}) {
        // Only the named operations throw, so b still accepts the forward calls and the roll-back
        // is reached through the refusal of c.
        extensions.reply("b", operation, {.throws = true});
    }
    EXPECT_EQ(outcome(&Request::createLink), "aXY bXY cXY -cX -bX => 0 X:7");
    // The broken roll-back of X does not stop the operation: Y is still offered to all three
    // extensions.
    EXPECT_EQ(outcome(&Request::createSubnet), "aX bX cX -cX -bX aY bY cY => 10005 X:10112");
    EXPECT_EQ(outcome(&Request::batchNE), "aXY bXY cXY -aX -bX => 0 X:7 [Y/X]");
    EXPECT_EQ(outcome(&Request::moveNE), "aXY bXY cXY -aX -bX => 10005 X:7");
    // A deletion goes on after an exception, so c is told about Y although b threw, and the result
    // is 0.
    EXPECT_EQ(outcome(&Request::deleteNE), "?aX ?bX ?cX ?aY ?bY ?cY aY bY cY => 0 [X]");
}

// Three kinds of entry meet in one run. The refusal of a, which is only synchronous, has no
// effect: Y never appears among the failures. The refusal of X by c does count.
TEST_F(ExtendControlTest, OnlyAnEntryWithBothFlagsRefusesAndOnlyDeclaredNamesAreCalled) {
    extensions.install("a", Mode::kSync);
    // Neither name brings b into a log below. "CreateNE" differs from createNE in the case of its
    // first letter, and declaring "modifyFeature" is not enough either, although that is how the
    // call is recorded.
    extensions.install("b", Mode::kMayRefuse, {"modifyFeature", "CreateNE"});
    extensions.install("c");
    extensions.refuse("a", kEvery, {"Y"});
    extensions.refuse("c", kEvery, {"X"}, 7);
    EXPECT_EQ(outcome(&Request::createNE), "aX cX -aX aY cY => 10111 X:10111");
    EXPECT_EQ(outcome(&Request::features), "aX cX -cX -aX aY cY => 10005 X:10120 [Y]");
    EXPECT_EQ(outcome(&Request::moveNE), "aXY cXY -aX -cX => 10005 X:7");
    // Unlike in the three operations above, a is not rolled back here, although it has seen X: the
    // log has "-cX" and no "-aX".
    EXPECT_EQ(outcome(&Request::batchLink), "aXY cXY -cX => 0 X:7 [Y/X]");
}

// Both a failing reply and an exception are tried, and the expectations are the same for both. An
// exception on a thread of its own has to be caught there, since one that escapes a thread ends
// the process.
TEST_F(ExtendControlTest, AsynchronousEntriesNeverRefuseAndGetNoBatches) {
    extensions.install("a", Mode::kAsync);
    for (const ExtensionReply& reply :
         {ExtensionReply{.result = 1, .named = {{"X", 7}}}, ExtensionReply{.throws = true}}) {
        extensions.reply("a", kEvery, reply);
        // X and Y are announced on separate threads, so either may be recorded first.
        EXPECT_THAT(outcome(&Request::createSubnet), testing::AnyOf("aX aY => 0", "aY aX => 0"));
        EXPECT_THAT(outcome(&Request::secondary), testing::EndsWith("=> 0 [XY]"));
        EXPECT_EQ(arguments(), "modifySecondStatus(new)");
        EXPECT_EQ(outcome(&Request::modifyNE), "aX => 0");
        EXPECT_EQ(arguments(), "modifyNEAttr(x,memo=new)");
        EXPECT_EQ(outcome(&Request::moveNE), "aXY => 0");
        // A batch operation leaves the asynchronous entry out altogether, so there is no call in
        // the log, and for batchNE both objects remain.
        EXPECT_EQ(outcome(&Request::createLink), "=> 0");
        EXPECT_EQ(outcome(&Request::batchNE), "=> 0 [XY/]");
        // The check before a deletion is the exception: the reply of this entry does veto X and Y,
        // so no object is left to delete.
        EXPECT_EQ(outcome(&Request::deleteLink), "?aX ?aY => 0 [XY]");
    }
}

TEST_F(ExtendControlTest, EachAsynchronousCallHasAThreadAndTheRunnerWaitsForThemAll) {
    constexpr int kCalls = 200;
    extensions.install("a", Mode::kAsync);
    // The count is the 200 calls plus the test thread, 201 in all. No call can end before all of
    // them are running, so sharing threads, or calling on the request thread, would block here for
    // good.
    std::latch allRunning(kCalls + 1);
    std::atomic<int> endedInScope = 0;
    extensions.run("a", "createNE", [&] {
        allRunning.arrive_and_wait();
        // isActive() adds 1 when the mark is set on the extension's own thread. The counter is
        // atomic because 200 threads add to it.
        endedInScope += ExtensionCallScope::isActive();
    });
    {
        Request request;
        // Returns 0 while every call is still held at the latch, which shows that creation does
        // not wait for asynchronous entries.
        EXPECT_EQ(request.control.createExtendNE(toSequence<NESeq>(std::vector<NE_C>(kCalls)), request.failures), 0);
        allRunning.arrive_and_wait();
    }
    // Read only after the runner is destroyed. A destructor that did not wait could leave the sum
    // below 200.
    EXPECT_EQ(endedInScope, kCalls);
}

// Covers a change, a roll-back, a check and a device query. A plain vector is enough for the notes
// because these calls all run on the request thread.
TEST_F(ExtendControlTest, EveryCallOnTheRequestThreadIsMarkedAsAnExtensions) {
    extensions.install("a");
    std::vector<bool> marked;
    const auto noteAndFail = [&](const ExtensionCall&) {
        marked.push_back(ExtensionCallScope::isActive());
        return ExtensionReply{.result = 1};
    };
    extensions.script("a", kEvery, noteAndFail);
    // The roll-back is scripted under its own name so that its call is noted too.
    extensions.script("a", "rollbackModifySubnet", noteAndFail);
    Request request;
    request.modifySubnet();
    request.deleteNE();
    SnmpPara snmp;
    std::string text;
    request.control.getNESysInfo("10.0.0.1", 0, snmp, text, text);
    // Five calls: modifySubnet and its roll-back, the checks of X and Y, whose failures leave
    // nothing to delete, and getNESysInfo.
    EXPECT_EQ(marked, std::vector<bool>(5, true));
    EXPECT_FALSE(ExtensionCallScope::isActive());
}

TEST_F(ExtendControlTest, ObjectsWithoutTheirFormerStateReachNoExtension) {
    extensions.install("a");
    Request request;
    // No check has run on this runner, so the deletion has nothing to tell the extensions and
    // still returns 0.
    EXPECT_EQ(request.control.deleteExtendLink(request.pairs), 0);
    // Y has no entry in the map here, and in the next call the former parents are missing. Either
    // gap refuses the whole move before an extension is called.
    EXPECT_EQ(request.control.moveExtendNE("T", request.dns, request.parents, {{"X", {}}}, request.failures), 10005);
    EXPECT_EQ(request.control.moveExtendNE("T", request.dns, {}, {{"X", {}}, {"Y", {}}}, request.failures), 10005);
    EXPECT_THAT(extensions.takeLog(), IsEmpty());

    DNLabelPairSeq allowed, vetoed;
    // An empty check is enough to let the deletion call extensions. X is then left out because
    // only Y has a parent in the map.
    request.control.canBeDeletedNE({}, allowed, vetoed);
    request.control.deleteExtendNE({{"Y", "Q"}}, request.pairs);
    EXPECT_THAT(extensions.takeLog(), ElementsAre("a deleteNE Y"));

    extensions.refuse("a", kEvery, {"X"});
    PriStatusSeq passed;
    // The former values are empty, so the refusal of X is followed by no roll-back call, and Y is
    // still tried.
    EXPECT_EQ(request.control.modifyNEPrimaryStatus(xy<PriStatusSeq>(PriStatusPair_C{}), {}, passed, request.failures),
              10005);
    EXPECT_THAT(extensions.takeLog(), ElementsAre("a modifyPrimaryStatus X", "a modifyPrimaryStatus Y"));
}

// Of two similar names only libKIVExtend_SM2 is treated as the security module: its refusal of Y
// gives 10014, while the refusal of X by kivextend_sm gives the usual 10111.
TEST_F(ExtendControlTest, TheSecurityModuleHasItsOwnCodeAndSeesSecurityChangesOfRegisteredNEsOnly) {
    extensions.install("libKIVExtend_SM2");
    extensions.install("kivextend_sm");
    extensions.refuse("kivextend_sm", "createNE", {"X"});
    extensions.refuse("libKIVExtend_SM2", "createNE", {"Y"});
    EXPECT_THAT(outcome(&Request::createNE), testing::EndsWith("=> 10014 X:10111 Y:10014"));

    const std::vector<ModifyInfo_C> changes{
        {"A", {{"label", "a"}, {"secu_class", "a"}, {"Type", "a"}}}, {"B", {{"version", "b"}}}, {"C", {{"type", "c"}}}};
    // A has no former state and loses secu_class but keeps label and Type. The first secu_reg of B
    // is 0, which outweighs the later 1, so B loses version and drops out. C has 1 and keeps type.
    const std::vector<ModifyInfo_C> former{{"B", {{"secu_reg", "0"}, {"secu_reg", "1"}}}, {"C", {{"secu_reg", "1"}}}};
    Request request;
    ModifyInfoSeq remaining, toRestore;
    request.control.modifyExtendNEAttrSeq(toSequence<ModifyInfoSeq>(changes), toSequence<ModifyInfoSeq>(former),
                                          remaining, toRestore, request.failures);
    // The filter affects only what the security module is shown; the list of remaining changes
    // stays complete.
    EXPECT_EQ(toVector<ModifyInfo_C>(remaining), changes);
    calls = extensions.takeCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].details, "label=a,Type=a,type=c");
    EXPECT_THAT(calls[0].dns, ElementsAre("A", "C"));
    EXPECT_THAT(calls[1].dns, ElementsAre("A", "B", "C"));

    extensions.refuse("kivextend_sm", "modifyNEAttr", {"X"});
    // B changes only version, so after filtering the security module gets no forward call, yet it
    // is included in the roll-back.
    request.control.modifyExtendNEAttr(request.x, toIDL(changes[1]).attrs, {});
    EXPECT_THAT(extensions.takeLog(),
                ElementsAre("kivextend_sm modifyNEAttr X", "libKIVExtend_SM2 rollbackModifyNEAttr X",
                            "kivextend_sm rollbackModifyNEAttr X"));
}

// An asynchronous entry takes part in turn here, because the next extension needs its value: b
// receives "better" instead of "read". The 7 from b ends the chain before c and is returned, while
// the value set by a is kept.
TEST_F(ExtendControlTest, DeviceInformationIsRewrittenInTurnUntilAnExtensionFails) {
    extensions.install("a", Mode::kAsync);
    extensions.install("b");
    extensions.install("c");
    extensions.reply("a", "getNESysInfo", {.value = "better"});
    extensions.reply("b", "getNESysInfo", {.result = 7});
    SnmpPara snmp;
    std::string oid = "1.3", value = "read";
    EXPECT_EQ(ExtendControl().getNESysInfo("10.0.0.1", 1, snmp, oid, value), 7);
    EXPECT_EQ(value, "better");
    calls = extensions.takeCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].details, "1,1.3,better");
}

TEST_F(ExtendControlTest, AServiceInAnotherProcessIsScriptedTheSameWay) {
    extensions.install("a");
    // A copy that the fixture has not opened knows no script, like the library in a kivd.
    std::filesystem::copy_file(extensions.directory() / "a.so", extensions.directory() / "far.so");
    // Replaces the declaration written by install(), so a is no longer called and far is known for
    // moveNE alone.
    root.write(
        extensions.directory() / "a.xml",
        "<sync><DllName name='far' loadOrder='1'><FuncName name='moveNE' isSync='1' isRollback='1'/></DllName></sync>");
    // A negative code and a name with a space and quotes have to reach the other copy unchanged.
    extensions.reply("far", "moveNE", {.named = {{"Y", -7}, {"a \"b\"", 8}}});
    EXPECT_EQ(outcome(&Request::moveNE), "farXY -farYa \"b\" => 10005 Y:-7 a \"b\":8");
    extensions.reply("far", "moveNE", {.throws = true});
    EXPECT_EQ(outcome(&Request::moveNE), "farXY -farXY => 10005 X:10005 Y:10005");
}

}  // namespace
}  // namespace Oxelkiv::test
