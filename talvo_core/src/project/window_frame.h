#pragma once

// WindowFrame: the saved frame of the program's window, and the choice of where to put it back
// against the monitors present now.

#include <optional>
#include <string>
#include <vector>

namespace base {
class Value;
}

namespace talvo_core {

/// A window frame in logical pixels: top-left corner and size.
struct WindowFrame {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    bool operator==(const WindowFrame&) const = default;

    /// All four numbers finite and both sizes above zero.
    bool isUsable() const;

    /// {"x", "y", "w", "h"}: all four must be numbers and the frame usable.
    static std::optional<WindowFrame> fromJson(const base::Value& json);
    base::Value toJson() const;

    /// [x, y, w, h]: exactly four numbers, usable.
    static std::optional<WindowFrame> fromList(const base::Value& value);
    base::Value toList() const;

    /// The overlap of the two frames (empty, not negative, when they do not meet).
    WindowFrame intersect(const WindowFrame& other) const;

    /// "WindowFrame(x, y, wxh)"
    std::string toString() const;
};

/// The frame to set for `saved` against `monitors` (their work areas), or none when the window
/// should keep the frame it was given: kept on the monitor it overlaps most (by at least
/// min(w,120) x min(h,120)), clamped in size to that monitor and pushed inside it; otherwise
/// centred on the first usable monitor.
std::optional<WindowFrame> restorableFrame(const WindowFrame& saved, const std::vector<WindowFrame>& monitors);

} // namespace talvo_core
