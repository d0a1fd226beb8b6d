// A plug-in as another user might plant it: loading it at all leaves "planted-ran" in the installation's root.

#include <cstdlib>
#include <fstream>
#include <string>

#include "kiv_impl/extend/BaseNEExtend.h"

namespace {

[[gnu::constructor]] void markThatItRan() {
    if (const char* root = std::getenv("OXEL_ROOT")) std::ofstream(std::string(root) + "/planted-ran") << "ran\n";
}

}  // namespace

Oxelkiv::BaseNEExtend* create_extendNE() {
    static struct : Oxelkiv::BaseNEExtend {
    } extension;
    return &extension;
}
