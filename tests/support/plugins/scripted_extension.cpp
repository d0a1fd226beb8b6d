// An extension of all four kinds that passes every call to the test (tests/support/ScriptedExtensions.h) and does what
// that says. Each copy of the library is an extension of its own, named after its file.

#include <dlfcn.h>

#include <stdexcept>

#include "kiv_impl/core/Conversion.h"
#include "kiv_impl/core/Sequences.h"
#include "kiv_impl/extend/BaseLinkExtend.h"
#include "kiv_impl/extend/BaseNEExtend.h"
#include "kiv_impl/extend/BaseNEGroupExtend.h"
#include "kiv_impl/extend/BaseSNExtend.h"
#include "platform/util/Text.h"
#include "tests/support/ExtensionCall.h"

using namespace Oxelkiv;
using namespace Oxelkiv::test;

namespace {

/// Set when the test runs in this process.
const ExtensionScript* g_script = nullptr;

/// The service loads a library through a descriptor of the file that it checked, which the name resolves to.
std::filesystem::path ownFile() {
    // g_script has internal linkage, so its address lies in this very copy of the library even
    // when several are loaded, and dladdr reports the file of that copy.
    Dl_info info{};
    dladdr(&g_script, &info);
    return std::filesystem::canonical(info.dli_fname);
}

/// Accepts when no test listens.
ExtensionReply askOtherProcess(const ExtensionCall& call) {
    // The socket is looked for in the library's own folder, so copies that lie side by side reach
    // the same test; the name within the call tells them apart.
    const sockaddr_un address = scriptSocketIn(ownFile().parent_path());
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ExtensionReply reply;
    // If the connection fails, the reply keeps the values it was constructed with.
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        sendMessage(connection, encode(call));
        reply = decodeReply(receiveMessage(connection));
    }
    close(connection);
    return reply;
}

/// The arguments of a call: the DNs of its objects, and the rest as text.
struct Arguments {
    // The overloads decide by type what is a DN and what is a detail. An NE a1 with the label Rack
    // adds "a1" to `dns` and "Rack" to `details`.
    void add(const NE& ne) { add(ne.dn, ne.label); }
    void add(const Subnet& subnet) { add(subnet.dn, subnet.label); }
    void add(const Link& link) { add(link.dn, link.label); }
    void add(const NEGroup& group) { add(group.dn, group.label); }
    void add(const DNLabelPair& object) { add(object.dn, object.label); }
    // The parent is recorded as a detail, so `dns` holds only the objects that the call is about.
    void add(const DNPair& object) { add(object.dn, object.parentDN); }
    void add(const OriginalInfo& ne) { add(ne.text1, ne.text2), add(ne.extendAttrs); }
    void add(const ModifyAttrEvt& change) { add(change.dn, ""), add(change.attrs); }
    void add(const ModNEGroup& change) {
        // A modification passes the change and the former state one after the other. Only the
        // first adds its DN, so the group is not listed twice. If the change adds a1 and the
        // former state removes it, the details hold "+a1" and then "-a1".
        if (dns.empty()) add(change.dn, "");
        add(change.attrs);
        for (const char* ne : elementsOf(change.addNE)) details.push_back(std::string("+") + ne);
        for (const char* ne : elementsOf(change.removeNE)) details.push_back(std::string("-") + ne);
    }
    void add(const ModifyAttr& attr) { details.push_back(formatText("%s=%s", attr.name.in(), attr.value.in())); }
    void add(const ExtendInfo& attr) { details.push_back(formatText("%s=%s", attr.name.in(), attr.value.in())); }
    void add(const FuncUnit& unit) { details.emplace_back(unit.feature); }
    // Unlike the detail of a `const char*` pair, an empty string is kept here, so the details
    // after it do not shift.
    void add(const std::string& text) { details.push_back(text); }
    // An int16_t status and a KIV_POLICY also arrive here, by implicit conversion.
    void add(int32_t number) { details.push_back(std::to_string(number)); }
    // The DN is recorded even when empty; an empty detail, such as a missing label, is left out.
    void add(const char* dn, const char* detail = "") {
        dns.emplace_back(dn);
        if (*detail) details.emplace_back(detail);
    }
    template <InterfaceSequence Sequence>
    void add(const Sequence& sequence) {
        // Elements go through the overload for their own type, in order. An empty sequence adds
        // nothing.
        for (const auto& element : elementsOf(sequence)) add(element);
    }

    DNVec dns;
    std::vector<std::string> details;
};

/// A `const char*` among the arguments is a DN.
template <class... Args>
ExtensionReply ask(const char* operation, int32_t timeTag, const Args&... args) {
    // Worked out once for each combination of argument types. A library file guard.so gives the
    // name "guard".
    static const std::string name = ownFile().stem();
    // The comma fold below runs from left to right, so details stand in the order in which the
    // arguments were passed.
    Arguments arguments;
    (arguments.add(args), ...);
    const ExtensionCall call{name, operation, arguments.dns, join(arguments.details, ","), timeTag};
    // A script set in this process is called directly, on the calling thread; otherwise the call
    // goes over the socket.
    const ExtensionReply reply = g_script ? (*g_script)(call) : askOtherProcess(call);
    // A reply that throws never reaches the caller, so its result and its named objects have no
    // effect.
    if (reply.throws) throw std::runtime_error("scripted failure");
    return reply;
}

