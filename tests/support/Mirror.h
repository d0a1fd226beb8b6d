#pragma once

#include <map>

#include "tests/support/Client.h"

namespace Oxelkiv::test {

/// The copy of the NEs, subnets and links that a client keeps in step only through `SyncData`: it reads again what
/// was created or changed, drops what was deleted, and loads everything again when the journal no longer reaches back.
class Mirror {
public:
    /// Loads everything.
    explicit Mirror(Client& client);

    /// Asks for the changes since the last step and applies them.
    void follow();

    /// How often the journal did not reach back far enough.
    int reloads() const { return m_reloads; }

    /// Every object as a line "kind dn record", in the order of kind and DN.
    Texts lines() const;

    /// The same as the service answers now, read afresh.
    static Texts current(Client& client);

private:
    void reload();

    Client& m_client;
    int32_t m_timer = 0;
    int m_reloads = 0;
    std::map<std::string, std::string> m_nes, m_subnets, m_links;
};

}  // namespace Oxelkiv::test
