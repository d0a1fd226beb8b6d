#pragma once

#include <memory>

#include "platform/container/OxelServiceEx.h"

namespace Oxelkiv {

/// The running service on the installation below `$OXEL_ROOT`. A process holds one at a time.
class Container {
public:
    /// Opens the installation, creating it if need be, and starts the service. Throws `std::exception` with one line
    /// for the operator.
    Container();

    /// Stops and deletes the service. No request may still be running.
    ~Container();

    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

private:
    /// Closes the database and the trace log after the service is gone, also when the start fails.
    struct PlatformLifetime {
        ~PlatformLifetime();
    } m_platform;

    std::unique_ptr<Oxeldov::OxelServiceEx> m_service;
};

}  // namespace Oxelkiv
