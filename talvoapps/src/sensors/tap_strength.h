#pragma once

// How hard a tap was, 0 to 100: from the pressure where the device reports a pressure range,
// else from the larger of the contact's size and the device's jolt around the touch-down (the
// accelerometer samples from 50 ms before it to 200 ms after). `install` makes this the element
// run time's scoring; samples are taken only where motion sensors exist, from the first
// touch-down on, and kept for a second.
//
// UI thread only.

#include <chrono>

namespace talvoapps {

class TapStrength {
public:
    TapStrength() = delete;

    static double score(double peakAcceleration, double pressure, double pressureMax, double pressureMin,
                        double radius);
    static void install();
    /// Stops taking samples and forgets them (a new app run, tests).
    static void reset();
};

} // namespace talvoapps
