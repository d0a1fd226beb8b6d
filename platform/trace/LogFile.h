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

/// A rotating file in the installation's log folder, with one time-stamped line per entry. It and its rotated copies
/// are opened as the installation's own files are (PrivateFiles.h): never through a symbolic link, made with mode
/// 0600, and only appended to when they are regular files of the installation's owner that no one else may write.
/// Thread-safe.
class LogFile {
public:
    enum class Flushing {
        kEachLine,   ///< every line reaches the file before `write` returns
        kOnRequest,  ///< lines are held until `flush`, the destructor, or until enough have gathered
    };

    /// Opens `$OXEL_ROOT/log/<name>` for appending; throws `std::exception` when that fails.
    explicit LogFile(const std::string& name, Flushing flushing = Flushing::kEachLine);

    /// `$OXEL_ROOT/log/<name>`.
    static std::filesystem::path pathOf(const std::string& name);

    /// Throws `std::exception` with one line when the file or one of its rotated copies is one that the log would
    /// refuse to open; missing ones pass.
    static void checkFiles(const std::string& name);

    /// Writes one line. Control characters are escaped, so that no text can forge an entry.
    void write(std::string_view text) const;

    /// Hands the lines that are held to the file.
    void flush() const;

    /// Hands the lines that the files hold to them with write(2) alone, taking no lock and allocating nothing: for a
    /// handler of a fatal signal, after which the process ends. Lines that another thread adds or writes meanwhile may
    /// be lost or written twice, and only the first four files that hold lines at once are written.
    static void writeHeldAtFatalSignal() noexcept;

private:
    std::shared_ptr<spdlog::logger> m_logger;
};

/// Sees each write of lines to a log file, with the file's name, as it is made, on the writing thread and under the
/// file's lock; it must not write to a log. This is where tests count the writes that a log takes.
using LogWriteHook = std::function<void(std::string_view file)>;

/// Replaces the hook; an empty function removes it.
void setLogWriteHook(LogWriteHook hook);

}  // namespace Oxelkiv
