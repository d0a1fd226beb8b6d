#include "platform/trace/LogFile.h"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"
#include "platform/util/ScopeExit.h"

namespace Oxelkiv {
namespace {

constexpr size_t kMaxFileBytes = 20 << 20;
constexpr size_t kRotatedFiles = 10;
/// The most that held lines take before they are written unasked.
constexpr size_t kMaxHeldBytes = 64 << 10;

bool isControl(unsigned char c) {
    return c < ' ' && c != '\t';
}

std::string oneLine(std::string_view text) {
    if (std::ranges::none_of(text, isControl)) return std::string(text);
    std::string line;
    for (const unsigned char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (isControl(c)) {
            line += fmt::format("\\x{:02x}", c);
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

/// The file and its rotated copies, "<stem>.1<extension>" the newest, opened as the installation's own files are.
class RotatingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    RotatingSink(std::filesystem::path file, LogFile::Flushing flushing)
        : m_file(std::move(file)), m_flushing(flushing) {
        open();
    }

    ~RotatingSink() override {
        try {
            flush_();
        } catch (...) {
            // Nobody is left to tell.
        }
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        const size_t stored = m_size + m_held.size();
        if (stored > 0 && stored + line.size() > kMaxFileBytes) rotate();
        m_held.append(line.data(), line.size());
        if (m_flushing == LogFile::Flushing::kEachLine || m_held.size() >= kMaxHeldBytes) flush_();
    }

    /// Lines that cannot be written are dropped, so that a full disk does not also fill the memory.
    void flush_() override {
        const ScopeExit forget([&] { m_held.clear(); });
        writeAll(m_descriptor, m_held, m_file);
        m_size += m_held.size();
    }

private:
    void open() {
        m_descriptor = openPrivateFile(m_file, O_WRONLY | O_CREAT | O_APPEND);
        struct stat status {};
        m_size = ::fstat(m_descriptor.get(), &status) == 0 ? status.st_size : 0;
    }

    /// A copy that cannot be renamed is left, and the file goes on growing rather than losing lines.
    void rotate() {
        flush_();
        for (size_t index = kRotatedFiles; index > 0; --index) {
            const std::string older = spdlog::sinks::rotating_file_sink_mt::calc_filename(m_file, index - 1);
            std::rename(older.c_str(), spdlog::sinks::rotating_file_sink_mt::calc_filename(m_file, index).c_str());
        }
        open();
    }

    const std::filesystem::path m_file;
    const LogFile::Flushing m_flushing;
    FileDescriptor m_descriptor;
    size_t m_size = 0;
    std::string m_held;
};

}  // namespace

LogFile::LogFile(const std::string& name, Flushing flushing) {
    m_logger = std::make_shared<spdlog::logger>(name, std::make_shared<RotatingSink>(pathOf(name), flushing));
    m_logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
}

std::filesystem::path LogFile::pathOf(const std::string& name) {
    return oxelRoot() / "log" / name;
}

void LogFile::checkFiles(const std::string& name) {
    const std::filesystem::path file = pathOf(name);
    checkPrivateFile(file);
    for (size_t index = 1; index <= kRotatedFiles; ++index) {
        checkPrivateFile(spdlog::sinks::rotating_file_sink_mt::calc_filename(file, index));
    }
}

void LogFile::write(std::string_view text) const {
    m_logger->info(oneLine(text));
}

void LogFile::flush() const {
    m_logger->flush();
}

}  // namespace Oxelkiv
