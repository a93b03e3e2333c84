#pragma once

// HttpFileServer: a lean HTTP/1.1 server for files and short fixed answers, on a thread of its own.
//
// It is built for many small requests: non-blocking sockets under one epoll loop, keep-alive and
// pipelined requests, a file body read once into the answer (sent with sendfile when it is
// large), and a fixed set of response headers. Requests are parsed strictly (`parseHttpRequestHead`)
// with limits on the request line, the header section and the number of headers; a bad request
// is answered with its status and the connection closed. A connection that sends nothing soon
// after it opens, whose request head does not arrive in time, whose answer cannot be written in
// time, or that stays idle too long is closed; the deadlines are measured on the `Clock` that was
// current at `serve`. Idle connections cannot lock clients out: when the server or one address
// holds its share, a new connection takes the place of the longest held one that never brought a
// whole request.
//
// The handler runs on the server's thread, one request at a time, never on the loop thread: it may
// only read state that stays fixed while the server runs, or state it guards itself.

#include "base/clock.h"
#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

/// One "bytes=" range of a body.
struct ByteRange {
    std::int64_t first;
    std::int64_t last; // inclusive
};

/// The range a "Range" header asks of a body of `size` bytes: none when the header does not apply
/// (the whole body is served), a range with first > last when it cannot be satisfied.
std::optional<ByteRange> parseByteRange(std::string_view header, std::int64_t size);

/// The limits a request head must keep.
struct HttpHeadLimits {
    std::size_t requestLine = 8 * 1024;  // bytes, without the line end
    std::size_t headSection = 16 * 1024; // bytes of the whole head, the request line included
    std::size_t headerCount = 100;
    std::int64_t contentLength = 1024 * 1024; // a body is read and dropped; a longer one is refused
};

/// The head of one request. The views point into the text given to `parseHttpRequestHead`.
struct HttpRequestHead {
    std::string_view method;
    std::string_view target; // as sent
    /// The target's path decoded once, its dot segments folded first; the query and fragment cut.
    std::string path;
    int minorVersion = 1;                                               // HTTP/1.0 or HTTP/1.1
    std::vector<std::pair<std::string_view, std::string_view>> headers; // values without outer blanks
    std::int64_t contentLength = 0;
    bool keepAlive = true;

    /// The first value of a header, its name compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
    void clear();
};

struct HttpHeadParse {
    enum class State { incomplete, complete, bad };
    State state = State::incomplete;
    int status = 0;           // when bad: the status to answer with
    std::size_t consumed = 0; // when complete: the bytes of the head, its empty line included
};

/// Parses the request head at the start of `input` into `head` (cleared first). Incomplete while
/// the empty line has not arrived and no limit is passed. Bad (400, 414, 431, 501 or 505) for
/// anything that is not a plain HTTP/1.0 or 1.1 request: a malformed request line, a target that
/// is not a path (or an absolute "http://" URL) of visible ASCII with well-formed escapes, a path
/// that still climbs out once decoded or decodes to a NUL, folded or malformed header lines, no or
/// several Host headers on HTTP/1.1, a malformed, repeated or too large Content-Length, or any
/// Transfer-Encoding.
HttpHeadParse parseHttpRequestHead(std::string_view input, HttpRequestHead& head, const HttpHeadLimits& limits = {});

/// The path of a request target decoded once, as `HttpRequestHead::path`; none when the target
/// is malformed (see `parseHttpRequestHead`).
std::optional<std::string> decodeRequestPath(std::string_view target);

/// What a handler is given.
struct HttpFileRequest {
    const HttpRequestHead& head;
    std::string_view remoteAddress; // the peer's IPv4 address, dotted
};

/// What a handler answers: a short body, or an open file.
struct HttpFileReply {
    int status = 200;
    std::string_view contentType = "text/plain; charset=utf-8"; // a constant text
    std::string body;
    /// Header lines sent with this answer, each ending in "\r\n" ("Allow: GET, HEAD\r\n" with a
    /// 405); a constant text.
    std::string_view extraHeaders;
    /// Closes the connection after this answer ("Connection: close"): for a client that has no
    /// business keeping a connection open.
    bool closeConnection = false;

    /// Answers with the file open at `fd` (which the server closes), honouring a Range header:
    /// 206 with Content-Range, or 416 when the range lies outside.
    void sendFile(int fd, std::int64_t size, std::string_view type);

    int fileFd = -1;
    std::int64_t fileSize = 0;
};

class HttpFileServer {
public:
    using Handler = std::function<void(const HttpFileRequest&, HttpFileReply&)>;
    enum class Interfaces { loopback, allIpv4 };

    struct Options {
        /// Header lines sent with every answer, each ending in "\r\n".
        std::string fixedHeaders;
        HttpHeadLimits limits;
        Duration firstByteTimeout = std::chrono::seconds(3); // from the accept to the first request's first byte
        Duration headTimeout = std::chrono::seconds(10);     // from a request's first byte to its empty line
        Duration idleTimeout = std::chrono::seconds(60);     // between requests of one connection
        Duration writeTimeout = std::chrono::seconds(30);    // without progress writing an answer
        /// Open connections in all. One more closes the longest held connection that has never
        /// brought a whole request, or, when there is none, the new one at once.
        std::size_t maxConnections = 512;
        /// Open connections one peer address may hold, so that one peer cannot take them all; one
        /// more is made room for as above, among that address's connections. 0: no limit of its own.
        std::size_t maxConnectionsPerAddress = 0;
    };

    HttpFileServer();
    explicit HttpFileServer(Options options);
    ~HttpFileServer(); // stops
    HttpFileServer(const HttpFileServer&) = delete;
    HttpFileServer& operator=(const HttpFileServer&) = delete;

    /// Binds and listens at `port` (0 for any free port); the error says why the port could not be
    /// taken. Requests wait in the backlog until `serve`.
    Status listen(std::uint16_t port, Interfaces interfaces = Interfaces::loopback);
    /// Starts the server's thread, which hands each request to `handler`. Once, after `listen`.
    void serve(Handler handler);
    /// The bound port; 0 before `listen` and after `stop`.
    std::uint16_t port() const { return port_; }
    /// Closes the listening socket and every connection, after the request in hand; waits for the
    /// thread to end. The port is free afterwards. Idempotent.
    void stop();
    /// Makes the server's thread compare its connections' deadlines with the clock now, instead of
    /// at its next check (about once a second).
    void checkTimeouts();
    /// Open connections, as last counted by the server's thread.
    std::size_t connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

} // namespace base
