/*
 * Scores a tap from its pressure or, failing that, from contact size and acceleration. The down
 * hook starts one shared subscription that fills a short window of sample lengths, and the
 * strength hook later searches that window around the touch-down. Resets end the subscription and
 * empty the window; the next touch-down starts it again.
 */
#include "talvoapps/src/sensors/tap_strength.h"

#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/element/talvo_widget_gestures.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"

#include "base/clock.h"
#include "base/hook.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>

namespace talvoapps {

namespace {

// A touch-down at 1000 ms takes samples from 950 to 1200 ms, both ends included. kKept must exceed
// that span plus the wait until the score is asked for.
constexpr std::chrono::milliseconds kBefore{50};
constexpr std::chrono::milliseconds kAfter{200};
constexpr std::chrono::seconds kKept{1};

struct Stamped {
    std::chrono::microseconds at; // on the program clock, as pointer events are
    double length;
};

struct Tracker {
    std::deque<Stamped> samples;
    std::function<void()> leave;

    void startOnce() {
        // Only where the platform has motion sensors: asking elsewhere would warn the author of
        // sensors the app never named.
        if (leave || !PlatformSupport::has(RyxFeature::sensors)) return;
        leave = AccelSource::listen([this](const AccelSample& sample) {
            const std::chrono::microseconds now = base::Clock::current().now();
            // The vector's length does not depend on how the device is held: (3, 0, 4) gives 5.
            samples.push_back({now, std::sqrt(sample.x * sample.x + sample.y * sample.y + sample.z * sample.z)});
            while (!samples.empty() && samples.front().at < now - kKept) samples.pop_front();
        });
    }
    void stop() {
        if (auto cancel = std::exchange(leave, {})) cancel();
        samples.clear();
    }
    // Gives 0 when no sample falls in the window, which leaves the score to the contact size.
    double peak(std::chrono::microseconds down) const {
        double best = 0;
        for (const Stamped& sample : samples)
            if (sample.at >= down - kBefore && sample.at <= down + kAfter) best = std::max(best, sample.length);
        return best;
    }
};

Tracker& tracker() {
    static Tracker instance;
    return instance;
}

} // namespace

double TapStrength::score(double peak, double pressure, double pressureMax, double pressureMin, double radius) {
    // The test also rules out a division by zero. Pressure 0.6 in a range of 0.2 to 1.0 scores 50.
    if (pressureMax > pressureMin)
        return std::clamp((pressure - pressureMin) / (pressureMax - pressureMin), 0.0, 1.0) * 100;
    // Size counts from radius 10 and is full at 25. Radius 16 gives 0.4 and peak 3 gives 0.6, so
    // the score is 60.
    const double bySize = std::clamp((radius - 10) / 15, 0.0, 1.0);
    const double byJolt = std::clamp(peak / 5, 0.0, 1.0);
    return std::max(bySize, byJolt) * 100;
}

void TapStrength::install() {
    static const bool joined = [] {
        RyxAppRun::join("TapStrength", [] { tracker().stop(); });
        base::ResettableState::join("TapStrength", [] { tracker().stop(); });
        return true;
    }();
    (void)joined;
    TapStrengthTracker::hooks().set({
        .down = [](const TapDown&) { tracker().startOnce(); },
        .strength =
            [](const TapDown& down) {
                return score(tracker().peak(down.at), down.pressure, down.pressureMax, down.pressureMin, down.radius);
            },
    });
}

void TapStrength::reset() { tracker().stop(); }

} // namespace talvoapps
