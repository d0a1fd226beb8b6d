#pragma once

#include <optional>
#include <string>

namespace Oxelkiv::test {

/// A PostgreSQL cluster of the test's own, made as scripts/test makes the shared one, so that the test can stop and
/// start it. While it lives, `$KIV_TEST_PG_HOST` names it, and the databases of `TestDatabase` live in it.
class PostgresCluster {
public:
    /// `options` are more of the server's settings, as "-c name=value".
    explicit PostgresCluster(std::string options = "");
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    /// Whether it could be made; not where the server refuses to run, as for root in a user namespace.
    bool isMade() const { return !m_folder.empty(); }

    /// Stops the server at once, as a crash does, or starts it again; true on success.
    bool stop() const;
    bool start() const;

private:
    std::string m_options;
    std::string m_folder;
    std::optional<std::string> m_sharedCluster;
};

}  // namespace Oxelkiv::test
