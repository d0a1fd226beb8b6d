// The topology plug-in of a sibling product. Each entry makes one that behaves in its own way, and what happens to it
// is noted in $OXEL_ROOT/sibling.log.

#include <fstream>
#include <string>

#include "kiv_impl/core/ProductTopoManager.h"
#include "platform/os/Root.h"

namespace {

using Oxelkiv::ProductTopoManager;

/// Its code goes with the library.
struct Failure {
    virtual ~Failure() = default;
};

class Sibling : public ProductTopoManager {
public:
    explicit Sibling(int answer, std::string failingCall = "") : m_answer(answer), m_failingCall(failingCall) {}
    ~Sibling() override { note("deleted"); }

    int init(int) override { return call("init"); }
    int fini() override { return call("fini"); }

    int GetDisplayNETypes(std::vector<int32_t>& types) override {
        if (m_answer != Oxelkiv::TM_LB_NOTIMPL) types.insert(types.end(), {301, 7000});
        return m_answer;
    }

    int GetDisplayDevTypes(std::vector<Oxelkiv::DevTypePair>& types) override {
        types = {{7, 2}, {7, 99}};
        return m_answer;
    }

private:
    static void note(const std::string& what) {
        std::ofstream(Oxelkiv::oxelRoot() / "sibling.log", std::ios::app) << what << ' ';
    }

    int call(const std::string& name) const {
        note(name);
        if (name == m_failingCall) throw Failure();
        return 0;
    }

    const int m_answer;
    const std::string m_failingCall;
};

}  // namespace

// clang-format off
extern "C" {
ProductTopoManager* createInstance() { return new Sibling(0); }
ProductTopoManager* createUnimplemented() { return new Sibling(Oxelkiv::TM_LB_NOTIMPL); }
ProductTopoManager* createFailingQueries() { return new Sibling(5); }
ProductTopoManager* createFailingInit() { return new Sibling(0, "init"); }
ProductTopoManager* createFailingFini() { return new Sibling(0, "fini"); }
ProductTopoManager* createNothing() { return nullptr; }
}
// clang-format on
