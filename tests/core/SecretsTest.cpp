#include <gmock/gmock.h>

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/KIVUtils.h"
#include "platform/cipher/OxelAESCipher.h"
#include "platform/cipher/OxelRSACipher.h"
#include "platform/trace/Trace.h"
#include "tests/support/SampleRecords.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

using namespace testing;

constexpr char kClientKey[] = "0123456789abcdef";

class SecretsTest : public Test {
protected:
    SecretKey secretKey(const std::string& key) const {
        return toSequence<SecretKey>(*fromHex(m_root.encryptForService(key)));
    }

    TempRoot m_root;
};

TEST_F(SecretsTest, APlainSecretTakesItsInternalFormAndReadsBack) {
    std::string internal, plain;
    CKIVCommon::KIVEncryptPasswd("secret", internal);
    EXPECT_EQ(internal, OxelAESCipher::encrypt("secret"));
    CKIVCommon::KIVDecryptPasswd(internal, plain);
    EXPECT_EQ(plain, "secret");
}

TEST_F(SecretsTest, TravelFromOneClientToAnother) {
    std::vector<DefaultSnmpPara_C> profiles(1);
    SnmpPara_C& para = profiles[0].snmpPara;
    para.szGetCommunity = m_root.encryptForService("public");
    std::string authPwd = OxelRSACipher::encryptAES("authentic", kClientKey);

    ASSERT_EQ(KIVUtils::DecryptSNMPInfo(para), 0);
    ASSERT_EQ(KIVUtils::KIVDecryptAES(authPwd, kClientKey), 0);
    EXPECT_EQ(para.szGetCommunity, OxelAESCipher::encrypt("public"));
    EXPECT_EQ(authPwd, OxelAESCipher::encrypt("authentic"));

    ASSERT_EQ(KIVUtils::EncryptSNMPInfo(profiles, secretKey(kClientKey)), 0);
    SecretText plain;
    EXPECT_EQ(OxelAESCipher_i::decryptWithKey_128(kClientKey, para.szGetCommunity, plain), 0);
    EXPECT_EQ(plain.text(), "public");
    EXPECT_EQ(para.szSetCommunity, "");
}

TEST_F(SecretsTest, DecryptionStopsAtTheFirstFailureAndTracesNoValue) {
    TraceClient::open(kTraceDetail);
    for (const std::string damaged : {"plain-by-mistake", "c0ffee"}) {
        const std::string community = m_root.encryptForService("public");
        SnmpPara_C para{.szGetCommunity = community, .szAuthPwd = community, .szPrivPwd = damaged};
        EXPECT_EQ(KIVUtils::DecryptSNMPInfo(para), 10001);
        EXPECT_EQ(KIVUtils::KIVDecryptAES(para.szPrivPwd, kClientKey), 10001);
        EXPECT_THAT(std::tie(para.szAuthPwd, para.szPrivPwd, para.szGetCommunity),
                    FieldsAre(OxelAESCipher::encrypt("public"), damaged, community));
        EXPECT_THAT(m_root.read("log/trace.log"), AllOf(HasSubstr("[ xxxx ]"), Not(HasSubstr(damaged))));
    }
    TraceClient::close();
}

TEST_F(SecretsTest, AnUnusableClientKeyChangesNothing) {
    const std::vector<DevSnmpParaDS_C> before = {{.snmpPara = {.szAuthPwd = OxelAESCipher::encrypt("secret")}}};
    for (const SecretKey& key : {SecretKey(), toSequence<SecretKey>(std::string(kClientKey)), secretKey("short")}) {
        auto records = before;
        EXPECT_EQ(KIVUtils::EncryptSNMPInfo(records, key), 10001);
        EXPECT_EQ(records, before);
    }
}

TEST_F(SecretsTest, TheStoredFormCoversExactlyTheFourSecrets) {
    auto expected = sample<SnmpPara_C>();
    SnmpPara para = toIDL(expected);
    KIVUtils::CvtStaticToDyncPwd(para);
    SnmpPara restored = para;
    KIVUtils::CvtDyncToStaticPwd(restored);
    EXPECT_EQ(toRecord<SnmpPara_C>(restored), expected);

    for (auto* secret :
         {&expected.szGetCommunity, &expected.szSetCommunity, &expected.szAuthPwd, &expected.szPrivPwd}) {
        *secret = OxelAESCipher::toStoredForm(*secret);
    }
    EXPECT_EQ(toRecord<SnmpPara_C>(para), expected);
}

}  // namespace
}  // namespace Oxelkiv::test
