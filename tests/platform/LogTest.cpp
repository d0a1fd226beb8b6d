#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/trace/LogFile.h"
#include "platform/trace/Trace.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempRoot.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

/// What the file holds, without asking the trace to write what it holds first.
std::string onDisk(const fs::path& file) {
    std::ostringstream contents;
    contents << std::ifstream(file).rdbuf();
    return contents.str();
}

TEST(Trace, HoldsLinesBelowTheErrorsForASecondAtMostAndWritesAllAtTheClose) {
    ManualClock clock;
    const TempRoot root;
    const fs::path file = root.path() / "log/trace.log";
    TraceClient::open(kTraceWarning);

    KIV_WARN("a first warning");
    EXPECT_EQ(onDisk(file), "");
    clock.advance(std::chrono::seconds(1));
    clock.waitForSleepers(1);
    EXPECT_THAT(onDisk(file), HasSubstr("WARN -/57 [" + std::to_string(gettid()) + "] a first warning\n"));

    KIV_WARN("a second warning");
    KIV_ERROR("an error");
    EXPECT_THAT(onDisk(file), HasSubstr("a second warning\n"));
    EXPECT_THAT(onDisk(file), HasSubstr("ERROR -/57"));

    KIV_WARN("a last warning");
    EXPECT_THAT(onDisk(file), Not(HasSubstr("a last warning")));
    TraceClient::close();
    EXPECT_THAT(onDisk(file), HasSubstr("a last warning\n"));
    EXPECT_EQ(std::ranges::count(onDisk(file), '\n'), 4);
}

