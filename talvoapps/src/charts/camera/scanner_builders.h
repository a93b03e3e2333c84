#pragma once

// ScannerBuilders: the QR scanner element (`scanner`, `qr-scanner`). Where the platform has no
// camera it is a black placeholder with the scanner icon and the "platform" warning. Elsewhere it
// opens a camera at the medium preset with YUV 4:2:0 frames, samples a frame at most every 150 ms
// while none is being decoded, decodes its grey levels on one long-lived worker (at most one frame
// in flight, frames arriving meanwhile dropped), and lets each text through a gate: once, or again
// after the cooldown. A text that passes becomes the "value" reading and fires "scan". Commands
// "torch", "pause", "resume" and "reset"; readings "value", "torch", "scanning" and "event".
//
// ScanGate: the gate. QrScan: decoding a grey image and the "scan" event's data.
//
// UI thread only, but for `QrScan::decodeLuminance`, which the worker runs.

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/clock.h"
#include "base/value.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class ScannerBuilders {
public:
    ScannerBuilders() = delete;

    static BuiltBuilder buildScanner(const TagDataPtr& record, int index, int siblingCount,
                                     const ChildRenderer& renderChild);
    static void install();
    /// The attributes the element keeps: a non-empty `on-scan` stands in for a missing `action-scan`.
    static TagAttributes withScanAction(TagAttributes attributes);
};

class ScanGate {
public:
    /// The `cooldown` attribute: every "s" removed, the rest trimmed and read as seconds; none for
    /// zero, negative, unreadable, infinite or more milliseconds than a 64-bit count holds.
    static std::optional<base::Duration> parseCooldown(std::string_view text);

    explicit ScanGate(std::optional<base::Duration> cooldown = std::nullopt) : cooldown_(cooldown) {}

    /// Whether the text passes at `now`: a new one always, a seen one only after the cooldown.
    /// A text that passes has its time recorded.
    bool admit(const std::string& text, base::TimePoint now);
    void reset() { seen_.clear(); }
    std::optional<base::Duration> cooldown() const { return cooldown_; }

private:
    std::optional<base::Duration> cooldown_;
    std::map<std::string, base::TimePoint, std::less<>> seen_;
};

class QrScan {
public:
    QrScan() = delete;

    /// The text of a QR code in a grey image of `width` × `height` bytes, `rowStride` bytes apart;
    /// none when there is none, or when the bytes do not hold every row.
    static std::optional<std::string> decodeLuminance(std::string_view grey, int width, int height, int rowStride);
    /// "value" and "format" ("qr"); for a text that reads as a URI with a scheme also "scheme",
    /// "host", "path" and "query.<name>" per parameter (its last value, decoded).
    static base::ValueMap eventData(std::string_view text);
};

} // namespace talvoapps
