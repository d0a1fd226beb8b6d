/*
 * Runs a real kivd as a child process and talks to it over its Unix socket. `Daemon` forks and
 * executes the binary, waits for a line on its stdout that tells whether it is ready, and later
 * stops it and collects its exit status and stderr. Requests go through `exchange`, which makes a
 * new HTTP client each time, so concurrent calls share no connection. `Subscriber` and
 * `exchangeRaw` use plain sockets instead, to read an endless stream and to send bytes that an
 * HTTP client would not.
 */
#include "tests/support/Daemon.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <fstream>

namespace Oxelkiv::test {
namespace {

/// How long a read waits for kivd. The thread sanitizer serves a large body some ten times slower, and slower still
/// while the heaviest tests run beside it.
#if defined(__SANITIZE_THREAD__)
constexpr time_t kPatienceSeconds = 240;
#else
constexpr time_t kPatienceSeconds = 60;
#endif

// With AF_UNIX, httplib takes the host as the socket's path, and the port plays no part in
// connecting. A failed exchange gives status 0 instead of throwing.
template <class Request>
HttpAnswer exchange(const std::filesystem::path& socket, Request request) {
    httplib::ClientImpl client(socket, 1);
    client.set_address_family(AF_UNIX);
    client.set_read_timeout(kPatienceSeconds);
    client.set_write_timeout(kPatienceSeconds);
    httplib::Result result = request(client);
    return result ? HttpAnswer{result->status, std::move(result->body)} : HttpAnswer{};
}

/// A connection whose reads wait for at most the patience.
FileDescriptor connectTo(const std::filesystem::path& socket) {
    FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{.sun_family = AF_UNIX};
    // The address starts zeroed and its last byte is left alone, so the path stays
    // null-terminated.
    socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
    const timeval patience{kPatienceSeconds};
    // A read that times out fails with EAGAIN, which `readLine` turns into an exception.
    setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to " + socket.string());
    }
    return connection;
}

// A send may take just part of the bytes, so the rest is tried again. An error ends it quietly,
// and MSG_NOSIGNAL prevents a SIGPIPE, so a caller can still read a reply that came before the
// service closed the connection.
void writeAll(const FileDescriptor& connection, std::string_view bytes) {
    for (ssize_t written = 0; !bytes.empty(); bytes.remove_prefix(written)) {
        if ((written = ::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL)) <= 0) return;
    }
}

}  // namespace

Subscriber::Subscriber(const std::filesystem::path& socket) : m_socket(connectTo(socket)) {
    constexpr std::string_view kRequest = "GET /events HTTP/1.1\r\nConnection: close\r\n\r\n";
    if (write(m_socket.get(), kRequest.data(), kRequest.size()) < 0) throw std::runtime_error("cannot subscribe");
    while (readLine().value() != "\r") continue;
}

// Gives a line without its newline but with any "\r" before it. One read may bring several lines;
// the surplus stays in `m_unread` for the next call. At the end of the stream an unfinished line
// is not returned.
std::optional<std::string> Subscriber::readLine() {
    size_t end = 0;
    for (size_t searched = 0; (end = m_unread.find('\n', searched)) == std::string::npos;) {
        char bytes[65536];
        const ssize_t count = read(m_socket.get(), bytes, sizeof bytes);
        if (count < 0 && errno == EAGAIN) throw std::runtime_error("no event came");
        if (count <= 0) return std::nullopt;
        // The bytes already held have no newline, so the next search starts at the new ones.
        searched = m_unread.size();
        m_unread.append(bytes, count);
    }
    std::string line = m_unread.substr(0, end);
    m_unread.erase(0, end + 1);
    return line;
}

Json Subscriber::next() {
    // Every event is one chunk, so the lines in between are only the chunks' sizes.
    while (const auto line = readLine()) {
        if (line->starts_with('{')) return Json::parse(*line);
    }
    return {};
}

std::vector<Json> Subscriber::takeUntil(const std::function<bool(const Json&)>& last) {
    std::vector<Json> events;
    do {
        if (events.emplace_back(next()).is_null()) throw std::runtime_error("the event stream has ended");
    } while (!last(events.back()));
    return events;
}

