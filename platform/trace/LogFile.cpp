#include "platform/trace/LogFile.h"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
/// The most files that hold lines at once and are written at a fatal signal.
constexpr size_t kMaxHoldingFiles = 4;

std::mutex g_hookMutex;
LogWriteHook g_hook;
std::atomic<bool> g_hookIsSet;

void runLogWriteHook(const std::filesystem::path& file) {
    if (!g_hookIsSet) return;
    const std::lock_guard lock(g_hookMutex);
    if (g_hook) g_hook(file.filename().native());
}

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

class RotatingSink;
/// The sinks that hold lines, for `LogFile::writeHeldAtFatalSignal`.
std::array<std::atomic<RotatingSink*>, kMaxHoldingFiles> g_holdingSinks;

/// The file and its rotated copies, "<stem>.1<extension>" the newest, opened as the installation's own files are.
/// The held lines lie in a block that never moves, so that a handler of a fatal signal can write them.
class RotatingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    RotatingSink(std::filesystem::path file, LogFile::Flushing flushing)
        : m_file(std::move(file)), m_flushing(flushing) {
        open();
        if (m_flushing == LogFile::Flushing::kEachLine) return;
        for (std::atomic<RotatingSink*>& slot : g_holdingSinks) {
            RotatingSink* empty = nullptr;
            if (slot.compare_exchange_strong(empty, this)) break;
        }
    }

    ~RotatingSink() override {
        for (std::atomic<RotatingSink*>& slot : g_holdingSinks) {
            RotatingSink* self = this;
            slot.compare_exchange_strong(self, nullptr);
        }
        try {
            flush_();
        } catch (...) {
            // Nobody is left to tell.
        }
    }

    /// Async-signal-safe: takes no lock and allocates nothing.
    void writeHeldAtFatalSignal() const noexcept {
        const size_t size = m_heldSize.load(std::memory_order_acquire);
        const int descriptor = m_descriptorNumber.load(std::memory_order_relaxed);
        for (size_t written = 0; written < size;) {
            const ssize_t step = ::write(descriptor, m_held.get() + written, size - written);
            if (step < 0 && errno == EINTR) continue;
            if (step <= 0) return;
            written += step;
        }
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        const size_t stored = m_size + m_heldSize;
        if (stored > 0 && stored + line.size() > kMaxFileBytes) rotate();
        if (m_heldSize + line.size() > m_capacity) flush_();
        if (line.size() > m_capacity) return writeLines({line.data(), line.size()});
        std::memcpy(m_held.get() + m_heldSize, line.data(), line.size());
        m_heldSize.store(m_heldSize + line.size(), std::memory_order_release);
    }

    /// Lines that cannot be written are dropped, so that a full disk does not also fill the memory.
    void flush_() override {
        const ScopeExit forget([&] { m_heldSize.store(0, std::memory_order_release); });
        writeLines({m_held.get(), m_heldSize});
    }

private:
    void open() {
        m_descriptor = openPrivateFile(m_file, O_WRONLY | O_CREAT | O_APPEND);
        m_descriptorNumber = m_descriptor.get();
        struct stat status {};
        m_size = ::fstat(m_descriptor.get(), &status) == 0 ? status.st_size : 0;
    }

    void writeLines(std::string_view lines) {
        if (lines.empty()) return;
        runLogWriteHook(m_file);
        writeAll(m_descriptor, lines, m_file);
        m_size += lines.size();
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
    std::atomic<int> m_descriptorNumber = -1;  ///< that of `m_descriptor`, for a handler of a fatal signal
    size_t m_size = 0;
    const size_t m_capacity = m_flushing == LogFile::Flushing::kEachLine ? 0 : kMaxHeldBytes;
    const std::unique_ptr<char[]> m_held = std::make_unique_for_overwrite<char[]>(m_capacity);
    std::atomic<size_t> m_heldSize = 0;
};

}  // namespace

void setLogWriteHook(LogWriteHook hook) {
    const std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
    g_hookIsSet = g_hook != nullptr;
}

void LogFile::writeHeldAtFatalSignal() noexcept {
    for (const std::atomic<RotatingSink*>& slot : g_holdingSinks) {
        if (const RotatingSink* sink = slot.load()) sink->writeHeldAtFatalSignal();
    }
}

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
