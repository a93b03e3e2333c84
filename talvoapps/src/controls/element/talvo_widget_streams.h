#pragma once

// TalvoWidgetStreams: an element's stream ("stream" or "sse") — listening while the element is in
// the tree, taking the events it names, applying variables and markup once per frame, routing
// `<update>` blocks by id and publishing `$id.connected`. A part of `TalvoWidgetState`, which owns
// it and reaches it only through `TalvoStreamsHost`.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/value.h"
#include "toolkit/widgets/widget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class TalvoWidget;
class TalvoWidgetVars;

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

/// What the stream reaches of its element: its configuration, variables and life, its text view,
/// and the swap of streamed content into it. The element state implements it.
class TalvoStreamsHost {
public:
    const TalvoWidget& config() const;
    TalvoWidgetVars& vars();
    bool isMounted() const;
    std::weak_ptr<bool> aliveToken() const;
    /// The text view of a binding, with the element's text case applied.
    toolkit::WidgetPtr caseText(std::string_view text);
    /// Puts a view into the element in a swap mode, remembering the markup it came from.
    void swapWith(toolkit::WidgetPtr view, std::string_view mode, std::optional<std::string> sourceHtml);

protected:
    TalvoStreamsHost() = default;
    ~TalvoStreamsHost() = default;
};

class TalvoWidgetStreams {
public:
    /// Streamed text an "append-text" element keeps at most (the last 64 KiB).
    static constexpr std::size_t kStreamTextCap = 64 * 1024;

    explicit TalvoWidgetStreams(TalvoStreamsHost& host) : host_(host) {}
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

    TalvoStreamsHost& host_;
    std::function<void()> cancel_; // stops the element's stream
    RyxVariablePtr connected_;     // the "connected" reading
    base::ValueMap pendingVars_;
    std::vector<RyxStreamEventRecord> pendingEvents_;
    Flush flush_ = Flush::idle;
    std::string text_; // "append-text": the last 64 KiB streamed
};

} // namespace talvoapps
