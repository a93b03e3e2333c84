#pragma once

// The `mic` tag: a recorder panel over the platform's recorder (GStreamer here): record button,
// live level waveform, elapsed time, and a playback bar for the last take with optional speed and
// volume sliders, plus named effects on the take. With an `id` it publishes `recording`, `paused`,
// `path`, `duration` and `playing`, takes `#id.verb:argument` commands and fires "record", "pause",
// "resume", "stop" and "complete". While a take records, the foreground service holds the reason
// "mic". Takes go to the run's private temporary folder; a take stopped because the element went
// away is deleted. See mic_builders.cpp for the element's operations.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/rendering/proxy_effects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace talvoapps::MicBuilders {

/// The element keyed "mic_" + `id`; "mic requires an id attribute" without an id. Children are
/// ignored.
BuiltBuilder buildMic(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// Whole minutes (at least two digits, never hours) and seconds: 7 → "00:07", 3665 → "61:05".
std::string formatDuration(std::int64_t seconds);
/// The same form for a time in seconds, truncated to whole seconds.
std::string formatMs(double seconds);
/// The speed slider's label: "1x", "1.5x", "0.3x" for 0.25 (a half rounds up).
std::string speedLabel(double rate);
/// A level in dBFS as the waveform's 0..1: (dB + 60) / 60, clamped.
double levelOf(double dbfs);

/// One bar of the waveform: its x and its length, centred on the middle of the height.
struct WaveBar {
    double x = 0;
    double length = 0;
    bool operator==(const WaveBar&) const = default;
};
/// The bars drawn for the levels (oldest first) in a drawing of `size`: the newest
/// floor(width / 5), the newest 5 pixels from the right edge.
std::vector<WaveBar> waveformBars(const std::vector<double>& levels, toolkit::Size size);
/// Whether a waveform must repaint: the level count or the paused flag differ, or both have
/// levels and the newest differ.
bool waveformChanged(const std::vector<double>& before, bool pausedBefore, const std::vector<double>& now,
                     bool pausedNow);

/// The level row while recording: a bar per level in the colour, at 40 % opacity while paused.
class WaveformPainter final : public toolkit::CustomPainter {
public:
    WaveformPainter(std::vector<double> levels, toolkit::Color color, bool paused)
        : levels_(std::move(levels)), color_(color), paused_(paused) {}

    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;
    const std::vector<double>& levels() const { return levels_; }
    bool paused() const { return paused_; }

private:
    std::vector<double> levels_;
    toolkit::Color color_;
    bool paused_;
};

void install();

} // namespace talvoapps::MicBuilders
