#pragma once

// HTTP over libsoup 3: an awaitable client and a small server.
//
// Client: `fetch(request)` sends one request on the shared session and resolves with the response,
// whatever its status (an error status is a response, not a failure). It fails only when the
// exchange itself fails: the host cannot be reached, a time-out passes (the whole exchange's, or
// the longest silence allowed between the request and its head or between two chunks of the body;
// measured on `Clock::current()`, so a FakeClock drives them in tests), or the request is
// cancelled. With `onChunk` set, the body is streamed to it as it arrives instead of being
// collected. Destroying the task that waits for an answer cancels the exchange.
//
// Server: `HttpServer` listens on 127.0.0.1 (or on every IPv4 interface) and hands requests to
// handlers registered by path prefix. A handler answers at once, or keeps the exchange open with
// `HttpServerResponse::stream()` and writes chunks over time (server-sent events).
//
// Everything runs on the loop thread.

#include "base/error.h"
#include "base/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

/// Header lines in order; names compare without regard to case.
class HttpHeaders {
public:
    void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
    /// Replaces every line of that name with one.
    void set(const std::string& name, std::string value);
    /// The first value of that name.
    std::optional<std::string> get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

/// Cancels a request it is given to; copies share one switch.
class HttpCancel {
public:
    HttpCancel();
    void cancel() const;
    bool isCancelled() const;
    void* gCancellable() const; // GCancellable*, for the implementation

private:
    std::shared_ptr<void> cancellable_;
};

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;                       // sent when not empty, or when the method is POST, PUT or PATCH
    std::string contentType;                // of the body; "application/octet-stream" when empty
    std::int64_t timeoutMs = 30000;         // whole exchange, 0 for none
    std::int64_t idleTimeoutMs = 0;         // longest wait for the head or the next chunk, 0 for none
    std::optional<std::int64_t> rangeStart; // asks for bytes from here ("Range: bytes=N-" or "N-M")
    std::optional<std::int64_t> rangeEnd;   // inclusive
    std::function<void(std::string_view chunk)> onChunk;  // streams the body instead of collecting it
    std::function<void(const HttpResponse& head)> onHead; // the status and headers, before the body
    std::optional<HttpCancel> cancel;
    bool followRedirects = true; // off: a 3xx answer is the response, for callers that vet each hop
};

/// The failure of a request whose time-out passed: `HttpRequest::timeoutMs` (the whole exchange) or
/// `HttpRequest::idleTimeoutMs` (nothing arrived for that long). Its text names the address and the
/// time-out in milliseconds.
class HttpTimeout final : public Exception {
public:
    enum class Kind { exchange, idle };
    HttpTimeout(const std::string& message, Kind kind) : Exception(message), kind_(kind) {}
    ~HttpTimeout() override;
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct HttpResponse {
    int status = 0;
    std::string reason;
    HttpHeaders headers;
    std::string body; // empty when the body was streamed to `onChunk`
    std::string url;  // after redirects

    bool isSuccess() const { return status >= 200 && status < 300; }
};

/// Sends `request` on the shared session. See the header comment for what counts as a failure; a
/// time-out fails with `HttpTimeout`.
Task<HttpResponse> fetch(HttpRequest request);

/// Shorthand for a GET.
Task<HttpResponse> httpGet(std::string url, HttpHeaders headers = {});

/// Client exchanges begun and not yet let go by libsoup: a cancelled one still ends on a later
/// turn of the loop, so a test waits for none before it ends, and none of its own runs on in the
/// next test.
std::size_t exchangesUnderWay();

struct HttpServerRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query; // a repeated name keeps one of its values
    std::string rawQuery;                     // the query as sent (percent-encoded), to see repeated names
    HttpHeaders headers;
    std::string body;
    std::string remoteAddress;
};

/// An open answer that is written over time; closing it (or its destruction) ends the body.
class HttpStream {
public:
    virtual ~HttpStream();
    /// Writes one chunk; false once the client has gone.
    virtual bool write(std::string_view chunk) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

class HttpServerResponse {
public:
    int status = 200;
    HttpHeaders headers;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";

    /// Answers with `bytes`, honouring a Range header of `request` (206 with Content-Range, or
    /// 416 when the range lies outside).
    void serveBytes(const HttpServerRequest& request, std::string bytes, std::string type);
    /// The same over bytes the server shares with its caller: the answer (or its range) is sent
    /// from them without a copy, so a large body can be served again and again.
    void serveBytes(const HttpServerRequest& request, std::shared_ptr<const std::string> bytes, std::string type);

    /// Keeps the exchange open and returns the stream to write the body to (chunked encoding).
    /// The status, headers and content type above are sent first.
    std::shared_ptr<HttpStream> stream();

private:
    friend class HttpServer;
    std::function<std::shared_ptr<HttpStream>()> openStream_;
    std::shared_ptr<HttpStream> stream_;
    std::shared_ptr<const std::string> shared_; // the body, from sharedOffset_ on, when served shared
    std::size_t sharedOffset_ = 0;
    std::size_t sharedLength_ = 0;
};

class HttpServer {
public:
    using Handler = std::function<void(const HttpServerRequest&, HttpServerResponse&)>;
    enum class Interfaces { loopback, allIpv4 };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Handles requests whose path starts with `pathPrefix` ("/" for all); the longest prefix wins.
    void route(const std::string& pathPrefix, Handler handler);

    /// Listens at `port` (0 for any free port). The error says why the port could not be taken.
    Status listen(std::uint16_t port, Interfaces interfaces = Interfaces::loopback);
    /// The bound port, 0 before `listen`.
    std::uint16_t port() const { return port_; }
    /// "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    /// Stops listening and closes open exchanges; the port is free afterwards.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

} // namespace base
