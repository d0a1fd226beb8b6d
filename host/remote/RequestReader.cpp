#include "host/remote/RequestReader.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <limits>
#include <string>

#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv {
namespace {

namespace http = boost::beast::http;

enum HttpStatus { kBadRequest = 400, kTooLarge = 413 };

constexpr std::string_view kBodyTooLarge = "body: larger than 64 MiB";
constexpr std::string_view kHeadersTooLarge = "headers: larger than 8 KiB";
constexpr std::string_view kTrailerTooLarge = "chunk line or trailer: too large";
constexpr std::string_view kBadLength = "Content-Length: not one decimal length, or beside Transfer-Encoding";
constexpr std::string_view kBadCoding = "Transfer-Encoding: not chunked once, or beside Content-Length";

/// The fields of the trailer in the last chunk, which the parser has read: its line, perhaps after the line break that
/// ends the data before it, then the fields, then an empty line.
size_t trailerBytes(std::string_view lastChunk) {
    constexpr std::string_view kLineEnd = "\r\n";
    if (lastChunk.starts_with(kLineEnd)) lastChunk.remove_prefix(kLineEnd.size());
    return lastChunk.size() - (lastChunk.find(kLineEnd) + kLineEnd.size()) - kLineEnd.size();
}

bool isDecimal(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

/// Whether the head declares, among decimal lengths, one over `kMaxBodyBytes`: the parser refuses a length that its
/// 64 bits do not hold as it refuses a malformed one.
bool declaresTooLarge(std::string_view head) {
    constexpr std::string_view kLineEnd = "\r\n";
    constexpr std::string_view kName = "content-length:";
    for (size_t at = head.find(kLineEnd); at != std::string_view::npos && at + kLineEnd.size() < head.size();) {
        const size_t start = at + kLineEnd.size();
        at = head.find(kLineEnd, start);
        const std::string_view line = head.substr(start, at == std::string_view::npos ? at : at - start);
        if (line.empty()) break;
        if (line.size() < kName.size() || !equalsIgnoreCase(line.substr(0, kName.size()), kName)) continue;
        std::string_view value = line.substr(kName.size());
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        value.remove_suffix(value.size() - (value.find_last_not_of(" \t") + 1));
        if (!isDecimal(value)) continue;
        value.remove_prefix(std::min(value.find_first_not_of('0'), value.size()));
        if (value.empty()) continue;
        if (value.size() > std::to_string(RequestReader::kMaxBodyBytes).size() ||
            std::stoull(std::string(value)) > RequestReader::kMaxBodyBytes) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct RequestReader::Parser {
    Parser() {
        // The reader bounds the line and the headers together; the parser bounds each alone.
        parser.header_limit(kMaxHeaderBytes + 1);
        parser.body_limit(std::numeric_limits<uint64_t>::max());  // `checkFraming` checks the declared length
        // Each `put` reads one piece: the headers, a chunk line, a part of the body, or the last chunk and its trailer.
        parser.eager(false);
    }

    http::request_parser<http::string_body> parser;
};

RequestReader::RequestReader() = default;
RequestReader::~RequestReader() = default;
RequestReader::RequestReader(RequestReader&&) noexcept = default;
RequestReader& RequestReader::operator=(RequestReader&&) noexcept = default;

void RequestReader::begin() {
    m_parser = std::make_unique<Parser>();
    m_headBytes = 0;
    m_admitted = false;
    m_refusal = {};
}

RequestReader::Step RequestReader::read(std::string& unread) {
    if (m_admitted && chunked()) growBody(bodyBytesFor(unread.size()));
    std::string_view rest = unread;
    const Step step = readFrom(rest);
    unread.erase(0, unread.size() - rest.size());
    return step;
}

RequestReader::Step RequestReader::readFrom(std::string_view& rest) {
    auto& parser = m_parser->parser;
    for (;;) {
        if (parser.is_header_done() && !m_admitted) return checkFraming();
        if (parser.is_done()) return Step::kWhole;
        if (rest.empty()) return Step::kMore;
        // A chunk line or the trailer has to come whole within the bound, and the parser looks for its end in all
        // that it is given.
        const bool chunkedBody = m_admitted && parser.chunked();
        const size_t window = chunkedBody ? std::min(rest.size(), kMaxHeaderBytes) : rest.size();
        const size_t bodyBefore = bodyBytes();
        const std::string_view given = rest.substr(0, window);
        boost::system::error_code error;
        size_t used = 0;
        try {
            used = parser.put(boost::asio::const_buffer(rest.data(), window), error);
        } catch (const std::exception& failure) {
            KIV_WARN("RequestReader::read>> a request cannot be read: %s", failure.what());
            return refuse(kBadRequest, "request: cannot be read");
        }
        const std::string_view piece = rest.substr(0, used);
        rest.remove_prefix(used);
        if (!m_admitted) {
            m_headBytes += used;
            if (m_headBytes > kMaxHeaderBytes) return refuse(kBadRequest, kHeadersTooLarge);
        } else if (chunkedBody && parser.is_done() && bodyBytes() == bodyBefore &&
                   m_headBytes + trailerBytes(piece) > kMaxHeaderBytes) {
            return refuse(kBadRequest, kTrailerTooLarge);
        }
        if (error == http::error::need_more) {
            // What is left is what the parser needs whole: the rest of the headers, a chunk line or the trailer.
            if (rest.size() <= kMaxHeaderBytes - (m_admitted ? 0 : m_headBytes)) return Step::kMore;
            return refuse(kBadRequest, m_admitted ? kTrailerTooLarge : kHeadersTooLarge);
        }
        if (error == http::error::body_limit) return refuse(kTooLarge, kBodyTooLarge);
        if (error == http::error::header_limit) return refuse(kBadRequest, kHeadersTooLarge);
        if (error == http::error::bad_content_length) {
            if (!m_admitted && declaresTooLarge(given)) return refuse(kTooLarge, kBodyTooLarge);
            return refuse(kBadRequest, kBadLength);
        }
        if (error == http::error::bad_transfer_encoding) return refuse(kBadRequest, kBadCoding);
        if (error) return refuse(kBadRequest, "bad request");
    }
}

/// Once the headers are in: a body is framed by one decimal length or by `chunked` alone, and holds at most
/// `kMaxBodyBytes`. The parser itself refuses conflicting lengths, an empty one, and one beside a coding.
RequestReader::Step RequestReader::checkFraming() {
    const auto& parser = m_parser->parser;
    const auto& request = parser.get();
    const auto codings = request.equal_range(http::field::transfer_encoding);
    if (codings.first != codings.second &&
        (std::next(codings.first) != codings.second || !boost::beast::iequals(codings.first->value(), "chunked"))) {
        return refuse(kBadRequest, kBadCoding);
    }
    const auto lengths = request.equal_range(http::field::content_length);
    if (!std::all_of(lengths.first, lengths.second, [](const auto& field) { return isDecimal(field.value()); })) {
        return refuse(kBadRequest, kBadLength);
    }
    if (parser.content_length().value_or(0) > kMaxBodyBytes) return refuse(kTooLarge, kBodyTooLarge);
    return Step::kHeaders;
}

void RequestReader::admit() {
    m_admitted = true;
    m_parser->parser.body_limit(kMaxBodyBytes);
}

bool RequestReader::chunked() const {
    return m_parser->parser.chunked();
}

uint64_t RequestReader::declaredLength() const {
    return m_parser->parser.content_length().value_or(0);
}

bool RequestReader::expectsContinue() const {
    return (chunked() || declaredLength() > 0) &&
           boost::beast::iequals(m_parser->parser.get()[http::field::expect], "100-continue");
}

size_t RequestReader::bodyBytes() const {
    return m_parser->parser.get().body().size();
}

/// Gives a chunked body's buffer room for this many bytes, once for all that has come. A string doubles its room as it
/// grows, and reserves so too; a new one reserves only what it is asked for.
void RequestReader::growBody(size_t bytes) {
    std::string& body = m_parser->parser.get().body();
    if (bytes <= body.capacity()) return;
    std::string grown;
    grown.reserve(bytes);
    grown.append(body);
    body.swap(grown);
}

size_t RequestReader::bodyBytesFor(size_t more) const {
    if (!chunked()) return declaredLength();
    const std::string& body = m_parser->parser.get().body();
    const size_t needed = body.size() + more;
    if (needed <= body.capacity()) return body.capacity();
    return std::min(std::max(needed, body.capacity() + body.capacity() / 4), kMaxBodyBytes);
}

RequestReader::Request RequestReader::take() {
    auto message = m_parser->parser.release();
    m_parser.reset();
    return {.method = std::string(message.method_string()),
            .target = std::string(message.target()),
            .body = std::move(message.body()),
            .keepAlive = message.keep_alive(),
            .knowsChunks = message.version() >= 11};
}

RequestReader::Step RequestReader::refuse(int status, std::string_view reason) {
    m_refusal = {status, reason};
    m_parser.reset();
    return Step::kRefused;
}

}  // namespace Oxelkiv
