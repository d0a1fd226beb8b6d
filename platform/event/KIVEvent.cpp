/*
 * Turns a pending payload source into shared data, clearing the source first so that a repeated
 * call does nothing.
 */
#include "platform/event/KIVEvent.h"

#include <omniORB4/CORBA.h>

namespace Oxelkiv {

void KIVEvent::buildData() {
    if (m_dataSource) {
        auto data = std::make_shared<CORBA::Any>();
        std::exchange(m_dataSource, nullptr)(*data);
        m_data = std::move(data);
    }
}

}  // namespace Oxelkiv
