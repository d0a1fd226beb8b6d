#include <nlohmann/json.hpp>

#include <unordered_set>

#include "idl/Security.hh"
#include "platform/api/KIVAPI.h"
#include "platform/settings/Setting.h"

namespace Oxelkiv {

void KIVAPI::ConvertTokenType(std::string_view text, SecurityToken& token) {
    token.user = "";
    token.service = false;

    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
        return;
    }
    std::string user;
    bool service = false;
    for (const auto& [name, value] : parsed.items()) {
        if (name == "user" && value.is_string()) {
            value.get_to(user);
        } else if (name == "service" && value.is_boolean()) {
            value.get_to(service);
        } else {
            return;
        }
    }
    // A NUL would cut the name short and turn it into somebody else's.
    if (user.find('\0') == std::string::npos) {
        token.user = user.c_str();
        token.service = service;
    }
}

bool KIVAPI::isServiceToken(const SecurityToken& token) {
    return token.service;
}

int KIVAPI::CheckManageDomain(const SecurityToken& token, const std::vector<std::string>& dns,
                              std::set<std::string>& refused) {
    if (dns.empty() || isServiceToken(token)) {
        return 0;
    }
    std::vector<std::string> domain;
    if (const std::string user = token.user.in(); !user.empty()) {
        Setting::instance()->getParamList("/oxel/security/manageDomain/" + user, domain);
    }
    const std::unordered_set<std::string_view> managed(domain.begin(), domain.end());
    for (const std::string& dn : dns) {
        if (!managed.contains(dn)) {
            refused.insert(dn);
        }
    }
    return 0;
}

}  // namespace Oxelkiv
