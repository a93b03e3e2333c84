/*
 * Runs HTTP exchanges over libsoup on the loop thread, as a client and as a server. On the client
 * side `fetch` builds an `Exchange`, whose asynchronous steps each start the next: send, read the
 * head, then read chunk after chunk until the body ends, an error comes or a receiver throws.
 * Time-outs and abandoned waiters work by cancelling, so their end arrives through the same
 * callbacks as any other result. On the server side `dispatch` turns a libsoup message into a
 * request, runs the route's handler under `guarded`, and then either sends a finished body or
 * leaves the message paused for a `SoupStream` to write.
 */
#include "base/http.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/http_file_server.h"
#include "base/log.h"
#include "base/loop.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <vector>

namespace base {

namespace {

// Created on first use and kept for the life of the process. The options allow 64 connections in
// all and 16 to one host; requests beyond that wait in libsoup's queue, and that wait counts
// towards their time-outs, which `begin` starts before it sends.
SoupSession* sharedSession() {
    Loop::assertLoopThread("The HTTP client");
    static SoupSession* session = soup_session_new_with_options("max-conns", 64, "max-conns-per-host", 16, nullptr);
    return session;
}

// Shortens a URL for error texts: host "localhost" with port 8443 gives "localhost:8443", and
// without an explicit port GLib reports -1, so the host stands alone. Text that does not parse
// comes back whole. Host and port are copied out before the unref, which frees the strings GLib
// returned.
std::string authorityOf(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return url;
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    return port > 0 ? host + ":" + std::to_string(port) : host;
}

// The lambda captures nothing so that it can convert to a C function pointer; `into` travels as
// the user data instead. Lines are added, not set, so a header that occurs several times keeps
// each of its values in order.
void readHeaders(SoupMessageHeaders* from, HttpHeaders& into) {
    soup_message_headers_foreach(
        from,
        [](const char* name, const char* value, gpointer data) { static_cast<HttpHeaders*>(data)->add(name, value); },
        &into);
}

// A plain counter without a lock, since exchanges live on the loop thread. The constructor and
// destructor of `Exchange` keep it in step, so it falls only when the last holder is gone, which
// can be later than the waiter's answer.
std::size_t& liveExchanges() {
    static std::size_t live = 0;
    return live;
}

// One client exchange, kept alive by the holders handed to each libsoup callback.
struct Exchange : std::enable_shared_from_this<Exchange> {
    Exchange() { ++liveExchanges(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    HttpRequest request;
    Completer<HttpResponse> done;
    // Filled in stages: `sent` writes the status, headers and final URL, `received` appends the
    // body, and `finish` moves the whole out to the waiter.
    HttpResponse response;
    // This pointer and the two below each own one GObject reference, released in the destructor.
    // They stay null until their step is reached, which is why the destructor tests each.
    SoupMessage* message = nullptr;
    GInputStream* body = nullptr;
    GCancellable* cancellable = nullptr;
    Timer timeout;
    Timer idle;
    // Set by the timer that fired, before it cancels. It is what tells a time-out from a
    // cancellation by the caller, as GIO reports both with the same error code.
    std::optional<HttpTimeout::Kind> timedOut;
    bool finished = false;
    std::vector<char> buffer; // the body's chunks are read into it

    // Also the upper bound of one `onChunk` call: a receiver sees at most 262144 bytes at a time,
    // often fewer.
    static constexpr std::size_t kReadBytes = 256 * 1024;

    ~Exchange() {
        --liveExchanges();
        if (body) {
            // GIO holds its own reference to the stream until the asynchronous close is done, so
            // dropping ours right after is fine. No callback is passed because nothing is left to
            // tell.
            g_input_stream_close_async(body, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
            g_object_unref(body);
        }
        if (message) g_object_unref(message);
        if (cancellable) g_object_unref(cancellable);
    }

    using Holder = std::shared_ptr<Exchange>;
    // Puts a strong reference on the heap for one asynchronous call to carry as user data.
    // `handle` deletes it when that call reports back, so each call needs its own `hold`, and the
    // exchange, with the buffer being read into, outlives the pending operation.
    Holder* hold() { return new Holder(shared_from_this()); }

    // The single way out of an exchange: the first call decides the result and later ones do
    // nothing. `finished` is set before the waiter is resumed, because the waiter's code may run
    // inside `complete` or `fail`, and an exception from it leads to `abandon`, which calls
    // `finish` again.
    void finish(std::optional<Error> error) {
        if (finished) return;
        finished = true;
        timeout.cancel();
        idle.cancel();
        if (error) done.fail(std::move(*error));
        else done.complete(std::move(response));
    }

    Error errorFrom(const GError* error) const {
        // Must come before the cancellation test: a time-out cancels the exchange, so its GError
        // says "cancelled" too. With an idle limit of 5000 that passed, the text ends "timed out
        // after 5000 ms."
        if (timedOut) {
            const std::int64_t ms = *timedOut == HttpTimeout::Kind::idle ? request.idleTimeoutMs : request.timeoutMs;
            return Error("The request to " + request.url + " timed out after " + std::to_string(ms) + " ms.");
        }
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return Error("The request to " + request.url + " was cancelled.");
        return Error("Could not reach " + authorityOf(request.url) + ": " + (error ? error->message : "unknown error") +
                     ".");
    }

    void begin() {
        message = soup_message_new(request.method.c_str(), request.url.c_str());
        // Fails before a timer or a holder exists. `fetch` has already taken its task by then, so
        // the waiter still gets this error.
        if (!message) return finish(Error("The address " + request.url + " is not a valid URL."));
        if (!request.followRedirects) soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);

        SoupMessageHeaders* headers = soup_message_get_request_headers(message);
        for (const auto& [name, value] : request.headers.entries())
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        // The session would overwrite a request's own agent, so the default is set per request.
        if (!soup_message_headers_get_one(headers, "User-Agent"))
            soup_message_headers_append(headers, "User-Agent", "Corvane");
        // The end is inclusive and -1 means open: a start of 100 with no end asks for
        // "bytes=100-", with an end of 199 for "bytes=100-199", which is 100 bytes.
        if (request.rangeStart)
            soup_message_headers_set_range(headers, *request.rangeStart, request.rangeEnd.value_or(-1));
        // Decided before the body is moved out below. A POST, PUT or PATCH with an empty body
        // still gets a request body, of length zero.
        bool sendsBody =
            !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
        if (sendsBody) {
            // The body is handed over, not copied: an upload piece is held in memory once.
            auto* owned = new std::string(std::move(request.body));
            // The GBytes points into `owned` and deletes it when its last reference goes. The
            // message takes a reference of its own, so the unref below leaves the text alive for
            // as long as libsoup needs it. `request.body` is empty from here on.
            GBytes* bytes = g_bytes_new_with_free_func(
                owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
            std::string type = request.contentType.empty() ? "application/octet-stream" : request.contentType;
            soup_message_set_request_body_from_bytes(message, type.c_str(), bytes);
            g_bytes_unref(bytes);
        }

        // Both branches yield one owned reference, matching the unref in the destructor. With the
        // caller's switch, requests that were given copies of the same `HttpCancel` stop together.
        cancellable =
            request.cancel ? G_CANCELLABLE(g_object_ref(request.cancel->gCancellable())) : g_cancellable_new();
        if (request.timeoutMs > 0) timeout = timeOutAfter(request.timeoutMs, HttpTimeout::Kind::exchange);
        if (request.idleTimeoutMs > 0) idle = timeOutAfter(request.idleTimeoutMs, HttpTimeout::Kind::idle);
        soup_session_send_async(sharedSession(), message, G_PRIORITY_DEFAULT, cancellable, &Exchange::onSent, hold());
    }

    // A timer that ends the exchange as timed out of `kind` after `ms`.
    Timer timeOutAfter(std::int64_t ms, HttpTimeout::Kind kind) {
        // Weak, because the timer is itself a member of the exchange: a strong pointer in its
        // callback would keep the exchange alive for as long as the timer is pending.
        std::weak_ptr<Exchange> weak = weak_from_this();
        return Timer::once(std::chrono::milliseconds(ms), [weak, kind] {
            if (auto self = weak.lock(); self && !self->timedOut) {
                // Recorded before cancelling, so that `errorFrom` finds it when the cancelled
                // operation reports back. If both timers come due, the first one's kind stands.
                // The waiter is not failed here but in that later callback.
                self->timedOut = kind;
                g_cancellable_cancel(self->cancellable);
            }
        });
    }

    static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
        handle(data, "A request's answer could not be handled",
               [&](Exchange& self) { self.sent(SOUP_SESSION(source), result); });
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
        handle(data, "A request's body could not be handled",
               [&](Exchange& self) { self.received(G_INPUT_STREAM(source), result); });
    }

    // Runs a libsoup callback's step on the exchange `data` holds. A step resumes the waiter when it
    // finishes the exchange, so whatever the waiter's code lets escape, or a failure of the step's
    // own, is reported here and ends the exchange.
    template <typename Step>
    static void handle(gpointer data, std::string_view failure, const Step& step) {
        // Takes back the reference made by `hold`, so it is released on each way out. It must
        // outlive the step and `abandon`, since it may be the last one keeping `self` alive.
        std::unique_ptr<Holder> holder(static_cast<Holder*>(data));
        Exchange& self = **holder;
        if (!guarded("Http", failure, [&] { step(self); })) self.abandon();
    }

    // Cancels what is still under way and fails the waiter, unless it has had its answer.
    void abandon() noexcept {
        // Guarded a second time because `finish` can resume the waiter, whose code may throw, and
        // an exception leaving this `noexcept` function would end the program.
        guarded("Http", [&] {
            if (cancellable) g_cancellable_cancel(cancellable);
            finish(Error("The response of " + request.url + " could not be handled."));
        });
    }

    void sent(SoupSession* session, GAsyncResult* result) {
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(session, result, &error);
        if (!stream) {
            finish(errorFrom(error));
            g_clear_error(&error);
            return;
        }
        // `soup_session_send_finish` hands over the reference, which the destructor gives back.
        // The head has arrived, so the idle limit starts afresh for the first chunk.
        body = stream;
        idle.restart();
        response.status = static_cast<int>(soup_message_get_status(message));
        const char* reason = soup_message_get_reason_phrase(message);
        response.reason = reason ? reason : "";
        readHeaders(soup_message_get_response_headers(message), response.headers);
        // The message's URI follows redirects, so this can differ from `request.url`.
        if (GUri* uri = soup_message_get_uri(message)) {
            char* text = g_uri_to_string(uri);
            response.url = text;
            g_free(text);
        }
        // Runs before the first read, with `response.body` still empty. An exception from it
        // passes up to `handle`, which cancels and fails the request through `abandon`.
        if (request.onHead) request.onHead(response);
        readNext();
    }

    void readNext() {
        if (finished) return;
        // One buffer for the whole body, read into again and again: no allocation per chunk.
        if (buffer.empty()) buffer.resize(kReadBytes);
        // A GInputStream allows one pending operation at a time; the next read starts only after
        // `received` has finished the last and consumed its bytes. That is also what makes reusing
        // the one buffer possible.
        g_input_stream_read_async(body, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancellable,
                                  &Exchange::onRead, hold());
    }

    void received(GInputStream* stream, GAsyncResult* result) {
        GError* error = nullptr;
        gssize read = g_input_stream_read_finish(stream, result, &error);
        // Tested before the cast to an unsigned size, where -1 would become a huge length.
        if (read < 0) {
            finish(errorFrom(error));
            g_clear_error(&error);
            return;
        }
        const auto size = static_cast<std::size_t>(read);
        const char* chunk = buffer.data();
        // Zero bytes mean the end of the stream, never a pause in it, so this is where a request
        // succeeds.
        if (size == 0) return finish(std::nullopt);
        idle.restart();
        try {
            if (request.onChunk) request.onChunk(std::string_view(chunk, size));
            else response.body.append(chunk, size);
        } catch (...) {
            // Any exception, not only std ones: the receiver's failure ends the request with its reason.
            g_cancellable_cancel(cancellable);
            return finish(Error(std::string("The response of ") + request.url +
                                " could not be handled: " + exceptionMessage(std::current_exception())));
        }
        readNext();
    }
};

} // namespace

void HttpHeaders::set(const std::string& name, std::string value) {
    // Removing all matches and then appending means a replaced header moves to the end of the
    // list.
    std::erase_if(entries_, [&](const auto& entry) { return equalsIgnoringAsciiCase(entry.first, name); });
    entries_.emplace_back(name, std::move(value));
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (equalsIgnoringAsciiCase(key, name)) return value;
    }
    return std::nullopt;
}

// The shared pointer's deleter is `g_object_unref`, so the GCancellable goes with the last copy.
// Holding it as `void` keeps GLib types out of the header.
HttpCancel::HttpCancel() : cancellable_(g_cancellable_new(), g_object_unref) {}

void HttpCancel::cancel() const { g_cancellable_cancel(G_CANCELLABLE(cancellable_.get())); }

bool HttpCancel::isCancelled() const { return g_cancellable_is_cancelled(G_CANCELLABLE(cancellable_.get())); }

void* HttpCancel::gCancellable() const { return cancellable_.get(); }

HttpTimeout::~HttpTimeout() = default;

// The exchange stays in the coroutine's frame until the answer is in, so `timedOut` can still be
// read after the failure. The task is taken before `begin`, which may finish at once. A failure
// with `timedOut` set is thrown anew as `HttpTimeout` with the same text; others pass through
// unchanged.
Task<HttpResponse> fetch(HttpRequest request) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    Task<HttpResponse> result = exchange->done.task();
    // Nobody waits for the answer any more: the request stops instead of running on unseen.
    exchange->done.onAbandoned([weak = std::weak_ptr<Exchange>(exchange)] {
        // `cancellable` is null when `begin` stopped at an invalid URL.
        if (auto self = weak.lock(); self && self->cancellable) g_cancellable_cancel(self->cancellable);
    });
    exchange->begin();
    try {
        co_return co_await std::move(result);
    } catch (const Exception& failure) {
        if (!exchange->timedOut) throw;
        throw HttpTimeout(failure.what(), *exchange->timedOut);
    }
}

std::size_t exchangesUnderWay() { return liveExchanges(); }

Task<HttpResponse> httpGet(std::string url, HttpHeaders headers) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    co_return co_await fetch(std::move(request));
}

