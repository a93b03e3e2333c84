#include "talvoapps/src/streams/ryx_streams.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/hook.h"
#include "base/http.h"
#include "base/json.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

namespace talvoapps {

// ---- Parsing

std::optional<RyxStreamEvent> RyxSseParser::line(std::string_view text) {
    if (text.empty()) {
        if (dataLines_.empty() && !eventType_ && !oversized_) return std::nullopt;
        std::optional<RyxStreamEvent> event;
        if (oversized_) {
            droppedOversized = true;
        } else {
            RyxStreamEvent out;
            out.event = eventType_ && !eventType_->empty() ? *eventType_ : "message";
            for (std::size_t i = 0; i < dataLines_.size(); ++i) {
                if (i > 0) out.data += '\n';
                out.data += dataLines_[i];
            }
            event = std::move(out);
        }
        if (pendingId_) lastEventId = pendingId_;
        clearEvent();
        return event;
    }
    if (text.front() == ':') return std::nullopt;
    const std::size_t colon = text.find(':');
    const std::string_view field = text.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "event") {
        eventType_ = std::string(value);
    } else if (field == "data") {
        dataBytes_ += value.size() + 1;
        if (dataBytes_ > kMaxEventBytes) {
            oversized_ = true;
            dataLines_.clear();
        } else if (!oversized_) {
            dataLines_.emplace_back(value);
        }
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) pendingId_ = std::string(value);
    } else if (field == "retry") {
        if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            value.size() < 18)
            retry = std::stoll(std::string(value));
    }
    return std::nullopt;
}

void RyxSseParser::beginConnection() {
    clearEvent();
    droppedOversized = false;
}

void RyxSseParser::clearEvent() {
    eventType_.reset();
    dataLines_.clear();
    dataBytes_ = 0;
    oversized_ = false;
    pendingId_.reset();
}

// ---- Connections

namespace {

struct Listener {
    std::uint64_t id = 0;
    RyxStreams::OnEvent onEvent;
    RyxStreams::OnConnected onConnected;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(std::string url) : url_(std::move(url)) {}

    const std::string& url() const { return url_; }
    bool closed() const { return closed_; }
    bool connected() const { return connected_; }
    std::vector<Listener>& listeners() { return listeners_; }

    void open() {
        if (disposed_ || paused_ || closed_ || requestOpen_) return;
        retryTimer_.cancel();
        requestOpen_ = true;
        headed_ = false;
        const std::uint64_t request = ++requestId_;
        base::HttpRequest http;
        http.url = url_;
        http.headers = NetworkManager::buildRequestHeaders(url_);
        http.headers.set("Accept", "text/event-stream");
        http.headers.add("Cache-Control", "no-cache");
        if (parser_.lastEventId) http.headers.add("Last-Event-ID", *parser_.lastEventId);
        http.timeoutMs = 0;
        cancel_ = base::HttpCancel();
        http.cancel = cancel_;
        std::weak_ptr<Connection> weak = weak_from_this();
        http.onHead = [weak, request](const base::HttpResponse& head) {
            if (auto self = weak.lock(); self && self->requestId_ == request) self->onHead(head);
        };
        http.onChunk = [weak, request](std::string_view chunk) {
            if (auto self = weak.lock(); self && self->requestId_ == request) self->onChunk(chunk);
        };
        base::spawn(run(weak, request, std::move(http)), "RyxStreams " + url_);
    }

    void drop(bool retry) {
        ++requestId_; // answers of the request being dropped are ignored from here
        if (cancel_) cancel_->cancel();
        cancel_.reset();
        requestOpen_ = false;
        accepted_ = false;
        // The next connection starts clean: no half line, half event or over-long line of this one.
        buffer_.clear();
        lineTooLong_ = false;
        pendingCr_ = false;
        parser_.beginConnection();
        setConnected(false);
        if (!retry || disposed_ || paused_ || closed_) return;
        const std::int64_t delay =
            parser_.retry ? *parser_.retry : std::min<std::int64_t>(1000LL << std::min(attempts_, 15), 30000);
        ++attempts_;
        retryTimer_.cancel();
        std::weak_ptr<Connection> weak = weak_from_this();
        retryTimer_ = base::Timer::once(std::chrono::milliseconds(delay), [weak] {
            if (auto self = weak.lock()) self->open();
        });
    }

