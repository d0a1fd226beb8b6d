#include "tests/support/PostgresCluster.h"

#include <cstdio>
#include <cstdlib>

#include "platform/util/Text.h"

namespace Oxelkiv::test {
namespace {

/// Runs commands after sourcing scripts/lib/postgres.sh, with `$KIV_TEST_PG_HOST` set to `folder` when it is given;
/// gives what they print, or nothing when they fail.
std::optional<std::string> runScript(const std::string& commands, const std::string& folder = "") {
    std::string script = formatText("source '%s/scripts/lib/postgres.sh' && ", KIV_SOURCE_DIR);
    if (!folder.empty()) script += formatText("KIV_TEST_PG_HOST='%s' && ", folder);
    script += commands;
    std::string quoted = "'";
    for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    FILE* shell = popen(("bash -c " + quoted + "' 2>/dev/null").c_str(), "r");
    if (!shell) return std::nullopt;
    std::string output;
    for (char buffer[256]; fgets(buffer, sizeof buffer, shell);) output += buffer;
    if (pclose(shell) != 0) return std::nullopt;
    return output;
}

const char kServerOptions[] = "-c fsync=off";

}  // namespace

PostgresCluster::PostgresCluster(std::string options)
    : m_options(std::string(kServerOptions) + " " + std::move(options)) {
    if (const char* shared = std::getenv("KIV_TEST_PG_HOST")) m_sharedCluster = shared;
    const auto folder = runScript(formatText("start_postgres %s && printf %%s \"$KIV_TEST_PG_HOST\"", m_options));
    if (!folder || folder->empty()) return;
    m_folder = *folder;
    setenv("KIV_TEST_PG_HOST", m_folder.c_str(), 1);
}

PostgresCluster::~PostgresCluster() {
    if (m_folder.empty()) return;
    runScript("stop_postgres", m_folder);
    m_sharedCluster ? setenv("KIV_TEST_PG_HOST", m_sharedCluster->c_str(), 1) : unsetenv("KIV_TEST_PG_HOST");
}

bool PostgresCluster::stop() const {
    return runScript("stop_postgres_server", m_folder).has_value();
}

bool PostgresCluster::start() const {
    return runScript("start_postgres_server " + m_options, m_folder).has_value();
}

}  // namespace Oxelkiv::test
