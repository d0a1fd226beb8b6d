/*
 * Converts DN lists through the generic field conversions and gives new interface records their
 * starting values.
 */
#include "kiv_impl/core/Conversion.h"

namespace Oxelkiv {
namespace {

// Holds the presets that NEs, links and subnets share; fields that neither this nor the matching
// Init names are left as they were.
template <class Object>
void initCommonFields(Object& object) {
    object.sync = 1;
    object.extendAttrs.length(0);
    object.obj_id = 0;
}

}  // namespace

void DTCUtils::DNSeq2DNVec(const DNSeq& from, DNVec& to) {
    // Adds one entry per element behind those that the list already has.
    for (CORBA::ULong i = 0; i < from.length(); ++i) fromInterface(from[i], to.emplace_back());
}

void DTCUtils::DNVec2DNSeq(const DNVec& from, DNSeq& to) {
    toInterface(from, to);
}

void InitKIVType::Init(NE& ne) {
    initCommonFields(ne);
    ne.pri_status = 0;
    ne.data_status = 0;
    ne.category = 0;
    ne.secu_reg = true;
    ne.features.length(0);
}

void InitKIVType::Init(Link& link) {
    initCommonFields(link);
    link.type = 0;
    link.direction = 1;
    link.is_set = false;
}

void InitKIVType::Init(Subnet& subnet) {
    initCommonFields(subnet);
    subnet.type = 0;
    subnet.data_status = 0;
}

}  // namespace Oxelkiv
