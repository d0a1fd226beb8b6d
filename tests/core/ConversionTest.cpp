#include <gtest/gtest.h>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/Sequences.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv {
namespace {

template <class... Records>
void expectRoundTrips() {
    const auto check = [](const auto& record) {
        using Record = std::remove_cvref_t<decltype(record)>;
        EXPECT_EQ(toRecord<Record>(toIDL(record)), record) << typeid(Record).name();
        EXPECT_NE(record, Record{});
    };
    (check(test::sample<Records>()), ...);
}

TEST(Conversion, EveryFieldSurvivesTheRoundTrip) {
    expectRoundTrips<NEMass_C, Subnet_C, Link_C, NEGroup_C, TypeInfo_C, ModifyInfo_C, ModNEGroup_C, ModifyNEFeature_C,
                     PriStatusPair_C, NERelResultDesc_C, DNRelation_C, ImportNE_C, SOriginalInfo_C, DevSnmpParaDS_C,
                     AutoDiscovInfo_C, AutoDiscovResult_C, SCmdResult_C>();
}

TEST(Conversion, ValuesOutsideAnEnumerationAreMapped) {
    EXPECT_EQ(toIDL(NE_C{.sync = 7}).sync, 0);
    EXPECT_EQ(toIDL(Link_C{.sync = 2}).sync, 2);
    EXPECT_EQ(toRecord<SCmdInfo_C>({.eCmdType = 3}).eCmdType, 0);
    EXPECT_EQ(toRecord<DNInfo_C>({.dnType = 5}).dnType, 1);
}

TEST(Conversion, AssignmentReplacesListsButAppendsToDNListsAndSkipsNullTexts) {
    ModNEGroup change = toIDL(ModNEGroup_C{.attrs = {{"label", "new"}}, .addNE = {"NE=2"}});
    change.dn = static_cast<char*>(nullptr);
    ModNEGroup_C record{.dn = "kept", .attrs = {{"a", "1"}, {"b", "2"}}, .addNE = {"NE=1"}};
    record = change;
    EXPECT_EQ(record, (ModNEGroup_C{.dn = "kept", .attrs = {{"label", "new"}}, .addNE = {"NE=1", "NE=2"}}));

    ModNEGroup_C{.addNE = {"", "NE=3"}}.C2IDL(change);
    EXPECT_EQ(toRecord<ModNEGroup_C>(change), (ModNEGroup_C{.addNE = {"", "NE=3"}}));
}

TEST(Conversion, DNListsCopyInOrderAndAVectorReceivesWithoutBeingCleared) {
    DNSeq sequence;
    sequence.length(5);
    DTCUtils::DNVec2DNSeq({"NE=1", "NE=2"}, sequence);
    DNVec vector{"kept"};
    DTCUtils::DNSeq2DNVec(sequence, vector);
    EXPECT_EQ(vector, (DNVec{"kept", "NE=1", "NE=2"}));

    DTCUtils::DNVec2DNSeq({}, sequence);
    EXPECT_EQ(sequence.length(), 0U);
    DTCUtils::DNSeq2DNVec(sequence, vector);
    EXPECT_EQ(vector.size(), 3U);
}

/// A batch built element by element moves what it holds only as often as its room doubles, sequences of strings
/// (which grow by one at a time by themselves) as well as of records.
template <class Sequence, class Make, class Text>
void expectFewMoves(Make make, Text text) {
    constexpr int kElements = 100000;
    constexpr int kMostMoves = 20;  // a room that doubles moves about 17 times
    Sequence sequence;
    int moves = 0;
    for (int i = 0; i < kElements; ++i) {
        const auto room = sequence.maximum();
        append(sequence, make(std::to_string(i)));
        moves += sequence.maximum() != room;
    }
    EXPECT_LE(moves, kMostMoves) << typeid(Sequence).name();
    ASSERT_EQ(sequence.length(), static_cast<unsigned>(kElements));
    for (int i = 0; i < kElements; i += 999) EXPECT_EQ(text(sequence[i]), std::to_string(i));
}

TEST(Conversion, AppendingMovesABatchOnlyAsOftenAsItsRoomDoubles) {
    expectFewMoves<DNSeq>([](const std::string& dn) { return dn.c_str(); },
                          [](const char* dn) { return std::string(dn); });
    expectFewMoves<DNLabelPairSeq>(
        [](const std::string& dn) {
            return toIDL(DNLabelPair_C{dn, "label"});
        },
        [](const DNLabelPair& pair) { return std::string(pair.dn.in()); });
}

}  // namespace
}  // namespace Oxelkiv
