#include "platform/snmp/SnmpSession.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ranges>

#include "platform/snmp/NetSnmp.h"
#include "platform/snmp/SnmpEngine.h"

namespace Oxelkiv {
namespace {

constexpr size_t kMaxDatagram = 65507;

using Pdu = std::unique_ptr<netsnmp_pdu, decltype(&snmp_free_pdu)>;
using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

/// The socket address of a numeric host, or the wildcard address for null. Null when the text is not of that family.
AddressList socketAddress(const char* host, uint16_t port, int family) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const bool ok = getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) == 0;
    return {ok ? found : nullptr, freeaddrinfo};
}

/// A transport that talks to one peer over a socket which it does not own. The library frees it.
netsnmp_transport* borrowSocket(int socket, const addrinfo& peer) {
    auto* transport = SNMP_MALLOC_TYPEDEF(netsnmp_transport);
    if (transport == nullptr) {
        return nullptr;
    }
    transport->sock = socket;
    transport->msgMaxSize = kMaxDatagram;
    transport->data = netsnmp_memdup(peer.ai_addr, peer.ai_addrlen);
    transport->data_length = static_cast<int>(peer.ai_addrlen);
    transport->f_send = [](netsnmp_transport* self, const void* buffer, int size, void**, int*) {
        return static_cast<int>(::sendto(self->sock, buffer, static_cast<size_t>(size), 0,
                                         static_cast<const sockaddr*>(self->data),
                                         static_cast<socklen_t>(self->data_length)));
    };
    transport->f_recv = [](netsnmp_transport* self, void* buffer, int size, void**, int*) {
        return static_cast<int>(::recv(self->sock, buffer, static_cast<size_t>(size), MSG_DONTWAIT));
    };
    transport->f_close = [](netsnmp_transport*) { return 0; };
    return transport;
}

/// The library takes texts that it only copies through pointers to non-const.
template <typename Char>
Char* lent(std::string_view text) {
    return reinterpret_cast<Char*>(const_cast<char*>(text.empty() ? "" : text.data()));
}

void wipeSecrets(netsnmp_session& session) {
    explicit_bzero(session.securityAuthKey, sizeof session.securityAuthKey);
    explicit_bzero(session.securityPrivKey, sizeof session.securityPrivKey);
}

/// The library's session for one request. Opening it registers the SNMPv3 user and, without an engine ID, discovers
/// the agent's; closing it removes the user, whose keys the library would otherwise prefer to any later ones.
class Exchange {
public:
    Exchange(int socket, int family, const SnmpTarget& target, std::string_view community) {
        const AddressList peer = socketAddress(target.peer.address.c_str(), target.peer.port, family);
        if (!peer) {
            m_error = SNMPERR_BAD_ADDRESS;
            return;
        }
        netsnmp_session settings;
        snmp_sess_init(&settings);
        settings.version = static_cast<long>(target.version);
        settings.timeout = std::chrono::microseconds(std::max(target.peer.timeout, std::chrono::seconds(1))).count();
        settings.retries = std::max(target.peer.retries, 0);
        settings.community = lent<u_char>(community);
        settings.community_len = community.size();
        if (target.version == SnmpVersion::kV3) {
            setUser(settings, target);
        }
        m_handle = snmp_sess_add(&settings, borrowSocket(socket, *peer), nullptr, nullptr);
        m_error = m_handle != nullptr ? 0 : settings.s_snmp_errno != 0 ? settings.s_snmp_errno : SNMPERR_GENERR;
        wipeSecrets(settings);
    }

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    ~Exchange() {
        if (m_handle == nullptr) {
            return;
        }
        netsnmp_session& settings = session();
        if (settings.version == SNMP_VERSION_3) {
            removeUser(settings);
        }
        if (settings.community != nullptr) {
            explicit_bzero(settings.community, settings.community_len);
        }
        wipeSecrets(settings);
        snmp_sess_close(m_handle);
    }