    void dispose() {
        disposed_ = true;
        retryTimer_.cancel();
        drop(false);
    }

    void pause() {
        paused_ = true;
        retryTimer_.cancel();
        drop(false);
    }

    void resume() {
        paused_ = false;
        open();
    }

private:
    static base::Task<void> run(std::weak_ptr<Connection> weak, std::uint64_t request, base::HttpRequest http) {
        std::string failure;
        bool failed = false;
        try {
            co_await base::fetch(std::move(http));
        } catch (const std::exception& error) {
            failed = true;
            failure = error.what();
        }
        auto self = weak.lock();
        if (!self || self->requestId_ != request) co_return;
        if (failed && !self->headed_) {
            self->warn("stream=\"" + self->url_ + "\" could not connect (" + failure + "): retrying.");
        }
        self->drop(true);
    }

    void onHead(const base::HttpResponse& head) {
        headed_ = true;
        const std::optional<std::string> type = head.headers.get("Content-Type");
        if (head.status == 200 && type && type->find("text/event-stream") != std::string::npos) {
            accepted_ = true;
            attempts_ = 0;
            setConnected(true);
            return;
        }
        warn("stream=\"" + url_ + "\" answered " + std::to_string(head.status) + " " +
             type.value_or("(no content type)") + ", not text/event-stream: retrying.");
        drop(true);
    }

    void onChunk(std::string_view chunk) {
        if (!accepted_) return;
        const std::uint64_t request = requestId_;
        auto keep = shared_from_this();
        std::size_t at = 0;
        while (at < chunk.size() && requestId_ == request) {
            const std::size_t end = chunk.find_first_of("\r\n", at);
            if (end == std::string_view::npos) {
                appendToLine(chunk.substr(at));
                return;
            }
            appendToLine(chunk.substr(at, end - at));
            // "\r\n" counts once, also when the chunk ended between the two.
            if (chunk[end] == '\n' && pendingCr_) {
                pendingCr_ = false;
                at = end + 1;
                continue;
            }
            pendingCr_ = chunk[end] == '\r';
            at = end + 1;
            endLine();
        }
    }

    void appendToLine(std::string_view part) {
        if (part.empty()) return;
        pendingCr_ = false;
        if (lineTooLong_) return;
        if (buffer_.size() + part.size() > RyxStreams::kMaxLineBytes) {
            lineTooLong_ = true;
            buffer_.clear();
            return;
        }
        buffer_.append(part);
    }

    void endLine() {
        if (lineTooLong_) {
            lineTooLong_ = false;
            warn("stream=\"" + url_ + "\": a line over 1 MiB was dropped.");
            return;
        }
        std::string line = std::move(buffer_);
        buffer_.clear();
        if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
            warn("stream=\"" + url_ + "\" sent text that is not UTF-8: retrying.");
            drop(true);
            return;
        }
        std::optional<RyxStreamEvent> event = parser_.line(line);
        if (parser_.droppedOversized) {
            parser_.droppedOversized = false;
            warn("stream=\"" + url_ + "\": an event over 1 MiB was dropped.");
        }
        if (!event) return;
        if (event->event == "close") {
            closed_ = true;
            drop(false);
            return;
        }
        const std::vector<Listener> copy = listeners_;
        for (const Listener& listener : copy) listener.onEvent(*event);
    }

    void setConnected(bool connected) {
        if (connected_ == connected) return;
        connected_ = connected;
        const std::vector<Listener> copy = listeners_;
        for (const Listener& listener : copy) {
            if (listener.onConnected) listener.onConnected(connected);
        }
    }

    static void warn(const std::string& message) { RyxWarnings::warn(RyxWarningKind::stream, message); }

    std::string url_;
    std::vector<Listener> listeners_;
    RyxSseParser parser_;
    std::optional<base::HttpCancel> cancel_;
    base::Timer retryTimer_;
    std::string buffer_;
    std::uint64_t requestId_ = 0;
    int attempts_ = 0;
    bool connected_ = false;
    bool requestOpen_ = false;
    bool accepted_ = false;
    bool headed_ = false;
    bool pendingCr_ = false;
    bool lineTooLong_ = false;
    bool closed_ = false;
    bool paused_ = false;
    bool disposed_ = false;
};