TEST(Trace, BeginsEachLineWithTheLevelServiceModuleAndThreadOfTheMomentAndWritesABadFormatAsItStands) {
    const TempRoot root;
    TraceClient::open(kTraceWarning);
    const std::string thread = " [" + std::to_string(gettid()) + "] ";
    const std::string longText(700, 'x');
    KIV_WARN("%s>>code %ld for %s", "first", 7, "NE=1");
    TraceClient::setSvcAgentName("kiv_agent");
    KIV_ERROR("second: %s", longText);
    TraceClient::traceFormat(kTraceWarning, 12, "third in module %d", 12);
    KIV_WARN("fourth %d and %s", "a text where a number goes", 4);
    TraceClient::trace(kTraceWarning, kKivModule, "fifth\nwith a line feed");
    KIV_WARN("sixth %ls: %lu of %u, %d%%", std::string("plain"), size_t{7}, -1, int64_t{-5'000'000'000});
    TraceClient::close();
    TraceClient::setSvcAgentName("-");

    std::vector<std::string> lines;
    std::istringstream written(onDisk(root.path() / "log/trace.log"));
    for (std::string line; std::getline(written, line);) lines.push_back(line.substr(24));  // without the time stamp
    EXPECT_THAT(lines,
                testing::ElementsAre("WARN -/57" + thread + "first>>code 7 for NE=1",
                                     "ERROR kiv_agent/57" + thread + "second: " + longText,
                                     "WARN kiv_agent/12" + thread + "third in module 12",
                                     "WARN kiv_agent/57" + thread + "fourth %d and %s",
                                     "WARN kiv_agent/57" + thread + "fifth\\nwith a line feed",
                                     "WARN kiv_agent/57" + thread + "sixth plain: 7 of 4294967295, -5000000000%"));
}

TEST(Trace, HoldsTheErrorsOfARequestUntilItsOutermostFrameEnds) {
    ManualClock clock;
    const TempRoot root;
    const fs::path file = root.path() / "log/trace.log";
    TraceClient::open(kTraceWarning);
    size_t writes = 0;
    setLogWriteHook([&](std::string_view name) { writes += name == "trace.log"; });
    {
        const RequestTrace request;
        KIV_ERROR("a first error");
        {
            const RequestTrace nested;
            KIV_ERROR("a nested error");
        }
        EXPECT_EQ(onDisk(file), "");
    }
    EXPECT_THAT(onDisk(file), HasSubstr("a first error\n"));
    EXPECT_THAT(onDisk(file), HasSubstr("a nested error\n"));
    EXPECT_EQ(writes, 1);
    {
        const RequestTrace request;
        KIV_WARN("a warning of a request without errors");
    }
    EXPECT_THAT(onDisk(file), Not(HasSubstr("a warning of a request")));
    setLogWriteHook({});
    TraceClient::close();
}

/// A process that traces and ends on a signal, before the trace's second has passed.
void traceAndEnd(void (*end)()) {
    TraceClient::open(kTraceWarning);
    const RequestTrace request;
    KIV_ERROR("an error before the end");
    KIV_WARN("a warning before the end");
    end();
}

TEST(Trace, WritesWhatItHoldsBeforeTheProcessEndsOnAFatalSignal) {
    const TempRoot root;
    const fs::path file = root.path() / "log/trace.log";
    const std::pair<const char*, void (*)()> ends[] = {
        {"abort", [] { std::abort(); }},
        {"fault",
         [] {
             volatile int* volatile nowhere = nullptr;
             *nowhere = 1;
         }},
        // Raised on this thread: sent to the process, the signal may reach a thread that the sanitizers do not know.
        {"sent", [] { ::raise(SIGBUS); }},
    };
    for (const auto& [name, end] : ends) {
#ifdef __SANITIZE_ADDRESS__
        // The address sanitizer keeps the faults to itself, for its report.
        if (name == std::string_view("fault")) continue;
#endif
        fs::remove(file);
        EXPECT_DEATH(traceAndEnd(end), "") << name;
        EXPECT_THAT(onDisk(file), HasSubstr("a warning before the end\n")) << name;
        EXPECT_THAT(onDisk(file), HasSubstr("an error before the end\n")) << name;
    }
}

TEST(LogFile, RotatesWithoutLosingALineOrFollowingALinkAtACopy) {
    const TempRoot root;
    const fs::path target = root.path() / "target";
    root.write("target", "precious\n");
    fs::create_symlink(target, root.path() / "log/test.2.log");

    constexpr int kLines = 45'000;
    const std::string text(1000, 'x');
    {
        const LogFile log("test.log", LogFile::Flushing::kOnRequest);
        for (int line = 0; line < kLines; ++line) log.write(text);
    }
    size_t lines = 0;
    for (const char* name : {"test.log", "test.1.log", "test.2.log"}) {
        const fs::path copy = root.path() / "log" / name;
        EXPECT_FALSE(fs::is_symlink(copy)) << name;
        EXPECT_LE(fs::file_size(copy), 20 << 20) << name;
        EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
        lines += std::ranges::count(onDisk(copy), '\n');
    }
    EXPECT_EQ(lines, kLines);
    EXPECT_EQ(onDisk(target), "precious\n");
}

TEST(LogFile, StampsEachLineAndEscapesEveryControlCharacterButTheTabSoThatNoTextForgesAnEntry) {
    const TempRoot root;
    struct Case {
        std::string text, line;
    };
    const Case cases[] = {
        {"forged\n2026-01-01 00:00:00.000 entry", "forged\\n2026-01-01 00:00:00.000 entry"},
        {"overwritten\r2026-01-01 00:00:00.000 entry", "overwritten\\x0d2026-01-01 00:00:00.000 entry"},
        {"coloured \x1b[31mred", "coloured \\x1b[31mred"},
        {std::string("nul \0 bell \a", 12), "nul \\x00 bell \\x07"},
        {"tab\tkept", "tab\tkept"},
        {"WARN agent\n/57 text\x7f\x80 ends\x01", "WARN agent\\n/57 text\x7f\x80 ends\\x01"},
    };
    {
        const LogFile log("test.log", LogFile::Flushing::kOnRequest);
        for (const auto& [text, line] : cases) log.write(text);
    }
    std::istringstream lines(onDisk(root.path() / "log/test.log"));
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    for (const auto& [text, expected] : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << expected;
        EXPECT_TRUE(std::regex_match(line.substr(0, 24), stamp)) << line;
        EXPECT_EQ(line.substr(24), expected);
    }
    std::string rest;
    EXPECT_FALSE(std::getline(lines, rest)) << rest;
}

/// A file size limit stands in for a full disk: past it a write fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_previousSignal(signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        const rlimit limit{.rlim_cur = bytes, .rlim_max = m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        signal(SIGXFSZ, m_previousSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    sighandler_t m_previousSignal;
};

TEST(LogFile, SaysToItsCallerWhenTheFileRefusesItsLines) {
    const TempRoot root;
    std::optional<FileSizeLimit> full(100);
    const LogFile log("test.log");
    EXPECT_NO_THROW(log.write("a short line"));
    EXPECT_THROW(log.write(std::string(200, 'x')), std::exception);
    full.reset();
    EXPECT_NO_THROW(log.write("a line after the disk has room again"));
    EXPECT_THAT(onDisk(root.path() / "log/test.log"), HasSubstr("room again\n"));
}

TEST(LogFile, DropsTheHeldLinesThatTheFileRefusedRatherThanWriteThemLater) {
    const TempRoot root;
    const LogFile log("test.log", LogFile::Flushing::kOnRequest);
    log.write("a line held when the disk was full");
    {
        const FileSizeLimit full(0);
        EXPECT_THROW(log.flush(), std::exception);
    }
    log.write("a line held once the disk has room again");
    log.flush();
    const std::string written = onDisk(root.path() / "log/test.log");
    EXPECT_THAT(written, Not(HasSubstr("disk was full")));
    EXPECT_THAT(written, HasSubstr("room again\n"));
}

TEST(Trace, WritesASummaryAtOnceEvenWhileARequestHoldsItsErrors) {
    ManualClock clock;
    const TempRoot root;
    TraceClient::open(kTraceWarning);
    {
        const RequestTrace request;
        TraceClient::trace(kTraceError, kKivModule, "a summary for the operator", true);
        EXPECT_THAT(onDisk(root.path() / "log/trace.log"),
                    HasSubstr("SUMMARY -/57 [" + std::to_string(gettid()) + "] a summary for the operator\n"));
    }
    TraceClient::close();
}

}  // namespace
}  // namespace Oxelkiv::test