    /// 0 when the session is open, else the library's code.
    int error() const { return m_error; }
    void* handle() const { return m_handle; }
    netsnmp_session& session() const { return *snmp_sess_session(m_handle); }

private:
    void setUser(netsnmp_session& settings, const SnmpTarget& target) {
        const SnmpUser::Credential& auth = target.user.authentication();
        const SnmpUser::Credential& priv = target.user.privacy();
        settings.flags &= ~static_cast<u_long>(SNMP_FLAGS_DONT_PROBE);
        settings.securityModel = SNMP_SEC_MODEL_USM;
        settings.securityName = lent<char>(target.user.name());
        settings.securityNameLen = target.user.name().size();
        settings.securityEngineID = lent<u_char>(target.engineID);
        settings.securityEngineIDLen = target.engineID.size();
        settings.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        if (!auth.key.empty()) {
            m_authProtocol.assign(auth.protocol.begin(), auth.protocol.end());
            settings.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
            settings.securityAuthProto = m_authProtocol.data();
            settings.securityAuthProtoLen = m_authProtocol.size();
            settings.securityAuthKeyLen = auth.key.size();
            std::ranges::copy(auth.key, settings.securityAuthKey);
        }
        if (!priv.key.empty()) {
            m_privProtocol.assign(priv.protocol.begin(), priv.protocol.end());
            settings.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
            settings.securityPrivProto = m_privProtocol.data();
            settings.securityPrivProtoLen = m_privProtocol.size();
            settings.securityPrivKeyLen = priv.key.size();
            std::ranges::copy(priv.key, settings.securityPrivKey);
        }
    }

    static void removeUser(const netsnmp_session& settings) {
        // Asked for the nameless user of an engine that has none, the library answers with its own, which must stay.
        usmUser* user = usm_get_user(settings.securityEngineID, settings.securityEngineIDLen, settings.securityName);
        if (user != nullptr && user->engineIDLen != 0) {
            usm_remove_user(user);
            usm_free_user(user);
        }
    }

    std::vector<oid> m_authProtocol;
    std::vector<oid> m_privProtocol;
    void* m_handle = nullptr;
    int m_error = 0;
};

template <typename Char>
void setBytes(std::string_view bytes, Char*& field, size_t& length) {
    if (!bytes.empty()) {
        field = static_cast<Char*>(netsnmp_memdup_nt(bytes.data(), bytes.size(), nullptr));
        length = bytes.size();
    }
}

/// Null when an object identifier is empty or too long.
Pdu buildPdu(const SnmpRequest& request) {
    const bool isSet = request.kind == SnmpRequest::Kind::kSet;
    const int read = request.kind == SnmpRequest::Kind::kGet ? SNMP_MSG_GET : SNMP_MSG_GETNEXT;
    Pdu pdu(snmp_pdu_create(isSet ? SNMP_MSG_SET : read), snmp_free_pdu);
    for (const SnmpVarBind& varBind : request.varBinds) {
        const std::vector<oid> name(varBind.oid.begin(), varBind.oid.end());
        const std::string_view value = isSet ? std::string_view(varBind.value) : "";
        if (!pdu || name.empty() || name.size() > MAX_OID_LEN ||
            snmp_pdu_add_variable(pdu.get(), name.data(), name.size(), isSet ? ASN_OCTET_STR : ASN_NULL, value.data(),
                                  value.size()) == nullptr) {
            return {nullptr, snmp_free_pdu};
        }
    }
    if (pdu) {
        setBytes(request.contextName, pdu->contextName, pdu->contextNameLen);
        setBytes(request.contextEngineID, pdu->contextEngineID, pdu->contextEngineIDLen);
    }
    return pdu;
}

std::string valueText(const netsnmp_variable_list& variable) {
    const netsnmp_vardata& value = variable.val;
    if (variable.val_len == 0) {
        return {};
    }
    switch (variable.type) {
        case ASN_OCTET_STR: return {reinterpret_cast<const char*>(value.string), variable.val_len};
        case ASN_IPADDRESS: return formatOid(Oid(value.string, value.string + variable.val_len));
        case ASN_OBJECT_ID: return formatOid(Oid(value.objid, value.objid + variable.val_len / sizeof(oid)));
        case ASN_INTEGER: return std::to_string(*value.integer);
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS: return std::to_string(static_cast<uint32_t>(*value.integer));
        case ASN_COUNTER64: return std::to_string(value.counter64->high << 32U | value.counter64->low);
        default: return {};
    }
}

std::vector<SnmpVarBind> readVarBinds(const netsnmp_pdu& response) {
    std::vector<SnmpVarBind> varBinds;
    for (const auto* variable = response.variables; variable != nullptr; variable = variable->next_variable) {
        const bool isException = variable->type == SNMP_NOSUCHOBJECT || variable->type == SNMP_NOSUCHINSTANCE ||
                                 variable->type == SNMP_ENDOFMIBVIEW;
        varBinds.push_back(
            {Oid(variable->name, variable->name + variable->name_length), valueText(*variable), isException});
    }
    return varBinds;
}

