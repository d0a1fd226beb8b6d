#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Oxelkiv {

/// Reads the requests of one connection, one at a time, from the bytes that its owner feeds it: it keeps a request's
/// line, headers, chunk lines and trailer within their bound, checks the framing of the body once the headers are in,
/// and reads the body only after its owner has admitted it. It reads no socket and keeps no time. Not thread-safe: its
/// connection's owner alone calls it.
class RequestReader {
public:
    /// The line and headers of a request hold at most this many bytes, and so does each chunk line; the trailer holds
    /// only what the headers left of them. More gives 400.
    static constexpr size_t kMaxHeaderBytes = 8192;
    /// The most that a body may hold; more gives 413.
    static constexpr size_t kMaxBodyBytes = 64 << 20;

    enum class Step {
        kMore,     ///< Waits for more bytes.
        kHeaders,  ///< The headers have come and the framing is sound; the body comes once it is admitted.
        kWhole,    ///< The request has come whole, to be taken.
        kRefused,  ///< It cannot be read, for the reason that `refusal` gives; the connection should end.
    };

    /// Why a request cannot be read, with the status of its answer.
    struct Refusal {
        int status = 0;
        std::string_view reason;
    };

    /// A request that has come whole.
    struct Request {
        std::string method;  ///< As the client wrote it, such as "POST".
        std::string target;  ///< With its query.
        std::string body;
        bool keepAlive = false;
    };

    RequestReader();
    ~RequestReader();
    RequestReader(RequestReader&&) noexcept;
    RequestReader& operator=(RequestReader&&) noexcept;

    /// Forgets the request being read, if any, and reads a new one from the bytes that follow.
    void begin();

    /// Reads what it can of `unread` and erases what it used; what is left waits for more. Never throws.
    Step read(std::string& unread);

    /// After `kHeaders`: the body may come.
    void admit();

    /// After `kHeaders`, what the headers say of the body.
    bool chunked() const;
    uint64_t declaredLength() const;  ///< 0 for a chunked body.
    bool expectsContinue() const;     ///< Set when a body follows and the client waits for `100 Continue` to send it.

    /// What the body holds in memory once `more` bytes of it have come: its declared length, or for a chunked body
    /// what has come and up to a quarter more, as its buffer grows.
    size_t bodyBytesFor(size_t more) const;

    /// After `kRefused`.
    Refusal refusal() const { return m_refusal; }

    /// After `kWhole`: the request, which the reader then forgets.
    Request take();

private:
    struct Parser;

    Step readFrom(std::string_view& rest);
    size_t bodyBytes() const;
    void growBody(size_t bytes);
    Step refuse(int status, std::string_view reason);
    Step checkFraming();

    std::unique_ptr<Parser> m_parser;
    size_t m_headBytes = 0;  ///< Of the line and the headers.
    bool m_admitted = false;
    Refusal m_refusal;
};

}  // namespace Oxelkiv
