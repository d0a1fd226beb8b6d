#include "platform/trace/LogFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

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

std::filesystem::path rotatedName(const std::filesystem::path& file, size_t index) {
    if (index == 0) return file;
    return file.parent_path() / fmt::format("{}.{}{}", file.stem().native(), index, file.extension().native());
}

// ---- The text of a line

bool isControl(unsigned char c) {
    return c < ' ' && c != '\t';
}

/// Whether `text` may hold a control character: it holds one, or a tab. Looks at eight bytes at a time.
bool mayHoldControl(std::string_view text) {
    constexpr uint64_t kEachByte = 0x0101010101010101;
    uint64_t below = 0;
    size_t at = 0;
    for (uint64_t word; at + sizeof word <= text.size(); at += sizeof word) {
        std::memcpy(&word, text.data() + at, sizeof word);
        below |= (word - kEachByte * ' ') & ~word & (kEachByte * 0x80);  // a high bit for a byte below ' ', or more
    }
    for (; at < text.size(); ++at) below |= static_cast<unsigned char>(text[at]) < ' ';
    return below != 0;
}

/// The size of `text` once its control characters are escaped: "\n" for a line feed, "\x1b" for the others.
size_t escapedSize(std::string_view text) {
    size_t size = text.size();
    if (!mayHoldControl(text)) return size;
    for (const unsigned char c : text) size += isControl(c) ? (c == '\n' ? 1 : 3) : 0;
    return size;
}

/// Puts `text` at `out` and gives the end.
char* putPlain(std::string_view text, char* out) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

/// Puts `text` at `out`, escaped, and gives the end.
char* putEscaped(std::string_view text, char* out) {
    for (const unsigned char c : text) {
        if (c == '\n') {
            out = putPlain("\\n", out);
        } else if (isControl(c)) {
            out = fmt::format_to(out, "\\x{:02x}", c);
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    return out;
}

/// The time stamp of a line, "2026-01-01 00:00:00.000 " in local time. The part up to the seconds is worked out once
/// for each second.
class TimeStamp {
public:
    static constexpr size_t kSize = 24;

    /// Puts the stamp of `now` at `out`.
    void put(std::chrono::system_clock::time_point now, char* out) {
        const auto second = std::chrono::floor<std::chrono::seconds>(now);
        if (second != m_second) {
            const std::time_t time = std::chrono::system_clock::to_time_t(second);
            std::tm local{};
            ::localtime_r(&time, &local);
            std::strftime(m_seconds.data(), m_seconds.size(), "%Y-%m-%d %H:%M:%S", &local);
            m_second = second;
        }
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - second).count();
        std::memcpy(out, m_seconds.data(), kSize - 5);
        const char stamp[] = {'.', digit(millis / 100), digit(millis / 10 % 10), digit(millis % 10), ' '};
        std::memcpy(out + kSize - 5, stamp, sizeof stamp);
    }

private:
    static char digit(int64_t value) { return static_cast<char>('0' + value); }

    std::chrono::system_clock::time_point m_second;
    std::array<char, kSize - 4> m_seconds{};  ///< of `m_second`, up to the seconds, with a terminating zero
};

}  // namespace

// ---- The file

/// The file and its rotated copies, and the lines that it holds. Those lie in a block that never moves, so that a
/// handler of a fatal signal can write them. Each line is put together once, where it is held.
class RotatingFile {
public:
    RotatingFile(std::filesystem::path file, LogFile::Flushing flushing);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    /// Puts the line of `text`, stamped with `time`, where it is held, or writes it when it does not fit.
    void write(std::chrono::system_clock::time_point time, std::string_view text);
    void flush();
    /// Async-signal-safe: takes no lock and allocates nothing.
    void writeHeldAtFatalSignal() const noexcept;

private:
    void open();
    void putLine(std::chrono::system_clock::time_point time, std::string_view text, bool escaped, char* out);
    void writeHeld();
    void writeLines(std::string_view lines);
    void rotate();
    void removeOldest();

    const std::filesystem::path m_file;
    const size_t m_capacity;
    const std::unique_ptr<char[]> m_held;
    std::atomic<size_t> m_heldSize = 0;
    std::atomic<int> m_descriptorNumber = -1;  ///< that of `m_descriptor`, for a handler of a fatal signal
    FileDescriptor m_descriptor;
    size_t m_size = 0;  ///< of the file, without the held lines
    TimeStamp m_stamp;
    std::string m_line;      ///< of a line that is not held, kept for its memory
    std::jthread m_remover;  ///< that removes the copy that fell out last
};

namespace {

/// The files that hold lines, for `LogFile::writeHeldAtFatalSignal`.
std::array<std::atomic<RotatingFile*>, kMaxHoldingFiles> g_holdingFiles;

}  // namespace

RotatingFile::RotatingFile(std::filesystem::path file, LogFile::Flushing flushing)
    : m_file(std::move(file)),
      m_capacity(flushing == LogFile::Flushing::kEachLine ? 0 : kMaxHeldBytes),
      m_held(std::make_unique_for_overwrite<char[]>(m_capacity)) {
    open();
    if (m_capacity == 0) return;
    for (std::atomic<RotatingFile*>& slot : g_holdingFiles) {
        RotatingFile* empty = nullptr;
        if (slot.compare_exchange_strong(empty, this)) break;
    }
}

