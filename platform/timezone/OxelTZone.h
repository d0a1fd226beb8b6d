#pragma once

#include <ctime>
#include <string>

namespace Oxelkiv {

/// The server's time zone, at the time that the current Clock shows.
class OxelTZone {
public:
    /// The distance from UTC, summer time included: "UTC+05:30".
    static std::string getServerTZInfo();

    static std::tm localTime();
};

}  // namespace Oxelkiv
