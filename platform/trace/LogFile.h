#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace Oxelkiv {

/// A rotating file in the installation's log folder, with one time-stamped line per entry. Thread-safe.
class LogFile {
public:
    /// Opens `$OXEL_ROOT/log/<name>` for appending; throws `std::exception` when that fails.
    explicit LogFile(const std::string& name);

    /// `$OXEL_ROOT/log/<name>`.
    static std::filesystem::path pathOf(const std::string& name);

    /// Writes and flushes one line. Control characters are escaped, so that no text can forge an entry.
    void write(std::string_view text) const;

private:
    std::shared_ptr<spdlog::logger> m_logger;
};

}  // namespace Oxelkiv
