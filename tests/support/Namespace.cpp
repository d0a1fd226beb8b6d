#include "tests/support/Namespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace Oxelkiv::test {
namespace {

bool g_hasNamespace = false;

/// An ordinary user may make a network namespace as the root of a user namespace.
bool unshareAsOrdinaryUser() {
    const uid_t user = getuid();
    const gid_t group = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << user << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << group << " 1";
    return true;
}

bool bringUpLoopback() {
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{.ifr_ifrn = {"lo"}};
    request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    const bool up = ioctl(control, SIOCSIFFLAGS, &request) == 0;
    close(control);
    return up;
}

}  // namespace

void enterNetworkNamespace() {
    g_hasNamespace = (unshare(CLONE_NEWNET) == 0 || unshareAsOrdinaryUser()) && bringUpLoopback();
}

bool hasNetworkNamespace() {
    return g_hasNamespace;
}

}  // namespace Oxelkiv::test