// `count` must be at least 1, because it is lowered before the comparison: 2 becomes 1, then 0,
// which accepts the second event.
std::vector<Json> Subscriber::take(size_t count) {
    return takeUntil([&](const Json&) { return --count == 0; });
}

Daemon::Daemon(const std::filesystem::path& root, std::optional<uid_t> user)
    : m_root(root), m_stderr(memfd_create("stderr", MFD_CLOEXEC)) {
    // The environment is put together before the fork, so the child need not allocate memory. An
    // inherited OXEL_ROOT is left out, so the new one stands alone.
    std::string variable = "OXEL_ROOT=" + root.string();
    std::vector<char*> environment = {variable.data()};
    for (char** each = environ; *each; ++each) {
        if (!std::string_view(*each).starts_with("OXEL_ROOT=")) environment.push_back(*each);
    }
    environment.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0 || (m_pid = fork()) < 0) throw std::runtime_error("cannot start kivd");
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(ends[1], STDOUT_FILENO);
        dup2(m_stderr.get(), STDERR_FILENO);
        // The groups go first, because after `setuid` the process has no right to change them.
        if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
        execle(KIV_BINARY_DIR "/bin/kivd", "kivd", nullptr, environment.data());
        _exit(127);
    }
    // While the parent held this end open, the read below would not see the end of the pipe if
    // kivd died without a greeting.
    close(ends[1]);
    const FileDescriptor output(ends[0]);
    for (char c = 0; c != '\n' && read(output.get(), &c, 1) == 1;) m_greeting += c;
}

// A kivd that is still running must end with status 0 on SIGTERM. The second `stop` reaps one that
// never became ready and otherwise just returns the stored status.
Daemon::~Daemon() {
    if (m_pid != 0 && isReady()) {
        EXPECT_EQ(stop(), 0) << m_errors;
    }
    stop();
}

// May be called again: `m_pid` is 0 after the first time, which also keeps `kill` from signalling
// the test's own process group. Exit code 3 gives 3, death by SIGKILL gives -9.
int Daemon::stop(int signal) {
    if (m_pid == 0) return m_status;
    if (isReady()) kill(m_pid, signal);
    int status = 0;
    waitpid(std::exchange(m_pid, 0), &status, 0);
    m_errors.resize(lseek(m_stderr.get(), 0, SEEK_END));
    if (pread(m_stderr.get(), m_errors.data(), m_errors.size(), 0) < 0) m_errors.clear();
    return m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int64_t Daemon::statusBytes(std::string_view field) const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The colon check keeps "Vm" from matching "VmRSS". The value is taken as kB, so "VmRSS:
        // 1234 kB" gives 1263616.
        if (line.starts_with(field) && line[field.size()] == ':')
            return std::stoll(line.substr(field.size() + 1)) << 10;
    }
    return -1;
}

Json Daemon::call(const std::string& operation, const Json& arguments) {
    const HttpAnswer answer = post("/" + operation, arguments.dump());
    if (answer.status != 200)
        throw std::runtime_error(operation + ": " + std::to_string(answer.status) + " " + answer.body);
    return Json::parse(answer.body);
}

HttpAnswer Daemon::post(const std::string& path, const std::string& body) const {
    return exchange(socket(), [&](auto& client) { return client.Post(path, body, "application/json"); });
}

HttpAnswer Daemon::get(const std::string& path) const {
    return exchange(socket(), [&](auto& client) { return client.Get(path); });
}

FileDescriptor Daemon::connect() const {
    return connectTo(socket());
}

// Reading goes on until the service closes the connection or the read timeout passes, and what
// came until then is returned.
std::string Daemon::exchangeRaw(std::string_view head, std::string_view body) const {
    const FileDescriptor connection = connect();
    writeAll(connection, head);
    writeAll(connection, body);
    std::string reply;
    char bytes[65536];
    for (ssize_t count; (count = read(connection.get(), bytes, sizeof bytes)) > 0;) reply.append(bytes, count);
    return reply;
}

}  // namespace Oxelkiv::test