/// The library hands out no REPORT, only the code that it makes of it.
bool isReportCode(int code) {
    constexpr int kCodes[] = {SNMPERR_UNKNOWN_REPORT,
                              SNMPERR_UNKNOWN_SEC_MODEL,
                              SNMPERR_INVALID_MSG,
                              SNMPERR_UNSUPPORTED_SEC_LEVEL,
                              SNMPERR_NOT_IN_TIME_WINDOW,
                              SNMPERR_UNKNOWN_USER_NAME,
                              SNMPERR_AUTHENTICATION_FAILURE,
                              SNMPERR_UNKNOWN_ENG_ID,
                              SNMPERR_DECRYPTION_ERR,
                              SNMPERR_BAD_CONTEXT};
    return std::ranges::find(kCodes, code) != std::end(kCodes);
}

}  // namespace

Oid parseOid(std::string_view text) {
    Oid ids;
    for (const auto part : std::views::split(text, '.')) {
        const std::string_view digits(part.begin(), part.end());
        const auto [end, error] = std::from_chars(digits.begin(), digits.end(), ids.emplace_back());
        if (error != std::errc() || end != digits.end()) {
            return {};
        }
    }
    return ids;
}

std::string formatOid(const Oid& ids) {
    std::string text;
    for (const uint32_t id : ids) {
        text += (text.empty() ? "" : ".") + std::to_string(id);
    }
    return text;
}

std::unique_ptr<SnmpSession> SnmpSession::open(uint16_t localPort, bool ipv6, int& status) {
    SnmpEngine::startLibrary();
    const int family = ipv6 ? AF_INET6 : AF_INET;
    const AddressList local = socketAddress(nullptr, localPort, family);
    const int socket = local ? ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    if (socket < 0) {
        status = local ? errno : EAFNOSUPPORT;
        return nullptr;
    }
    std::unique_ptr<SnmpSession> session(new SnmpSession(socket, family));
    const int on = 1;
    if ((ipv6 && ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
        ::bind(socket, local->ai_addr, local->ai_addrlen) != 0) {
        status = errno;
        return nullptr;
    }
    status = 0;
    return session;
}

SnmpSession::~SnmpSession() {
    ::close(m_socket);
}

int SnmpSession::OXELGetEngineID(const SnmpPeer& peer, std::string& engineID) {
    SnmpTarget unknownEngine;
    unknownEngine.peer = peer;
    unknownEngine.version = SnmpVersion::kV3;
    const Exchange exchange(m_socket, m_family, unknownEngine, "");
    if (exchange.error() == 0) {
        const netsnmp_session& session = exchange.session();
        engineID.assign(session.securityEngineID, session.securityEngineID + session.securityEngineIDLen);
    }
    return exchange.error();
}

SnmpAnswer SnmpSession::send(const SnmpTarget& target, const SnmpRequest& request) {
    const bool isSet = request.kind == SnmpRequest::Kind::kSet;
    const Exchange exchange(m_socket, m_family, target, isSet ? target.writeCommunity : target.readCommunity);
    if (exchange.error() != 0) {
        return {exchange.error()};
    }
    Pdu pdu = buildPdu(request);
    if (!pdu) {
        return {SNMPERR_BAD_NAME};
    }

    netsnmp_pdu* received = nullptr;
    const int outcome = snmp_sess_synch_response(exchange.handle(), pdu.release(), &received);
    const Pdu response(received, snmp_free_pdu);
    if (outcome != STAT_SUCCESS || !response) {
        const int code = exchange.session().s_snmp_errno != 0 ? exchange.session().s_snmp_errno : SNMPERR_GENERR;
        return {code, isReportCode(code) ? snmp_api_errstring(code) : ""};
    }
    if (response->errstat != SNMP_ERR_NOERROR) {
        return {response->errstat > 0 && response->errstat <= MAX_SNMP_ERR ? static_cast<int>(response->errstat)
                                                                           : SNMP_ERR_GENERR};
    }
    std::vector<SnmpVarBind> varBinds = readVarBinds(*response);
    if (varBinds.size() != request.varBinds.size()) {
        return {SNMPERR_PROTOCOL};
    }
    return {0, "", std::move(varBinds)};
}

}  // namespace Oxelkiv
