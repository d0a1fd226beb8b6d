#include <gmock/gmock.h>

#include <csignal>

#include "platform/container/OxelServiceEx.h"
#include "tests/support/Namespace.h"

int main(int argc, char** argv) {
    Oxelkiv::test::enterNetworkNamespace();
    std::signal(SIGPIPE, SIG_IGN);
    Oxeldov::initMarshalling();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
