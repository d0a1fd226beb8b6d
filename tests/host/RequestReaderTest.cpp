#include <gtest/gtest.h>

#include "host/remote/RequestReader.h"
#include "platform/util/Text.h"
#include "tests/support/Garbage.h"

namespace Oxelkiv::test {
namespace {

using Step = RequestReader::Step;

/// What a reader makes of the bytes, fed in pieces that end at `cuts`: each request that came whole, then how the
/// reading stopped.
std::string readAll(std::string_view bytes, const std::vector<size_t>& cuts = {}) {
    RequestReader reader;
    reader.begin();
    std::string unread;
    std::string outcome;
    size_t from = 0;
    for (size_t piece = 0; piece <= cuts.size(); ++piece) {
        const size_t to = piece < cuts.size() ? cuts[piece] : bytes.size();
        unread.append(bytes.substr(from, to - from));
        from = to;
        for (Step step; (step = reader.read(unread)) != Step::kMore;) {
            if (step == Step::kHeaders) {
                reader.admit();
            } else if (step == Step::kWhole) {
                const RequestReader::Request request = reader.take();
                EXPECT_LE(request.body.size(), RequestReader::kMaxBodyBytes);
                outcome +=
                    formatText("%s %s %d [%s]\n", request.method, request.target, request.keepAlive, request.body);
                reader.begin();
            } else {
                const RequestReader::Refusal refusal = reader.refusal();
                EXPECT_TRUE(refusal.status == 400 || refusal.status == 413) << refusal.status;
                return outcome + formatText("refused %d: %s", refusal.status, refusal.reason);
            }
        }
    }
    return outcome + "waits for more";
}

/// A chunked body of `body`, in chunks of random sizes, some with extensions, and a trailer.
std::string chunked(std::string_view body, Garbage& garbage) {
    std::string framed;
    while (!body.empty()) {
        const size_t size = std::min<size_t>(body.size(), 1 + garbage.below(12));
        framed += formatText("%zx%s\r\n", size, garbage.below(4) ? "" : ";name=value");
        framed.append(body.substr(0, size)).append("\r\n");
        body.remove_prefix(size);
    }
    framed += "0\r\n";
    for (int fields = garbage.below(3); fields > 0; --fields)
        framed += "X-Sum: " + garbage.from("0123456789", 8) + "\r\n";
    return framed + "\r\n";
}

/// A request of any kind that the interface reads, sound.
std::string request(Garbage& garbage) {
    const std::string body = garbage.from(R"({}[]"a:, 019)", 40);
    const std::string head = garbage.below(3) ? "POST /Fuzz/Nothing" : "GET /?query";
    const std::string version = garbage.below(5) ? " HTTP/1.1\r\n" : " HTTP/1.0\r\nConnection: keep-alive\r\n";
    const std::string expect = garbage.below(4) ? "" : "Expect: 100-continue\r\n";
    switch (garbage.below(3)) {
        case 0: return head + version + expect + "\r\n";
        case 1: return head + version + expect + formatText("Content-Length: %zu\r\n\r\n", body.size()) + body;
        default: return head + version + expect + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, garbage);
    }
}

/// Cut points of `bytes`, in order, at random.
std::vector<size_t> randomCuts(size_t size, Garbage& garbage) {
    std::vector<size_t> cuts;
    for (int count = garbage.below(8); count > 0 && size > 0; --count) cuts.push_back(garbage.below(size + 1));
    std::ranges::sort(cuts);
    return cuts;
}

TEST(RequestReader, ReadsRandomAndDamagedRequestsAlikeHoweverTheirBytesAreSplit) {
    constexpr int kInputs = 20000;
    Garbage garbage(29);
    for (int i = 0; i < kInputs; ++i) {
        std::string bytes;
        switch (i % 4) {
            case 0: bytes = garbage.bytes(200); break;
            case 1: bytes = request(garbage); break;
            default:
                for (int count = 1 + garbage.below(3); count > 0; --count) bytes += request(garbage);
                bytes = garbage.damaged(bytes);
        }
        // A fault in a head that has come in pieces shows only once the head has ended, and in one that has come
        // whole as soon as the parser reads it; the end of a head makes both show it.
        bytes += "\r\n\r\n";
        const std::string whole = readAll(bytes);
        ASSERT_EQ(readAll(bytes, randomCuts(bytes.size(), garbage)), whole) << i << ": " << bytes;
    }
}

TEST(RequestReader, ReadsPipelinedRequestsAlikeWhereverTheyAreSplit) {
    Garbage garbage(9);
    std::string bytes;
    for (int i = 0; i < 6; ++i) bytes += request(garbage);
    const std::string whole = readAll(bytes);
    EXPECT_EQ(std::ranges::count(whole, '\n'), 6) << whole;
    EXPECT_TRUE(whole.ends_with("waits for more")) << whole;
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        ASSERT_EQ(readAll(bytes, {cut}), whole) << "cut at " << cut;
        ASSERT_EQ(readAll(bytes, {cut / 2, cut}), whole) << "cut at " << cut / 2 << " and " << cut;
    }
}

TEST(RequestReader, BoundsTheHeadersAndTheChunkLinesAndTrailerByWhatTheHeadersLeftOf8KiB) {
    constexpr size_t kBound = RequestReader::kMaxHeaderBytes;
    const std::string line = "POST /Fuzz/Nothing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n";
    /// A head of `bytes` together, its line included.
    const auto head = [&](size_t bytes) {
        return line + "X-Pad: " + std::string(bytes - line.size() - 11, 'h') + "\r\n\r\n";
    };
    /// The last chunk and a trailer of `bytes`.
    const auto trailer = [](size_t bytes) { return "0\r\nX-Sum: " + std::string(bytes - 9, 't') + "\r\n\r\n"; };
    /// Extensions of a chunk, of `bytes`.
    const auto extensions = [](size_t bytes) { return ";a=" + std::string(bytes - 3, 'v'); };
    const std::string served = "POST /Fuzz/Nothing 1 [{}]\nwaits for more";
    const std::string refusedHead = "refused 400: headers: larger than 8 KiB";
    const std::string refusedTrailer = "refused 400: chunk line or trailer: too large";
    const std::pair<std::string, std::string> cases[] = {
        {head(kBound) + "2\r\n{}\r\n0\r\n\r\n", served},
        {head(kBound + 1) + "2\r\n{}\r\n0\r\n\r\n", refusedHead},
        {head(4096) + "2\r\n{}\r\n" + trailer(kBound - 4096), served},
        {head(4096) + "2\r\n{}\r\n" + trailer(kBound - 4095), refusedTrailer},
        {head(kBound) + "2" + extensions(kBound - 3) + "\r\n{}\r\n0\r\n\r\n", served},
        {head(kBound) + "2" + extensions(kBound - 2) + "\r\n{}\r\n0\r\n\r\n", refusedTrailer},
        {head(200) + "2\r\n{}\r\n0\r\nX-Sum: " + std::string(65536, 't') + "\r\n\r\n", refusedTrailer},
        {head(200) + "2\r\n{}\r\n0\r\n" +
             [] {
                 std::string fields;
                 for (int i = 0; i < 1'000'000; ++i) fields += "X: y\r\n";
                 return fields;
             }() +
             "\r\n",
         refusedTrailer},
    };
    for (const auto& [bytes, outcome] : cases) {
        EXPECT_EQ(readAll(bytes), outcome) << bytes.size();
        EXPECT_EQ(readAll(bytes, {bytes.size() / 2}), outcome) << bytes.size();
    }
}

}  // namespace
}  // namespace Oxelkiv::test