// Completes operations that can refuse single objects. `refused` is filled from the reply whatever
// the result is, so a script can name objects and still return 0.
int32_t answer(const ExtensionReply& reply, ResultDescSeq& refused) {
    convertVectorToSeq(reply.named, refused);
    return reply.result;
}

// __func__ is the bare name of the override, and that is the operation a script sees: renaming a
// method here changes what scripts must match. Operations without a time tag, such as the
// roll-backs, pass 0.
class NEExtension : public BaseNEExtend {
    int32_t createNE(const NE& ne, int32_t tag) override { return ask(__func__, tag, ne).result; }
    int32_t rollbackCreateNE(const NE& ne) override { return ask(__func__, 0, ne).result; }
    int32_t deleteNE(const OriginalInfo& ne, int32_t tag) override { return ask(__func__, tag, ne).result; }
    // The script answers with a number as everywhere else: 0 allows the deletion, any other result
    // forbids it.
    bool canBeDeletedNE(const DNLabelPair& ne) override { return ask(__func__, 0, ne).result == 0; }
    int32_t modifyNEAttr(const DNLabelPair& ne, const ModifyAttrSeq& values, int32_t tag) override {
        return ask(__func__, tag, ne, values).result;
    }
    int32_t rollbackModifyNEAttr(const DNLabelPair& ne, const ModifyAttrSeq& former) override {
        return ask(__func__, 0, ne, former).result;
    }
    int32_t modifyNEAttrSeq(const ModifyInfoSeq& changes, ResultDescSeq& refused, int32_t tag) override {
        return answer(ask(__func__, tag, changes), refused);
    }
    int32_t rollbackModifyNEAttrSeq(const ModifyInfoSeq& former) override { return ask(__func__, 0, former).result; }
    // c_str() is what makes the first argument a DN; passed as a std::string it would end up among
    // the details.
    int32_t modifyPrimaryStatus(const std::string& dn, const int16_t& status, int32_t tag) override {
        return ask(__func__, tag, dn.c_str(), status).result;
    }
    int32_t rollbackModifyPriStatus(const std::string& dn, const int16_t& former) override {
        return ask(__func__, 0, dn.c_str(), former).result;
    }
    // Both parameters are strings, but only `dn` is turned into a `const char*`, so the status
    // becomes a detail.
    int32_t modifySecondStatus(const std::string& dn, const std::string& status, int32_t tag) override {
        return ask(__func__, tag, dn.c_str(), status).result;
    }
    int32_t rollbackModifySecStatus(const std::string& dn, const std::string& former) override {
        return ask(__func__, 0, dn.c_str(), former).result;
    }
    int32_t modifyFeature(const std::string& dn, const FeatureSeq& features, int32_t tag) override {
        return ask(__func__, tag, dn.c_str(), features).result;
    }
    int32_t rollbackModifyFeature(const std::string& dn, const FeatureSeq& former) override {
        return ask(__func__, 0, dn.c_str(), former).result;
    }
    int32_t moveNE(const std::string& parent, const OriginalInfoSeq& nes, ResultDescSeq& refused,
                   int32_t tag) override {
        // The new parent is passed as a std::string on purpose of the overloads: it becomes the
        // first detail, and `dns` lists only the NEs that move.
        return answer(ask(__func__, tag, parent, nes), refused);
    }
    int32_t rollbackMoveNE(const DNPairSeq& formerParents) override { return ask(__func__, 0, formerParents).result; }
    // The address takes the place of the DN. With kind 1 and both texts empty the details are "1"
    // and two empty strings. Of the parameters that could be changed, only `value` is written.
    int32_t getNESysInfo(const std::string& ipaddr, int32_t kind, SnmpPara& para, std::string& sysObjectID,
                         std::string& value) override {
        // The device's SNMPv3 engine ID, as far as it is known.
        const std::string engineID(para.szEngineID);
        // The engine ID is added only when there is one, so a script for calls without it sees
        // three details and no empty fourth.
        const ExtensionReply reply =
            engineID.empty() ? ask(__func__, 0, ipaddr.c_str(), kind, sysObjectID, value)
                             : ask(__func__, 0, ipaddr.c_str(), kind, sysObjectID, value, "engine=" + engineID);
        // An empty value in the reply means no change, so a script cannot clear what the caller
        // passed in.
        if (!reply.value.empty()) value = reply.value;
        return reply.result;
    }
};

