#include "kiv_impl/core/KIVService.h"

const char* SVC_NAME = "KIVService";

Oxeldov::OxelServiceEx* create_serviceex(std::string name, std::string) {
    return name == SVC_NAME ? new Oxelkiv::KIVService : nullptr;
}

std::string getVersion(std::string name) {
    return name == SVC_NAME ? "KIV 1.0.0 for Linux, built " __DATE__ " " __TIME__ : "";
}
