#include <gmock/gmock.h>

#include "kiv_impl/core/EventMgr.h"
#include "kiv_impl/core/KIVEvtCommon.h"
#include "platform/util/Text.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/SampleRecords.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;
using Evt = KIVEvtCommon;

template <class Record>
std::vector<Record> one() {
    return {sample<Record>()};
}

class EventTest : public Test {
protected:
    EventTest() {
        EventMgr::instance();
        KIVUtils::setSyncTimer(500);
    }
    ~EventTest() override { EventMgr::destroy(); }

    /// "class/action@timeTag", then the policy if there is one, and "+" if the timer has advanced.
    std::string sent(int result) {
        EXPECT_EQ(result, 0);
        std::string text;
        for (const KIVEvent& event : m_events.take()) {
            EXPECT_EQ(event.getSourceClass(), "KIVServer");
            text += formatText("%d/%d@%d", event.getClassID(), event.getActID(), event.getTimeTag());
            if (event.getPolicy()) text += formatText(" policy %d", *event.getPolicy());
        }
        text.append(KIVUtils::getSyncTimer() - 500, '+');
        KIVUtils::setSyncTimer(500);
        return text;
    }

    template <class Payload>
    Payload payload(int result) {
        EXPECT_EQ(result, 0);
        return payloadOf<Payload>(m_events.take().at(0));
    }

    EventRecorder m_events;
};

TEST_F(EventTest, JournalledChangesAdvanceTheTimer) {
    const auto changes = toSequence<ModifyInfoSeq>(one<ModifyInfo_C>());
    EXPECT_EQ(sent(Evt::sendAddDevMTInfoEvent(one<DevMaintainInfo_C>())), "5/1@500+");
    EXPECT_EQ(sent(Evt::sendDeleteDevMTInfoEvent(one<DevMaintainInfo_C>())), "5/2@500+");
    EXPECT_EQ(sent(Evt::sendModifyDevMTInfoEvent(one<ModifyInfo_C>())), "5/3@500+");
    EXPECT_EQ(sent(Evt::sendModifyNEAttrSeqEvent(changes, 42)), "1/3@42+");
    EXPECT_EQ(sent(Evt::sendModifySubnetSeqEvent(changes, 42)), "2/3@42+");
    EXPECT_EQ(sent(Evt::sendModifyLinkSeqEvent(changes, -1)), "3/3@-1");
    EXPECT_EQ(sent(Evt::sendDeleteNESeqEvent(toSequence<NESeq>(one<NE_C>()), 0)), "1/2@500 policy 0+");
    EXPECT_EQ(sent(Evt::sendDeleteSubnetSeqEvent(toSequence<SubnetSeq>(one<Subnet_C>()), 2)), "2/2@500 policy 2+");
    EXPECT_EQ(sent(Evt::sendDeleteLinkSeqEvent(one<Link_C>())), "3/2@500+");
    EXPECT_EQ(sent(Evt::sendNERelationEvent({}, EventAction::kDelete)), "12/2@500+");

    EXPECT_EQ(sent(Evt::sendAddDevMTInfoEvent({})), "");
    EXPECT_EQ(sent(Evt::sendModifyNEAttrSeqEvent({}, 42)), "");
    EXPECT_EQ(sent(Evt::sendDeleteNESeqEvent({}, 0)), "");
}

TEST_F(EventTest, OtherEventsLeaveTheTimerAlone) {
    EXPECT_EQ(sent(Evt::sendServiceEvent(EventAction::kStart)), "10/14@499");
    EXPECT_EQ(sent(Evt::sendCreateMTInfoEvent({})), "4/1@-1");
    EXPECT_EQ(sent(Evt::sendDeleteMTInfoEvent({4}, {{4, 10503}})), "4/2@-1");
    EXPECT_EQ(sent(Evt::sendModifyMTInfoEvent({})), "4/3@-1");
    EXPECT_EQ(sent(Evt::sendModifyDevSnmpEvent(one<ModifyInfo_C>())), "7/3@-1");
    EXPECT_EQ(sent(Evt::sendAddDftSnmpEvent(one<DefaultSnmpPara_C>())), "8/1@-1");
    EXPECT_EQ(sent(Evt::sendDeleteDftSnmpEvent(one<DefaultSnmpParaKey_C>())), "8/2@-1");
    EXPECT_EQ(sent(Evt::sendModifyDftSnmpEvent(one<ModifyDefaultSnmp_C>())), "8/3@-1");
    EXPECT_EQ(sent(Evt::sendAutoDiscPlanEvent({})), "9/11@-1");
    EXPECT_EQ(sent(Evt::sendAutoDiscResultEvent({})), "9/12@-1");
    EXPECT_EQ(sent(Evt::sendDiscCreateDevEvent({})), "9/13@-1");
    EXPECT_EQ(sent(Evt::sendAutoCreateResultEvent({})), "9/16@-1");
    EXPECT_EQ(sent(Evt::sendKIVCmdResultEvent({})), "11/15@-1");
    EXPECT_EQ(sent(EventMgr::sendSeqEvent(EventClass::kNE, rolledBack(EventAction::kCreate), 500, NESeq(), 1, false)),
              "1/201@500 policy 1");

    EXPECT_THAT(toVector<int32_t>(payload<IDSeq>(Evt::sendDeleteMTInfoEvent({5, 4, 3, 5}, {{4, 10503}}))),
                ElementsAre(5, 3, 5));
}

