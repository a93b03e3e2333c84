#pragma once

// TalvoWidgetStreams: an element's stream ("stream" or "sse") — listening while the element is in
// the tree, taking the events it names, applying variables and markup once per frame, routing
// `<update>` blocks by id and publishing `$id.connected`. A part of `TalvoWidgetState`, which owns
// it.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/value.h"
#include "toolkit/widgets/widget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class TalvoWidgetState;

/// One event of a stream, as the stream service delivers it.
struct RyxStreamEventRecord {
    std::string event = "message";
    std::string data;
};

/// A top-level piece of streamed markup: an `<update>` block (its "target" as written, its "swap"
/// and its inner markup) or markup kept for the element itself.
struct RyxStreamPart {
    bool update = false;
    std::string target;
    std::string swap;
    std::string markup;
};

/// Turns a markup text into a view (fetched and streamed markup).
using MarkupProcessor = std::function<toolkit::WidgetPtr(std::string_view markup)>;

class TalvoWidgetStreams {
public:
    /// Streamed text an "append-text" element keeps at most (the last 64 KiB).
    static constexpr std::size_t kStreamTextCap = 64 * 1024;

    explicit TalvoWidgetStreams(TalvoWidgetState& state) : state_(state) {}
    TalvoWidgetStreams(const TalvoWidgetStreams&) = delete;
    TalvoWidgetStreams& operator=(const TalvoWidgetStreams&) = delete;

    /// Listens to the element's stream, when it names one.
    void start();
    /// Stops listening; "connected" turns false after the frame unless another element listens.
    void stop();
    void onStreamEvent(const RyxStreamEventRecord& event);

private:
    enum class Flush : std::uint8_t { idle, scheduled }; // the once-per-frame application

    void scheduleFlush();
    void flush();
    std::string routeUpdates(std::string_view html, const MarkupProcessor& processor);

    TalvoWidgetState& state_;
    std::function<void()> cancel_; // stops the element's stream
    RyxVariablePtr connected_;     // the "connected" reading
    base::ValueMap pendingVars_;
    std::vector<RyxStreamEventRecord> pendingEvents_;
    Flush flush_ = Flush::idle;
    std::string text_; // "append-text": the last 64 KiB streamed
};

} // namespace talvoapps