struct StreamsState {
    std::map<std::string, std::shared_ptr<Connection>> connections;
    std::uint64_t nextListener = 0;
};

StreamsState& streams() {
    static StreamsState state;
    static const std::uint64_t joined = base::ResettableState::join("RyxStreams", [] { RyxStreams::reset(); });
    (void)joined;
    return state;
}

} // namespace

std::optional<RyxStreams::Cancel> RyxStreams::listen(std::string_view address, OnEvent onEvent,
                                                     OnConnected onConnected) {
    const std::optional<std::string> url = NetworkManager::streamUrl(address);
    if (!url) {
        RyxWarnings::warn(RyxWarningKind::stream,
                          "stream=\"" + std::string(address) +
                              "\": no server to stream from (an app run from files needs <config server_url>).");
        return std::nullopt;
    }
    StreamsState& state = streams();
    std::shared_ptr<Connection>& slot = state.connections[*url];
    if (!slot || slot->closed()) slot = std::make_shared<Connection>(*url);
    std::shared_ptr<Connection> connection = slot;
    const std::uint64_t id = ++state.nextListener;
    connection->listeners().push_back({id, std::move(onEvent), onConnected});
    if (onConnected) onConnected(connection->connected());
    connection->open();
    std::weak_ptr<Connection> weak = connection;
    return Cancel([weak, id] {
        auto connection = weak.lock();
        if (!connection) return;
        auto& listeners = connection->listeners();
        std::erase_if(listeners, [id](const Listener& listener) { return listener.id == id; });
        if (!listeners.empty()) return;
        auto& connections = streams().connections;
        if (auto it = connections.find(connection->url()); it != connections.end() && it->second == connection)
            connections.erase(it);
        connection->dispose();
    });
}

bool RyxStreams::isListened(std::string_view address) {
    const std::optional<std::string> url = NetworkManager::streamUrl(address);
    if (!url) return false;
    auto& connections = streams().connections;
    auto it = connections.find(*url);
    return it != connections.end() && !it->second->listeners().empty();
}

std::optional<base::ValueMap> RyxStreams::decodeVars(std::string_view attribute, std::string_view data) {
    const std::string prefix = "stream=\"" + std::string(attribute) + "\": ";
    const base::Result<base::Value> parsed = base::parseJson(data);
    if (!parsed) {
        RyxWarnings::warn(RyxWarningKind::stream, prefix + "an event \"vars\" whose data isn't JSON was ignored.");
        return std::nullopt;
    }
    if (!parsed.value().isMap()) {
        RyxWarnings::warn(RyxWarningKind::stream, prefix + "event \"vars\" needs a JSON object ({\"name\": value}).");
        return std::nullopt;
    }
    static constexpr std::array<std::string_view, 14> kOwn = {"system", "device", "engine", "scroll", "darkmode",
                                                              "app",    "ad",     "sensor", "auth",   "db",
                                                              "event",  "loop",   "tap_x",  "tap_y"};
    base::ValueMap out;
    for (const auto& [member, value] : *parsed.value().asMap()) {
        const std::string name = base::toLowerAscii(member);
        const std::string_view head = std::string_view(name).substr(0, name.find('.'));
        if (std::find(kOwn.begin(), kOwn.end(), head) != kOwn.end()) {
            RyxWarnings::warn(RyxWarningKind::stream,
                              prefix + "\"$" + name + "\" is the engine's own; a stream can't set it.");
            continue;
        }
        out.set(name, value);
    }
    return out;
}

void RyxStreams::didChangeAppLifecycleState(RyxAppLifecycle state) {
    auto connections = streams().connections;
    if (state == RyxAppLifecycle::paused || state == RyxAppLifecycle::hidden) {
        for (auto& [url, connection] : connections) connection->pause();
    } else if (state == RyxAppLifecycle::resumed) {
        for (auto& [url, connection] : connections) connection->resume();
    }
}

void RyxStreams::reset() {
    auto& state = streams();
    auto connections = std::move(state.connections);
    state.connections.clear();
    for (auto& [url, connection] : connections) connection->dispose();
}

} // namespace talvoapps
