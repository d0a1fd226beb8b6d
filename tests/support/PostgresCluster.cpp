#include "tests/support/PostgresCluster.h"

#include <cstdio>
#include <cstdlib>

#include "platform/util/Text.h"

namespace Oxelkiv::test {
namespace {

/// Runs commands after sourcing scripts/lib/postgres.sh, with `$folder` set; gives what they print, or nothing when
/// they fail.
std::optional<std::string> runScript(const std::string& commands, const std::string& folder = "") {
    const std::string script =
        formatText("source '%s/scripts/lib/postgres.sh' && folder='%s' && %s", KIV_SOURCE_DIR, folder, commands);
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

PostgresCluster::PostgresCluster() {
    if (const char* shared = std::getenv("KIV_TEST_PG_HOST")) m_sharedCluster = shared;
    const auto folder = runScript(formatText("start_postgres %s && printf %%s \"$KIV_TEST_PG_HOST\"", kServerOptions));
    if (!folder || folder->empty()) return;
    m_folder = *folder;
    setenv("KIV_TEST_PG_HOST", m_folder.c_str(), 1);
}

PostgresCluster::~PostgresCluster() {
    if (m_folder.empty()) return;
    runScript("KIV_TEST_PG_HOST=$folder stop_postgres", m_folder);
    m_sharedCluster ? setenv("KIV_TEST_PG_HOST", m_sharedCluster->c_str(), 1) : unsetenv("KIV_TEST_PG_HOST");
}

bool PostgresCluster::stop() const {
    return runScript("as_database_owner pg_ctl stop -s -m immediate -D \"$folder/data\"", m_folder).has_value();
}

bool PostgresCluster::start() const {
    return runScript(formatText("as_database_owner pg_ctl start -s -w -D \"$folder/data\" -l \"$folder/log\" -o \"-k "
                                "$folder -c listen_addresses= -c max_connections=300 %s\"",
                                kServerOptions),
                     m_folder)
        .has_value();
}

}  // namespace Oxelkiv::test
