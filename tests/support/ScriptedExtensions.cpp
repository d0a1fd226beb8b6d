/*
 * Copies one plug-in binary under the name of each extension, writes the XML that declares it, and
 * decides its calls from a table of scripts keyed by extension and operation. Calls in this
 * process arrive through a pointer handed to the library, those of other processes through a Unix
 * socket that one thread serves. Both ways end in the same method, which records the call and then
 * runs its script. One mutex guards the scripts and the recorded calls, but is free while a script
 * runs.
 */
#include "tests/support/ScriptedExtensions.h"

#include <dlfcn.h>

#include <fstream>
#include <memory>
#include <random>
#include <system_error>

#include "kiv_impl/extend/ExtendFactory.h"
#include "platform/util/Text.h"

namespace Oxelkiv::test {
namespace {

const std::vector<std::string> kAllOperations{"createNE",           "deleteNE",        "canBeDeletedNE",
                                              "modifyNEAttr",       "modifyNEAttrSeq", "modifyPrimaryStatus",
                                              "modifySecondStatus", "modifyFeatrue",   "moveNE",
                                              "getNESysInfo",       "createSubnet",    "deleteSubnet",
                                              "canBeDeletedSN",     "modifySubnet",    "modifySubnetSeq",
                                              "moveSubnet",         "createLinkSeq",   "deleteLink",
                                              "canBeDeletedLink",   "modifyLinkAttr",  "modifyLinkAttrSeq",
                                              "createNEGroup",      "deleteNEGroup",   "canBeDeletedNEGroup",
                                              "modifyNEGroup"};

// Asks about each object once and in order, even after a refusal. For L1 and L2 with only L2
// refused and code 7, the reply names L2 with 7 and its result is 7. A call without objects is
// accepted.
ExtensionScript refusing(std::function<bool(const std::string&)> isRefused, int32_t code) {
    return [=](const ExtensionCall& call) {
        ExtensionReply reply;
        for (const std::string& dn : call.dns) {
            if (isRefused(dn)) reply.named.push_back({dn, code});
        }
        if (!reply.named.empty()) reply.result = code;
        return reply;
    };
}

}  // namespace

ScriptedExtensions::ScriptedExtensions(const std::filesystem::path& root)
    : m_directory(root / "platform/conf/kiv/kiv_extend") {
    std::filesystem::create_directories(m_directory);
    const sockaddr_un address = scriptSocketIn(m_directory);
    // A socket that could not be created is -1 here, so bind fails and that error is thrown as
    // well.
    if (bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, SOMAXCONN) != 0) {
        throw std::system_error(errno, std::generic_category(), address.sun_path);
    }
    m_server = std::thread([this] { serveOtherProcesses(); });
}

ScriptedExtensions::~ScriptedExtensions() {
    ExtendFactory::destroy();
    for (void* library : m_libraries) dlclose(library);
    // Makes the waiting accept4 fail, which ends the thread's loop. The descriptor is closed only
    // after the join, as its number could otherwise be given out again while the thread still uses
    // it.
    shutdown(m_listener, SHUT_RDWR);
    m_server.join();
    close(m_listener);
    unlink(scriptSocketIn(m_directory).sun_path);
}

