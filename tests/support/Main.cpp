#include <gmock/gmock.h>
#include <sys/stat.h>

#include <csignal>

#include "platform/container/OxelServiceEx.h"
#include "tests/support/Namespace.h"

int main(int argc, char** argv) {
    Oxelkiv::test::enterNetworkNamespace();
    std::signal(SIGPIPE, SIG_IGN);
    // The service refuses files that its group or others may write, so the tests make none whatever the shell's mask.
    ::umask(S_IWGRP | S_IWOTH);
    Oxeldov::initMarshalling();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
