#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ExtensionCall.h"

namespace Oxelkiv::test {

/// Installs real plug-ins below an installation's root, records their calls and decides their answers. They accept
/// everything until they are told otherwise, which a test may do at any time.
///
///     ScriptedExtensions extensions(root.path());
///     extensions.install("audit");
///     extensions.refuse("audit", "createNE", {"NE=2"});
///
/// It serves a service in this process and a kivd alike. Scripts always run in this process: for a service in it on the
/// thread that calls the extension, for a kivd one at a time on a thread of the object's own. Install before a kivd
/// gets its first request; a service in this process must be idle, and then loads its extensions again.
class ScriptedExtensions {
public:
    /// The flags of the declared operations.
    enum class Mode { kMayRefuse, kSync, kAsync };
    /// In place of an operation: every one that is no roll-back.
    static constexpr char kEveryOperation[] = "";

    explicit ScriptedExtensions(const std::filesystem::path& root);
    ~ScriptedExtensions();

    const std::filesystem::path& directory() const { return m_directory; }

    /// Load orders follow the order of installing. `declared` are configured names; none means all.
    void install(const std::string& extension, Mode mode = Mode::kMayRefuse, std::vector<std::string> declared = {});

    // Each of these replaces what that operation (the name of the member function) did before.

    void script(const std::string& extension, const std::string& operation, ExtensionScript script);
    /// The same reply to every call: `{.result = 1}` refuses without naming anything, `{.throws = true}` throws, and
    /// `{.named = {{"NE=other", 7}}}` names an object whether or not the call is about it.
    void reply(const std::string& extension, const std::string& operation, const ExtensionReply& reply);
    /// Refuses these objects with `code`, naming them where the operation can.
    void refuse(const std::string& extension, const std::string& operation, std::set<std::string> dns,
                int32_t code = 1);
    /// Refuses each object with this probability. The same seed and calls give the same refusals.
    void refuseAtRandom(const std::string& extension, const std::string& operation, uint32_t seed, double probability);
    /// Runs the callback during each call, and accepts.
    void run(const std::string& extension, const std::string& operation, std::function<void()> callback);
    /// Everything is accepted again.
    void clearScripts();

    /// The calls since the last take, in the order in which they began.
    std::vector<ExtensionCall> takeCalls();
    /// The same as lines of extension, operation and objects: "audit createLinkSeq L1,L2".
    std::vector<std::string> takeLog();

private:
    ExtensionReply answer(const ExtensionCall& call);
    void serveOtherProcesses() const;

    const std::filesystem::path m_directory;
    const ExtensionScript m_answer = [this](const ExtensionCall& call) { return answer(call); };
    std::vector<void*> m_libraries;

    std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, ExtensionScript> m_scripts;
    std::vector<ExtensionCall> m_calls;

    const int m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::thread m_server;
};

/// Holds the first call of an operation in an extension until it is released, or until this object ends; the others go
/// through.
class HeldCall {
public:
    HeldCall(ScriptedExtensions& extensions, const std::string& extension, const std::string& operation) {
        extensions.run(extension, operation, [state = m_state] {
            if (!state->first.exchange(false)) return;
            state->entered.set_value();
            state->released.wait();
        });
    }
    ~HeldCall() { release(); }
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

    /// Returns once the first call has come.
    void waitUntilHeld() { m_held.wait(); }
    void release() {
        if (!std::exchange(m_releasing, true)) m_state->release.set_value();
    }

private:
    /// Shared with the script, which may outlive this object.
    struct State {
        std::atomic<bool> first = true;
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    const std::shared_ptr<State> m_state = std::make_shared<State>();
    std::future<void> m_held = m_state->entered.get_future();
    bool m_releasing = false;
};

}  // namespace Oxelkiv::test
