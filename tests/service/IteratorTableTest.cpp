#include <gmock/gmock.h>

#include "kiv_impl/core/Locks.h"
#include "kiv_impl/service/IteratorTable.h"
#include "platform/trace/Trace.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv {
namespace {

using IDs = std::vector<int32_t>;

using namespace std::chrono_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

bool isOpen(IteratorTable& table, IteratorHandle handle) {
    std::vector<int32_t> page;
    AttrNames attrs;
    return table.getDataFromIterator(handle, page, 0, attrs) == 0;
}

TEST(IteratorTable, PagesKeepTheOrderAndTheLastOneEndsTheQuery) {
    const std::shared_lock lock(g_dataMutex);  // as a query holds it
    IteratorTable table("Test", IteratorTable::PageSizeTrace::kOff);
    IteratorTable otherTable("Other", IteratorTable::PageSizeTrace::kOff);
    EXPECT_EQ(table.addDataToIterator({}, {}), 0);
    const IteratorHandle opened = table.addDataToIterator(IDs{5, 3, 9}, {"dn"});
    otherTable.addDataToIterator(IDs{1}, {});
    EXPECT_FALSE(isOpen(otherTable, opened));

    IteratorHandle handle = opened;
    std::vector<int32_t> page;
    AttrNames attrs;
    ASSERT_EQ(table.getDataFromIterator(handle, page, 2, attrs), 0);
    EXPECT_THAT(page, ElementsAre(5, 3));
    EXPECT_EQ(handle, opened);
    ASSERT_EQ(table.getDataFromIterator(handle, page, UINT32_MAX, attrs), 0);
    EXPECT_THAT(page, ElementsAre(9));
    EXPECT_THAT(attrs, ElementsAre("dn"));
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(isOpen(table, opened));
}

TEST(IteratorTable, QueriesOverAnHourOldGoOnlyWhenMoreThanFiftyAreOpen) {
    const std::shared_lock lock(g_dataMutex);
    test::ManualClock clock;
    IteratorTable table("Test", IteratorTable::PageSizeTrace::kOff);
    const IteratorHandle tooOld = table.addDataToIterator(IDs{1}, {});
    clock.advance(1s);
    const IteratorHandle anHourOld = table.addDataToIterator(IDs{1}, {});
    clock.advance(3600s);
    for (int open = 2; open < 50; ++open) table.addDataToIterator(IDs{1}, {});
    EXPECT_TRUE(isOpen(table, tooOld));

    table.addDataToIterator(IDs{1}, {});
    EXPECT_FALSE(isOpen(table, tooOld));
    EXPECT_TRUE(isOpen(table, anHourOld));
}

TEST(IteratorTable, OnlyATableThatIsToldSoTracesTheSizeOfEachPage) {
    const std::shared_lock lock(g_dataMutex);
    const test::TempRoot root;
    TraceClient::open(kTraceDetail);
    const std::pair<const char*, IteratorTable::PageSizeTrace> tables[] = {
        {"Traced", IteratorTable::PageSizeTrace::kOn}, {"Quiet", IteratorTable::PageSizeTrace::kOff}};
    for (const auto& [facade, pageSizeTrace] : tables) {
        IteratorTable table(facade, pageSizeTrace);
        IteratorHandle handle = table.addDataToIterator(IDs{1, 2, 3}, {});
        std::vector<int32_t> page;
        AttrNames attrs;
        ASSERT_EQ(table.getDataFromIterator(handle, page, 2, attrs), 0);
    }
    TraceClient::close();
    EXPECT_THAT(root.read("log/trace.log"), AllOf(HasSubstr("Traced::getDataFromIterator >> the objIDVec size = 2"),
                                                  Not(HasSubstr("Quiet::getDataFromIterator"))));
}

}  // namespace
}  // namespace Oxelkiv