void ScriptedExtensions::serveOtherProcesses() const {
    // One connection carries one call and its reply, and the next waits in the backlog meanwhile.
    for (int connection; (connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(connection)) {
        sendMessage(connection, encode(m_answer(decodeCall(receiveMessage(connection)))));
    }
}

void ScriptedExtensions::install(const std::string& extension, Mode mode, std::vector<std::string> declared) {
    const std::filesystem::path file = m_directory / (extension + ".so");
    // A file of its own gives each extension a library with its own globals; opening the same file
    // twice would give the same library. Installing a name twice throws here, since copy_file does
    // not overwrite.
    std::filesystem::copy_file(KIV_PLUGIN_DIR "/scripted_extension.so", file);
    // This handle keeps the library loaded, and with it the script pointer set below, until the
    // destructor closes it.
    void* library = dlopen(file.c_str(), RTLD_NOW);
    if (!library) throw std::runtime_error(dlerror());
    m_libraries.push_back(library);
    reinterpret_cast<void (*)(const ExtensionScript*)>(dlsym(library, "set_extension_script"))(&m_answer);

    std::ofstream xml(m_directory / (extension + ".xml"));
    // The library is already in the list, so the first extension gets load order 1 and the second
    // 2.
    xml << formatText("<sync><DllName name='%s' loadOrder='%d'>\n", extension, m_libraries.size());
    for (const std::string& operation : declared.empty() ? kAllOperations : declared) {
        // As isSync and isRollback, kMayRefuse gives 1 and 1, kSync 1 and 0, kAsync 0 and 1.
        xml << formatText("<FuncName name='%s' isSync='%d' isRollback='%d'/>\n", operation,
                          mode == Mode::kAsync ? 0 : 1, mode == Mode::kSync ? 0 : 1);
    }
    xml << "</DllName></sync>\n";
    ExtendFactory::destroy();
}

ExtensionReply ScriptedExtensions::answer(const ExtensionCall& call) {
    std::unique_lock lock(m_mutex);
    m_calls.push_back(call);
    auto found = m_scripts.find({call.extension, call.operation});
    // A script for every operation is no fallback for a roll-back, which is accepted unless it has
    // a script under its own name.
    if (found == m_scripts.end() && !call.operation.starts_with("rollback")) {
        found = m_scripts.find({call.extension, kEveryOperation});
    }
    if (found == m_scripts.end()) return {};
    // Copied so that it can run unlocked: a script may take this mutex itself, as random refusals
    // do, may block for long, or may be replaced while it runs.
    const ExtensionScript script = found->second;
    lock.unlock();
    return script(call);
}

void ScriptedExtensions::script(const std::string& extension, const std::string& operation, ExtensionScript script) {
    const std::lock_guard lock(m_mutex);
    m_scripts[{extension, operation}] = std::move(script);
}

void ScriptedExtensions::reply(const std::string& extension, const std::string& operation,
                               const ExtensionReply& reply) {
    script(extension, operation, [reply](const ExtensionCall&) { return reply; });
}

void ScriptedExtensions::refuse(const std::string& extension, const std::string& operation, std::set<std::string> dns,
                                int32_t code) {
    script(extension, operation,
           refusing([dns = std::move(dns)](const std::string& dn) { return dns.contains(dn); }, code));
}

void ScriptedExtensions::refuseAtRandom(const std::string& extension, const std::string& operation, uint32_t seed,
                                        double probability) {
    // Each call runs a copy of the script, so the generator is shared by pointer; a copied one
    // would start from the same numbers every time. The lock is for calls that come on several
    // threads at once.
    const auto draw = [this, random = std::make_shared<std::mt19937>(seed), probability](const std::string&) {
        const std::lock_guard lock(m_mutex);
        return std::bernoulli_distribution(probability)(*random);
    };
    script(extension, operation, refusing(draw, 1));
}

void ScriptedExtensions::run(const std::string& extension, const std::string& operation,
                             std::function<void()> callback) {
    script(extension, operation, [callback = std::move(callback)](const ExtensionCall&) {
        callback();
        return ExtensionReply{};
    });
}

void ScriptedExtensions::clearScripts() {
    const std::lock_guard lock(m_mutex);
    m_scripts.clear();
}

std::vector<ExtensionCall> ScriptedExtensions::takeCalls() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_calls, {});
}

std::vector<std::string> ScriptedExtensions::takeLog() {
    std::vector<std::string> log;
    for (const ExtensionCall& call : takeCalls()) {
        // A call without objects gives a line that ends in a space.
        log.push_back(call.extension + ' ' + call.operation + ' ' + join(call.dns, ","));
    }
    return log;
}

}  // namespace Oxelkiv::test
