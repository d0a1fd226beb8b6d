#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Oxelkiv::test {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

inline const Json kServiceToken = {{"user", "test"}, {"service", true}};

inline Json tokenOf(const std::string& user) {
    return {{"user", user}, {"service", false}};
}

/// A valid virtual NE whose label is its DN, with the fields of `more` laid over it.
Json newNE(const std::string& dn, const std::string& subnet = "/", const Json& more = Json::object());
/// The same below an NE.
Json newChildNE(const std::string& dn, const std::string& parentNE, const Json& more = Json::object());
/// The same as an NE that can hold others.
Json newContainer(const std::string& dn, const std::string& subnet = "/");
Json newSubnet(const std::string& dn, const std::string& parent = "/", const Json& more = Json::object());
Json newLink(const std::string& dn, const std::string& left, const std::string& right,
             const Json& more = Json::object());

/// The list of a deletion.
Json pairsOf(const Texts& dns);
/// `{{"label", "a"}}` as the attributes of a modification.
Json attrsOf(const std::vector<std::pair<std::string, std::string>>& values);

/// Each record as the values of its named fields, joined by ":".
Texts fieldsOf(const Json& records, const Texts& names);
/// An answer as its result followed by its refusals: "5000 NE=2:10105".
std::string outcomeOf(const Json& answer);
/// Each event as "class/action".
Texts kindsOf(const std::vector<Json>& events);

/// Speaks to the service in the JSON of the remote interface, in this process or through the socket of a kivd.
class Client {
public:
    virtual ~Client() = default;

    /// `operation` is such as "NEMgr/QueryNE". Throws when the request does not fit the interface.
    virtual Json call(const std::string& operation, const Json& arguments = Json::object()) = 0;

    // These give the `outcomeOf` a request made with a service's token.

    std::string createNEs(const std::vector<Json>& nes);
    std::string createSubnets(const std::vector<Json>& subnets);
    std::string deleteNEs(const Texts& dns, int policy = 0);
    std::string deleteSubnets(const Texts& dns, int policy = 0);
    std::string modifyNE(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& values);
    std::string modifySubnet(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& values);
    std::string moveNEs(const Texts& dns, const std::string& parent);
    std::string moveSubnets(const Texts& dns, const std::string& parent);
    std::string createLinks(const std::vector<Json>& links);
    std::string deleteLinks(const Texts& dns);
    std::string modifyLink(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& values);

    /// The stored record with every field; null when there is none.
    Json storedNE(const std::string& dn);
    Json storedSubnet(const std::string& dn);
    Json storedLink(const std::string& dn);

    /// The time tag of the last finished change.
    int32_t syncTimer();

    /// For each store of paged queries, a query opened as another client's and its next page asked with handles that
    /// were never handed out (the handle plus and minus 2^32, plus 2^40 and 1, plus 1), then with its own:
    /// "<operation>: <result> <rows>, …; <result> all" when its own page holds every match, else "…; <result> <rows>
    /// of <matches>". A sound service gives `kHandlesNotHandedOut` for each.
    Texts pagesOfHandlesNotHandedOut();
    static constexpr char kHandlesNotHandedOut[] = ": 10001 0, 10001 0, 10001 0, 10001 0; 0 all";
};

}  // namespace Oxelkiv::test