RotatingFile::~RotatingFile() {
    for (std::atomic<RotatingFile*>& slot : g_holdingFiles) {
        RotatingFile* self = this;
        slot.compare_exchange_strong(self, nullptr);
    }
    try {
        writeHeld();
    } catch (...) {
        // Nobody is left to tell.
    }
}

void RotatingFile::write(std::chrono::system_clock::time_point time, std::string_view text) {
    const size_t size = TimeStamp::kSize + escapedSize(text) + 1;
    const bool escaped = size != TimeStamp::kSize + text.size() + 1;
    const size_t stored = m_size + m_heldSize;
    if (stored > 0 && stored + size > kMaxFileBytes) rotate();
    if (m_heldSize + size > m_capacity) writeHeld();
    if (size > m_capacity) {
        m_line.resize(size);
        putLine(time, text, escaped, m_line.data());
        return writeLines(m_line);
    }
    putLine(time, text, escaped, m_held.get() + m_heldSize);
    m_heldSize.store(m_heldSize + size, std::memory_order_release);
}

void RotatingFile::flush() {
    writeHeld();
}

void RotatingFile::writeHeldAtFatalSignal() const noexcept {
    const size_t size = m_heldSize.load(std::memory_order_acquire);
    const int descriptor = m_descriptorNumber.load(std::memory_order_relaxed);
    for (size_t written = 0; written < size;) {
        const ssize_t step = ::write(descriptor, m_held.get() + written, size - written);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return;
        written += step;
    }
}

void RotatingFile::open() {
    m_descriptor = openPrivateFile(m_file, O_WRONLY | O_CREAT | O_APPEND);
    m_descriptorNumber = m_descriptor.get();
    struct stat status {};
    m_size = ::fstat(m_descriptor.get(), &status) == 0 ? status.st_size : 0;
}

void RotatingFile::putLine(std::chrono::system_clock::time_point time, std::string_view text, bool escaped, char* out) {
    m_stamp.put(time, out);
    out += TimeStamp::kSize;
    if (escaped) {
        out = putEscaped(text, out);
    } else {
        out = putPlain(text, out);
    }
    *out = '\n';
}

/// Lines that cannot be written are dropped, so that a full disk does not also fill the memory.
void RotatingFile::writeHeld() {
    const ScopeExit forget([&] { m_heldSize.store(0, std::memory_order_release); });
    writeLines({m_held.get(), m_heldSize});
}

void RotatingFile::writeLines(std::string_view lines) {
    if (lines.empty()) return;
    runLogWriteHook(m_file);
    writeAll(m_descriptor, lines, m_file);
    m_size += lines.size();
}

/// A copy that cannot be renamed is left, and the file goes on growing rather than losing lines.
void RotatingFile::rotate() {
    writeHeld();
    removeOldest();
    for (size_t index = kRotatedFiles; index > 0; --index) {
        renamePrivateFile(rotatedName(m_file, index - 1), rotatedName(m_file, index));
    }
    open();
}

/// Taking a large file's blocks back costs the file system milliseconds, which a thread that writes a line should not
/// wait for: the oldest copy is moved aside, as the copy after the last, and removed on a thread of its own.
void RotatingFile::removeOldest() {
    m_remover = {};
    const std::filesystem::path doomed = rotatedName(m_file, kRotatedFiles + 1);
    if (!renamePrivateFile(rotatedName(m_file, kRotatedFiles), doomed)) return;
    m_remover = std::jthread([doomed] { removePrivateFile(doomed); });
}

// ---- LogFile

namespace {

/// Hands each message of a logger to its file, which stamps it with the message's time.
class FileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit FileSink(RotatingFile& file) : m_file(file) {}

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        m_file.write(message.time, {message.payload.data(), message.payload.size()});
    }
    void flush_() override { m_file.flush(); }

private:
    RotatingFile& m_file;
};

}  // namespace

void setLogWriteHook(LogWriteHook hook) {
    const std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
    g_hookIsSet = g_hook != nullptr;
}

void LogFile::writeHeldAtFatalSignal() noexcept {
    for (const std::atomic<RotatingFile*>& slot : g_holdingFiles) {
        if (const RotatingFile* file = slot.load()) file->writeHeldAtFatalSignal();
    }
}

LogFile::LogFile(const std::string& name, Flushing flushing)
    : m_file(std::make_unique<RotatingFile>(pathOf(name), flushing)),
      m_logger(std::make_shared<spdlog::logger>(name, std::make_shared<FileSink>(*m_file))) {
    m_logger->set_level(spdlog::level::trace);
    m_logger->set_error_handler([this](const std::string& failure) { m_failure = failure; });
}

LogFile::~LogFile() = default;

std::filesystem::path LogFile::pathOf(const std::string& name) {
    return oxelRoot() / "log" / name;
}

void LogFile::checkFiles(const std::string& name) {
    const std::filesystem::path file = pathOf(name);
    checkPrivateFile(file);
    for (size_t index = 1; index <= kRotatedFiles; ++index) checkPrivateFile(rotatedName(file, index));
}

void LogFile::write(std::string_view text) const {
    m_logger->log(spdlog::level::info, spdlog::string_view_t(text.data(), text.size()));
    throwFailure();
}

void LogFile::flush() const {
    m_logger->flush();
    throwFailure();
}

void LogFile::throwFailure() const {
    if (!m_failure.empty()) throw std::runtime_error(std::exchange(m_failure, {}));
}

}  // namespace Oxelkiv
