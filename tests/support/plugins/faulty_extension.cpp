// A plug-in whose factory functions fail in different ways; only its subnet extension can be loaded.

#include <stdexcept>

#include "kiv_impl/extend/BaseLinkExtend.h"
#include "kiv_impl/extend/BaseNEExtend.h"
#include "kiv_impl/extend/BaseSNExtend.h"

Oxelkiv::BaseNEExtend* create_extendNE() {
    return nullptr;
}

Oxelkiv::BaseSNExtend* create_extendSN() {
    static struct : Oxelkiv::BaseSNExtend {
    } extension;
    return &extension;
}

Oxelkiv::BaseLinkExtend* create_extendLink() {
    throw std::runtime_error("no link extension today");
}
