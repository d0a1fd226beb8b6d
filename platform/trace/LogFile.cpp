#include "platform/trace/LogFile.h"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "platform/os/Root.h"

namespace Oxelkiv {
namespace {

constexpr size_t kMaxFileBytes = 20 << 20;
constexpr size_t kRotatedFiles = 10;

std::string oneLine(std::string_view text) {
    std::string line;
    for (const unsigned char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c < ' ' && c != '\t') {
            line += fmt::format("\\x{:02x}", c);
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

}  // namespace

LogFile::LogFile(const std::string& name) {
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const std::string&, std::FILE* file) { fcntl(fileno(file), F_SETFD, FD_CLOEXEC); };
    m_logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                                                          pathOf(name), kMaxFileBytes, kRotatedFiles, false, handlers));
    m_logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
    m_logger->flush_on(spdlog::level::info);
}

std::filesystem::path LogFile::pathOf(const std::string& name) {
    return oxelRoot() / "log" / name;
}

void LogFile::write(std::string_view text) const {
    m_logger->info(oneLine(text));
}

}  // namespace Oxelkiv
