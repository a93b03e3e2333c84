#pragma once

// RyxStreams: server-sent event streams for the elements with a `stream` attribute. One
// connection per stream address, shared by every element listening to it; it reconnects with
// back-off (the server's "retry", else 1, 2, 4, 8, 16 and then 30 seconds), resumes with
// Last-Event-ID, ends for good on an event "close", and drops every connection while the app is
// in the background. A stream reaches only the app's own base address or, for an app run from
// files, its server. A line or an event over 1 MiB is dropped with a "stream" warning.
//
// UI thread only.

#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"

#include "base/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct RyxStreamEvent {
    std::string event; ///< "message" when the server named none
    std::string data;  ///< the data lines joined by "\n"
    bool operator==(const RyxStreamEvent&) const = default;
};

/// The event-stream format, line by line.
class RyxSseParser {
public:
    static constexpr std::size_t kMaxEventBytes = 1 << 20;

    /// The event an empty line ends, or none. An event whose data grew over 1 MiB is dropped,
    /// and `droppedOversized` tells so.
    std::optional<RyxStreamEvent> line(std::string_view line);
    /// A new connection begins: the event a dropped one left half read, with its id, is gone;
    /// `lastEventId` and `retry` stay.
    void beginConnection();

    std::optional<std::string> lastEventId;
    std::optional<std::int64_t> retry; ///< milliseconds
    bool droppedOversized = false;

private:
    void clearEvent();

    std::optional<std::string> eventType_;
    std::vector<std::string> dataLines_;
    std::size_t dataBytes_ = 0;
    bool oversized_ = false;
    std::optional<std::string> pendingId_;
};

class RyxStreams {
public:
    static constexpr std::size_t kMaxLineBytes = 1 << 20;

    using OnEvent = std::function<void(const RyxStreamEvent&)>;
    using OnConnected = std::function<void(bool connected)>;
    using Cancel = std::function<void()>;

    /// Subscribes to the stream of `address`; none (after a warning) when there is no server.
    static std::optional<Cancel> listen(std::string_view address, OnEvent onEvent, OnConnected onConnected);
    static bool isListened(std::string_view address);
    /// The variables of a "vars" event: lower-case names to values; none when the data is not a
    /// JSON object. Names of the engine's own variables are skipped with a warning.
    static std::optional<base::ValueMap> decodeVars(std::string_view attribute, std::string_view data);
    static void didChangeAppLifecycleState(RyxAppLifecycle state);

    /// Closes every connection (tests).
    static void reset();
};

} // namespace talvoapps