// --- Server --------------------------------------------------------------------------------------

HttpStream::~HttpStream() = default;

namespace {

// The writing end of a response that `dispatch` left paused. It holds a reference to the message,
// so the pointer stays valid after the client has gone; `open_` then turns false and writes are
// refused.
class SoupStream final : public HttpStream {
public:
    explicit SoupStream(SoupServerMessage* message) : message_(SOUP_SERVER_MESSAGE(g_object_ref(message))) {
        // The unary plus turns the lambda into a plain function pointer, which `G_CALLBACK` can
        // cast. Both signals carry the message and the user data, so one function serves for both.
        auto ended =
            G_CALLBACK(+[](SoupServerMessage*, gpointer self) { static_cast<SoupStream*>(self)->open_ = false; });
        finishedHandler_ = g_signal_connect(message_, "finished", ended, this);
        disconnectedHandler_ = g_signal_connect(message_, "disconnected", ended, this);
    }
    ~SoupStream() override {
        // Ends the body if nobody has. The handlers hold a bare `this`, so they must be
        // disconnected before the object goes, and while the message reference is still held.
        close();
        g_signal_handler_disconnect(message_, finishedHandler_);
        g_signal_handler_disconnect(message_, disconnectedHandler_);
        g_object_unref(message_);
    }