class SubnetExtension : public BaseSNExtend {
    int32_t createSubnet(const Subnet& subnet, int32_t tag) override { return ask(__func__, tag, subnet).result; }
    int32_t rollbackCreateSubnet(const Subnet& subnet) override { return ask(__func__, 0, subnet).result; }
    // The policy follows the label: a subnet A labelled North with policy 1 gives the details
    // "North" and "1".
    int32_t deleteSubnet(const DNLabelPair& subnet, KIV_POLICY policy, int32_t tag) override {
        return ask(__func__, tag, subnet, policy).result;
    }
    bool canBeDeletedSN(const DNLabelPair& subnet, KIV_POLICY policy) override {
        return ask(__func__, 0, subnet, policy).result == 0;
    }
    int32_t modifySubnet(const DNLabelPair& subnet, const ModifyAttrSeq& values, int32_t tag) override {
        return ask(__func__, tag, subnet, values).result;
    }
    int32_t rollbackModifySubnet(const DNLabelPair& subnet, const ModifyAttrSeq& former) override {
        return ask(__func__, 0, subnet, former).result;
    }
    int32_t modifySubnetSeq(const ModifyInfoSeq& changes, ResultDescSeq& refused, int32_t tag) override {
        return answer(ask(__func__, tag, changes), refused);
    }
    int32_t rollbackModifySubnetSeq(const ModifyInfoSeq& former) override { return ask(__func__, 0, former).result; }
    int32_t moveSubnet(const std::string& parent, const DNSeq& subnets, ResultDescSeq& refused, int32_t tag) override {
        // As with moveNE, moving C below A gives C as the DN and "A" as the detail.
        return answer(ask(__func__, tag, parent, subnets), refused);
    }
    // Each pair gives the subnet as DN and its former parent as detail.
    int32_t rollbackMoveSN(const DNPairSeq& formerParents) override { return ask(__func__, 0, formerParents).result; }
};

class LinkExtension : public BaseLinkExtend {
    // The whole sequence makes one call, with the DNs in the order of the links. A script refuses
    // single links by naming them in its reply.
    int32_t createLinkSeq(const LinkSeq& links, ResultDescSeq& refused, int32_t tag) override {
        return answer(ask(__func__, tag, links), refused);
    }
    int32_t rollbackCreateLink(const LinkSeq& links) override { return ask(__func__, 0, links).result; }
    // There is no list of refused links here, so the one result stands for the whole sequence.
    int32_t deleteLink(const DNLabelPairSeq& links, int32_t tag) override { return ask(__func__, tag, links).result; }
    bool canBeDeletedLink(const DNLabelPair& link) override { return ask(__func__, 0, link).result == 0; }
    int32_t modifyLinkAttr(const DNLabelPair& link, const ModifyAttrSeq& values, int32_t tag) override {
        return ask(__func__, tag, link, values).result;
    }
    int32_t rollbackModifyLinkAttr(const DNLabelPair& link, const ModifyAttrSeq& former) override {
        return ask(__func__, 0, link, former).result;
    }
    int32_t modifyLinkAttrSeq(const ModifyInfoSeq& changes, ResultDescSeq& refused, int32_t tag) override {
        return answer(ask(__func__, tag, changes), refused);
    }
    int32_t rollbackModifyLinkAttrSeq(const ModifyInfoSeq& former) override { return ask(__func__, 0, former).result; }
};

// Deletion gets only the DN of a group, so the script sees no label there, unlike with subnets.
class GroupExtension : public BaseNEGroupExtend {
    int32_t createNEGroup(const NEGroup& group, int32_t tag) override { return ask(__func__, tag, group).result; }
    int32_t rollbackCreateNEGroup(const NEGroup& group) override { return ask(__func__, 0, group).result; }
    int32_t deleteNEGroup(const std::string& dn, KIV_POLICY policy, int32_t tag) override {
        return ask(__func__, tag, dn.c_str(), policy).result;
    }
    bool canBeDeletedNEGroup(const std::string& dn, KIV_POLICY policy) override {
        return ask(__func__, 0, dn.c_str(), policy).result == 0;
    }
    int32_t modifyNEGroup(const ModNEGroup& change, const ModNEGroup& former, int32_t tag) override {
        return ask(__func__, tag, change, former).result;
    }
    int32_t rollbackModifyNEGroup(const ModNEGroup& change, const ModNEGroup& former) override {
        // The arguments come in the same order as in modifyNEGroup, so a script tells the two
        // apart by the operation's name.
        return ask(__func__, 0, change, former).result;
    }
};

NEExtension g_ne;
SubnetExtension g_subnet;
LinkExtension g_link;
GroupExtension g_group;

}  // namespace

extern "C" void set_extension_script(const ExtensionScript* script) {
    // The pointer is borrowed: the script must outlive the calls made through it, and null leads
    // back to the socket. It is a plain variable of this copy of the library, so it is set for
    // each copy separately and while no other thread is in a call.
    g_script = script;
}

BaseNEExtend* create_extendNE() {
    // The object is a static of the library, so the caller must not delete it, and repeated calls
    // return the same one. The other three factories work alike.
    return &g_ne;
}

BaseSNExtend* create_extendSN() {
    return &g_subnet;
}

BaseLinkExtend* create_extendLink() {
    return &g_link;
}

BaseNEGroupExtend* create_extendNEGroup() {
    return &g_group;
}
