#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace Oxelkiv {

class RotatingFile;

/// A rotating file in the installation's log folder, with one line per entry that begins with the local time to the
/// millisecond, "2026-01-01 00:00:00.000 ". It and its rotated copies, "<stem>.1<extension>" the newest, are opened as
/// the installation's own files are (PrivateFiles.h): never through a symbolic link, made with mode 0600, and only
/// appended to when they are regular files of the installation's owner that no one else may write. The owner serialises
/// the calls, but for `writeHeldAtFatalSignal`.
class LogFile {
public:
    enum class Flushing {
        kEachLine,   ///< every line reaches the file before `write` returns
        kOnRequest,  ///< lines are held until `flush`, the destructor, or until enough have gathered
    };

    /// Opens `$OXEL_ROOT/log/<name>` for appending; throws `std::exception` when that fails.
    explicit LogFile(const std::string& name, Flushing flushing = Flushing::kEachLine);
    /// Writes what is held; lines that the file refuses then are lost.
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    /// `$OXEL_ROOT/log/<name>`.
    static std::filesystem::path pathOf(const std::string& name);

    /// Throws `std::exception` with one line when the file or one of its rotated copies is one that the log would
    /// refuse to open; missing ones pass.
    static void checkFiles(const std::string& name);

    /// Writes one line, of `text`. Control characters are escaped, so that no text can forge an
    /// entry. Throws `std::exception` when the file refuses the lines that it writes: this one, or those held before
    /// it, which are then dropped, so that a full disk does not also fill the memory.
    void write(std::string_view text) const;

    /// Hands the lines that are held to the file; throws as `write` does.
    void flush() const;

    /// Hands the lines that the files hold to them with write(2) alone, taking no lock and allocating nothing: for a
    /// handler of a fatal signal, after which the process ends. Lines that another thread adds or writes meanwhile may
    /// be lost or written twice, and only the first four files that hold lines at once are written.
    static void writeHeldAtFatalSignal() noexcept;

private:
    /// Throws what the logger reported of the call just made, if anything.
    void throwFailure() const;

    std::unique_ptr<RotatingFile> m_file;
    std::shared_ptr<spdlog::logger> m_logger;  ///< hands each line to `m_file`
    mutable std::string m_failure;             ///< what the logger reported of the call being made
};

/// Sees each write of lines to a log file, with the file's name, as it is made, on the writing thread and under the
/// file owner's serialisation; it must not write to a log. This is where tests count the writes that a log takes.
using LogWriteHook = std::function<void(std::string_view file)>;

/// Replaces the hook; an empty function removes it.
void setLogWriteHook(LogWriteHook hook);

}  // namespace Oxelkiv