    bool write(std::string_view chunk) override {
        if (!open_) return false;
        // Copied because `chunk` belongs to the caller and is sent after this returns. The unpause
        // wakes libsoup, which otherwise leaves a paused message alone with the new piece unsent.
        soup_message_body_append(soup_server_message_get_response_body(message_), SOUP_MEMORY_COPY, chunk.data(),
                                 chunk.size());
        soup_server_message_unpause(message_);
        return true;
    }
    void close() override {
        if (!open_) return;
        // Cleared first, so a second `close`, or the one in the destructor, does not complete the
        // body again.
        open_ = false;
        soup_message_body_complete(soup_server_message_get_response_body(message_));
        soup_server_message_unpause(message_);
    }
    bool isOpen() const override { return open_; }

private:
    SoupServerMessage* message_;
    gulong finishedHandler_ = 0;
    gulong disconnectedHandler_ = 0;
    bool open_ = true;
};

} // namespace

void HttpServerResponse::serveBytes(const HttpServerRequest& request, std::string bytes, std::string type) {
    serveBytes(request, std::make_shared<const std::string>(std::move(bytes)), std::move(type));
}

void HttpServerResponse::serveBytes(const HttpServerRequest& request, std::shared_ptr<const std::string> bytes,
                                    std::string type) {
    contentType = std::move(type);
    headers.set("Accept-Ranges", "bytes");
    // Clears an inline body set earlier; from here the answer lives in `shared_`, or is empty for
    // a 416.
    body.clear();
    auto size = static_cast<std::int64_t>(bytes->size());
    auto rangeHeader = request.headers.get("Range");
    auto range = rangeHeader ? parseByteRange(*rangeHeader, size) : std::nullopt;
    // No Range header, or one that `parseByteRange` gives no range for, is answered with the whole
    // content.
    if (!range) {
        status = 200;
        sharedOffset_ = 0;
        sharedLength_ = bytes->size();
        shared_ = std::move(bytes);
        return;
    }
    // A first position beyond the last marks a range that cannot be met. The reply has no body,
    // and its Content-Range carries just the total size.
    if (range->first > range->last) {
        status = 416;
        headers.set("Content-Range", "bytes */" + std::to_string(size));
        shared_.reset();
        return;
    }
    status = 206;
    headers.set("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                                     std::to_string(size));
    // Both ends are inclusive, hence the + 1: 200 to 299 of 1000 bytes gives offset 200, length
    // 100 and "bytes 200-299/1000".
    sharedOffset_ = static_cast<std::size_t>(range->first);
    sharedLength_ = static_cast<std::size_t>(range->last - range->first + 1);
    shared_ = std::move(bytes);
}

// Opens on the first call and returns the same stream after that. Opening sends the head, so a
// status or header changed later has no effect. Outside a running handler there is no
// `openStream_`, and the result is null unless a stream was already opened.
std::shared_ptr<HttpStream> HttpServerResponse::stream() {
    if (!stream_ && openStream_) stream_ = openStream_();
    return stream_;
}

struct HttpServer::Impl {
    SoupServer* server = nullptr;
    // Owns the handlers. libsoup keeps the bare `Handler` address as user data, and the
    // `unique_ptr` keeps that address fixed while the map changes.
    std::map<std::string, std::unique_ptr<Handler>> routes;

    static void dispatch(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
        auto& handler = *static_cast<Handler*>(data);
        HttpServerRequest request;
        request.method = soup_server_message_get_method(message);
        request.path = path ? path : "/";
        if (query) {
            GHashTableIter iter;
            gpointer key, value;
            g_hash_table_iter_init(&iter, query);
            while (g_hash_table_iter_next(&iter, &key, &value))
                request.query[static_cast<const char*>(key)] = value ? static_cast<const char*>(value) : "";
        }
        if (GUri* uri = soup_server_message_get_uri(message); uri && g_uri_get_query(uri))
            request.rawQuery = g_uri_get_query(uri);
        readHeaders(soup_server_message_get_request_headers(message), request.headers);
        if (SoupMessageBody* body = soup_server_message_get_request_body(message); body && body->data)
            request.body.assign(body->data, static_cast<std::size_t>(body->length));
        if (const char* remote = soup_server_message_get_remote_host(message)) request.remoteAddress = remote;

        HttpServerResponse response;
        // Appends the headers, so it must run once per answer: either when the stream is opened,
        // or below for a finished body, never both.
        auto sendHead = [message, &response] {
            soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
            SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
            for (const auto& [name, value] : response.headers.entries())
                soup_message_headers_append(out, name.c_str(), value.c_str());
            soup_message_headers_set_content_type(out, response.contentType.c_str(), nullptr);
        };
        response.openStream_ = [message, &sendHead]() -> std::shared_ptr<HttpStream> {
            sendHead();
            soup_message_headers_set_encoding(soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
            // Without the pause libsoup would go on to send the response as soon as the handler
            // returns, before a chunk has been written.
            soup_server_message_pause(message);
            return std::make_shared<SoupStream>(message);
        };
        bool handled = guarded("HttpServer", std::string(request.method) + " " + request.path + " failed",
                               [&] { handler(request, response); });
        if (!handled) {
            // Once a stream is open the head has already gone out, so a failure can no longer
            // become a 500. Otherwise whatever the handler had prepared is dropped, including
            // headers such as Content-Range that would not fit the error text.
            if (!response.stream_) {
                response.shared_.reset();
                response.status = 500;
                response.headers = {};
                response.contentType = "text/plain; charset=utf-8";
                response.body = "internal error";
            }
        }
        // The function refers to locals of this call, so it must not outlast it.
        response.openStream_ = nullptr;
        // The response's own reference to the stream ends here. The exchange stays open if the
        // handler kept a copy; if not, the stream's destructor completes the body.
        if (response.stream_) return;
        sendHead();
        // The body goes to libsoup without a copy: the bytes stay owned by a holder that the
        // message frees once it has been sent.
        std::size_t offset = 0;
        std::size_t length = response.body.size();
        std::shared_ptr<const std::string> owned;
        if (response.shared_) {
            owned = std::move(response.shared_);
            offset = response.sharedOffset_;
            length = response.sharedLength_;
        } else {
            owned = std::make_shared<const std::string>(std::move(response.body));
        }
        // Taken before `owned` is moved; moving the shared pointer leaves the string where it is,
        // so the address stays good. For the range 200 to 299 this points at byte 200 and `length`
        // is 100.
        const char* start = owned->data() + offset;
        auto* holder = new std::shared_ptr<const std::string>(std::move(owned));
        GBytes* bytes = g_bytes_new_with_free_func(
            start, length, [](gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); },
            holder);
        SoupMessageBody* out = soup_server_message_get_response_body(message);
        soup_message_body_truncate(out);
        // An empty body is no bytes at all: libsoup refuses an empty piece.
        if (length > 0) soup_message_body_append_bytes(out, bytes);
        // Drops this function's reference. For an empty body it is the last one, so the holder is
        // freed right here.
        g_bytes_unref(bytes);
    }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
    impl_->server = soup_server_new("server-header", "Corvane", nullptr);
}

// Disconnects, then releases the server, and the handlers go last with `impl_`, so libsoup's
// pointers to them stay valid until it has let go.
HttpServer::~HttpServer() {
    close();
    if (impl_->server) g_object_unref(impl_->server);
}

void HttpServer::route(const std::string& pathPrefix, Handler handler) {
    auto stored = std::make_unique<Handler>(std::move(handler));
    // Registered before the map is updated: with a prefix that is already routed, the assignment
    // below frees the old handler, and by then libsoup holds the new one.
    soup_server_add_handler(impl_->server, pathPrefix.c_str(), &Impl::dispatch, stored.get(), nullptr);
    impl_->routes[pathPrefix] = std::move(stored);
}

Status HttpServer::listen(std::uint16_t port, Interfaces interfaces) {
    GError* error = nullptr;
    gboolean ok = interfaces == Interfaces::loopback
                      ? soup_server_listen_local(impl_->server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)
                      : soup_server_listen_all(impl_->server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (!ok) {
        Error failure("Could not listen on port " + std::to_string(port) + ": " +
                      (error ? error->message : "unknown error") + ".");
        g_clear_error(&error);
        return failure;
    }
    // Reads the port back, because with port 0 the system picks one: `listen(0)` may end with
    // `port()` at 40123. The list and its URIs belong to the caller and are freed together.
    GSList* uris = soup_server_get_uris(impl_->server);
    for (GSList* item = uris; item; item = item->next) {
        int bound = g_uri_get_port(static_cast<GUri*>(item->data));
        if (bound > 0) port_ = static_cast<std::uint16_t>(bound);
    }
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return {};
}

// Names the loopback address even when listening on all interfaces, so it suits clients on the
// same machine.
std::string HttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::close() {
    // A port other than 0 doubles as the sign of listening, so closing twice, or before `listen`,
    // does nothing. The routes stay in place.
    if (impl_->server && port_) {
        soup_server_disconnect(impl_->server);
        port_ = 0;
    }
}

} // namespace base
