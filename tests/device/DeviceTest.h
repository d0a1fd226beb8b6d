#pragma once

#include "idl/Security.hh"
#include "kiv_impl/core/Records.h"
#include "platform/util/Text.h"
#include "tests/support/Network.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {

/// The AES key of the tests' client.
inline constexpr char kClientKey[] = "0123456789abcdef";

/// Parameters with their secrets encrypted for the installation's public key.
SnmpPara_C sealed(const TempRoot& root, SnmpPara_C para);
/// Parameters whose secrets came under `kClientKey`, in plain text.
SnmpPara_C unlocked(SnmpPara_C para);

/// The whole service, and a client that handles secrets.
class DeviceTest : public ServiceTest {
protected:
    SnmpPara_C sealed(const SnmpPara_C& para) const { return test::sealed(m_root, para); }
    SecretKey clientKey() const;
    void execute(const std::string& sql) { database().execute(sql); }
};

}  // namespace Oxelkiv::test

/// For suites in which the database plays no part of its own.
#define KIV_ON_SQLITE(Suite) \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(::Oxelkiv::SAClient_t::kSqlite), ::Oxelkiv::test::databaseName)
