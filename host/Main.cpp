// kivd: runs the service on the installation below $OXEL_ROOT until SIGTERM or SIGINT.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <iostream>

#include "host/Container.h"
#include "host/remote/RemoteServer.h"
#include "platform/container/ExitFlag.h"
#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"

namespace Oxelkiv {
namespace {

namespace fs = std::filesystem;

/// Blocked before the first thread starts, so that only the wait in `serve` receives them.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

/// The lock lasts as long as the descriptor, and so ends with the process however that ends.
FileDescriptor lockInstallation(const fs::path& root) {
    makePrivateFolder(root, "run");
    const fs::path file = root / "run/kivd.lock";
    FileDescriptor lock = openPrivateFile(file, O_RDWR | O_CREAT);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EWOULDBLOCK) throw std::runtime_error("another kivd is running on " + root.string());
    throw std::system_error(errno, std::generic_category(), "cannot lock " + file.string());
}

/// The usual soft limit of 1,024 descriptors is for programs that `select`; the remote interface shares what the hard
/// limit allows between its connections, its subscribers and a reserve.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot raise the descriptor limit");
}

void serve() {
    const sigset_t stopSignals = blockStopSignals();
    raiseDescriptorLimit();
    std::signal(SIGPIPE, SIG_IGN);
    ::umask(S_IRWXG | S_IRWXO);

    if (oxelRoot().empty()) throw std::runtime_error("set OXEL_ROOT to the folder of the installation");
    const fs::path root = fs::absolute(oxelRoot()).lexically_normal();
    const fs::path socket = root / "run/kiv.sock";
    RemoteServer::checkSocketPath(socket);

    const FileDescriptor lock = lockInstallation(root);
    const Container container;
    const RemoteServer server(socket);
    std::cout << "ready " << socket.string() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    g_exitFlag = true;
}

}  // namespace
}  // namespace Oxelkiv

int main() {
    try {
        Oxelkiv::serve();
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        std::string reason = error.what();
        std::ranges::replace(reason, '\n', ' ');
        std::cerr << "kivd: " << reason << std::endl;
        return EXIT_FAILURE;
    }
}
