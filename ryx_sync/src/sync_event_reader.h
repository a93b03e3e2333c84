#pragma once

// SyncEventReader: reads the server-sent event stream of live notices. "event:" names the event
// whose data follows, each "data:" line delivers one event with its JSON object (anything else is
// an empty object), an empty line clears the name, and every other line is ignored. A line longer
// than 1 MiB is dropped whole, so a stream that never ends a line cannot grow memory without bound.

#include "base/value.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ryx_sync {

class SyncEventReader {
public:
    static constexpr std::size_t kMaxLineBytes = 1 << 20;
    using OnEvent = std::function<void(const std::string& name, const base::Value& data)>;

    explicit SyncEventReader(OnEvent onEvent) : onEvent_(std::move(onEvent)) {}

    /// Reads a piece of the stream; lines may be split anywhere between pieces.
    void feed(std::string_view chunk);
    /// The stream ended: a last line without a line end is read too.
    void finish();
    /// Lines dropped for being longer than the cap.
    std::size_t droppedLines() const { return dropped_; }

private:
    void line(std::string_view text);

    OnEvent onEvent_;
    std::string partial_;
    bool skipping_ = false; // inside a line over the cap
    bool afterCr_ = false;  // the last piece ended in "\r": a "\n" at the start of the next belongs to it
    std::optional<std::string> name_;
    std::size_t dropped_ = 0;
};

} // namespace ryx_sync
