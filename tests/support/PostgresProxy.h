#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Oxelkiv::test {

/// Stands between libpq and the PostgreSQL cluster at `$KIV_TEST_PG_HOST` on a Unix socket in a folder of its own, and
/// can lose a commit or its answer as a connection that drops does. Each session is forwarded by two threads.
class PostgresProxy {
public:
    /// Where the next commit is cut.
    enum class Cut {
        kBeforeCommit,  ///< the server never sees it
        kAfterCommit,   ///< the server commits, and its answer is dropped
        kHoldCommit,    ///< neither the commit nor what follows it reaches the server, and the session stays open
        kHoldAnswer,    ///< the server commits, and neither its answer nor what follows passes, the session open
    };

    PostgresProxy();
    ~PostgresProxy();
    PostgresProxy(const PostgresProxy&) = delete;
    PostgresProxy& operator=(const PostgresProxy&) = delete;

    /// The host to give libpq in place of the cluster's.
    const std::string& folder() const { return m_folder; }

    /// The next COMMIT of any session ends both sides of that session at `cut`, or holds it. When `refuse`, every other
    /// session ends too, and new ones are refused until `release`.
    void arm(Cut cut, bool refuse = false);
    /// Also ends the sessions that hold a commit.
    void release();
    /// From now on new sessions are taken and never answered, as by a server that hangs, until this is undone, which
    /// ends them.
    void hangNewSessions(bool hang);
    /// Whether the armed cut has happened.
    bool struck() const;

private:
    struct Session {
        int client = -1;
        int server = -1;
        /// The server's answers are dropped up to the end of the one to the commit, and then the session is cut.
        std::atomic<bool> swallowing = false;
        /// What the client sends is dropped from the commit on.
        std::atomic<bool> holding = false;
        /// Once the answer to the commit has been swallowed, the session is held rather than cut.
        std::atomic<bool> holdsAfterAnswer = false;
        std::thread fromClient;
        std::thread fromServer;
    };

    void accept();
    void forwardFromClient(Session& session);
    void forwardFromServer(Session& session);
    /// A commit that is cut; false when none is armed.
    bool cutsCommit(Session& session);
    /// Ends the session, and the others as well when it was armed to refuse; a session that holds its commit stays.
    void strike(Session& session, bool hold = false);

    std::string m_target;
    std::string m_folder;
    int m_listener = -1;
    int m_wake = -1;
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<Session>> m_sessions;
    std::optional<Cut> m_armed;
    bool m_refuseAfterCut = false;
    bool m_refusing = false;
    bool m_struck = false;
    bool m_hanging = false;
    std::vector<int> m_hung;  ///< the clients of the sessions that are never answered
};

}  // namespace Oxelkiv::test