TEST_F(EventTest, NoPayloadCarriesASecret) {
    const auto para = sample<SnmpPara_C>();
    SnmpPara_C blanked = para;
    blanked.szGetCommunity = blanked.szSetCommunity = blanked.szAuthPwd = blanked.szPrivPwd = "";
    const auto nes = toSequence<NESeq>(std::vector<NE_C>{{}, {.snmpPara = para}});
    for (const SnmpPara& each : {
             payload<NESeq>(Evt::sendDeleteNESeqEvent(nes, 0))[1].snmpPara,
             payload<DefaultSnmpParaSeq>(Evt::sendAddDftSnmpEvent({{.snmpPara = para}}))[0].snmpPara,
             payload<AddSnmpDevReq>(Evt::sendDiscCreateDevEvent({.snmpPara = para})).snmpPara,
             payload<AutoDiscovResult>(Evt::sendAutoDiscResultEvent({.oAddDevReq = {.snmpPara = para}}))
                 .oAddDevReq.snmpPara,
         }) {
        EXPECT_EQ(toRecord<SnmpPara_C>(each), blanked);
    }
    EXPECT_EQ(toRecord<SnmpPara_C>(nes[1].snmpPara), para);

    const std::vector<ModifyAttr_C> attrs = {{"szAuthPwd", "a"}, {"SZSETCOMMUNITY", "b"}, {"iPort", "161"}};
    for (const ModifyAttrSeq& each : {
             payload<ModifyInfoSeq>(Evt::sendModifyDevSnmpEvent({{"NE=1", attrs}}))[0].attrs,
             payload<ModifyDefaultSnmpSeq>(Evt::sendModifyDftSnmpEvent({{"profile", 3, attrs}}))[0].attrs,
         }) {
        EXPECT_EQ(toVector<ModifyAttr_C>(each),
                  (std::vector<ModifyAttr_C>{{"szAuthPwd", ""}, {"SZSETCOMMUNITY", ""}, {"iPort", "161"}}));
    }
}

TEST_F(EventTest, AFailedPushIsReportedButTheTimerMovesOn) {
    m_events.refusePushes();
    EXPECT_EQ(Evt::sendNERelationEvent({}, EventAction::kCreate), 10001);
    m_events.answerWith([](const KIVEvent&) -> int { throw 1; });
    EXPECT_EQ(Evt::sendNERelationEvent({}, EventAction::kCreate), 10002);
    EXPECT_EQ(Evt::sendDeleteLinkSeqEvent(one<Link_C>()), 10001);
    EXPECT_EQ(KIVUtils::getSyncTimer(), 503U);
}

TEST_F(EventTest, WithoutASenderNothingHappens) {
    EventMgr::destroy();
    EXPECT_EQ(Evt::sendNERelationEvent({}, EventAction::kCreate), 10001);
    EXPECT_EQ(sent(0), "");
}

TEST(EventChannel, BuildsAPayloadOnceAndOnlyForSubscribers) {
    int built = 0;
    KIVEvent event;
    event.setData([&](CORBA::Any&) { ++built; });
    EXPECT_EQ(EventSupplierProxy().doPushEvent(event), 0);
    EXPECT_EQ(built, 0);

    EventRecorder refusing;
    EventRecorder accepting;
    refusing.refusePushes();
    EXPECT_NE(EventSupplierProxy().doPushEvent(event), 0);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(accepting.take().size(), 1U);
}

TEST(EventMgr, DescribesOnlyKnownNumbers) {
    EXPECT_EQ(EventMgr::getEventDesc(1, 1), "NE_CREATE");
    EXPECT_EQ(EventMgr::getEventDesc(1, 9), "NE_UPGRATE");
    EXPECT_EQ(EventMgr::getEventDesc(9, 13), "DISC_DISC");
    EXPECT_EQ(EventMgr::getEventDesc(10, 14), "KIVSERVICE_START");
    EXPECT_EQ(EventMgr::getEventDesc(11, 16), "CMD_AUTO_CREATE");
    EXPECT_EQ(EventMgr::getEventDesc(1, 101), "NE_");
    EXPECT_EQ(EventMgr::getEventDesc(12, 1), "_CREATE");
    EXPECT_EQ(EventMgr::getEventDesc(0, 17), "_");
}

}  // namespace
}  // namespace Oxelkiv::test
