#include <gmock/gmock.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/container/OxelServiceEx.h"
#include "tests/support/Namespace.h"

namespace {

/// OpenSSL's secure heap, where the service keeps its private key, is a mapping of OpenSSL's own that the leak checker
/// does not look into: what only the secure heap points to, such as the cipher contexts of the random generators, would
/// look lost. So the tests start the heap, as the service would, and have the leak checker scan it.
void startTheSecureHeapInSight() {
#if defined(__SANITIZE_ADDRESS__)
    if (CRYPTO_secure_malloc_init(256 << 10, 64) == 0) return;
    void* probe = OPENSSL_secure_malloc(1);
    const auto at = reinterpret_cast<uintptr_t>(probe);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const uintptr_t first = std::stoull(line, nullptr, 16);
        const uintptr_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
        if (first <= at && at < end) __lsan_register_root_region(reinterpret_cast<void*>(first), end - first);
    }
    OPENSSL_secure_free(probe);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    startTheSecureHeapInSight();
    Oxelkiv::test::enterNetworkNamespace();
    std::signal(SIGPIPE, SIG_IGN);
    // The service refuses files that its group or others may write, so the tests make none whatever the shell's mask.
    ::umask(S_IWGRP | S_IWOTH);
    Oxeldov::initMarshalling();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
