/*
 * Shares one facility subscription per sensor among its listeners. The first to join makes
 * `Broadcast` subscribe, raw events come back through `emit` to whoever is still joined, and the
 * last to leave cancels. Accelerometer events lose their gravity part on the way; gyroscope events
 * pass without their time. Samples a host hands to `emit` take the same route and need no
 * subscription.
 */
#include "talvoapps/src/controls/device/motion_sensors.h"

#include "talvoapps/src/controls/device/platform_support.h"

#include <cmath>
#include <map>
#include <memory>

namespace talvoapps {

namespace {

constexpr std::chrono::milliseconds kSharedPeriod{20};
constexpr double kKeep = 0.95;
// The weights add up to 1, so a steady reading settles the estimate at that reading.
constexpr double kTake = 1.0 - kKeep;

template <typename Sample>
struct Broadcast {
    std::map<std::uint64_t, std::shared_ptr<std::function<void(const Sample&)>>> listeners;
    std::uint64_t next = 1;
    MotionFacility::Cancel subscription;
    std::function<MotionFacility::Cancel()> start; // subscribes to the facility, or returns nothing

    std::function<void()> add(std::function<void(const Sample&)> listener) {
        const bool first = listeners.empty();
        const std::uint64_t id = next++;
        listeners.emplace(id, std::make_shared<std::function<void(const Sample&)>>(std::move(listener)));
        // Only a listener that finds the map empty tries to start: when that brings no
        // subscription, later ones don't try again until all have left.
        if (first && !subscription && motionSensorsAvailable()) subscription = start();
        // Holding `this` works because both instances are function statics. A second call erases
        // nothing and returns early, so it can't cancel a subscription others still use.
        return [this, id] {
            if (!listeners.erase(id) || !listeners.empty()) return;
            // Emptied before the cancel runs, so the next first listener finds no subscription and
            // starts anew.
            if (auto cancel = std::exchange(subscription, {})) cancel();
        };
    }

    void emit(const Sample& sample) {
        // A listener may leave while the sample goes round.
        auto copy = listeners;
        // The copied pointers keep a function alive while it removes itself; one that joins during
        // the round waits for the next sample.
        for (const auto& [id, listener] : copy)
            if (listeners.contains(id)) (*listener)(sample);
    }
};

std::shared_ptr<MotionFacility> facility() { return MotionFacility::platform()(); }

Broadcast<AccelSample>& accel();

// The accelerometer with gravity removed: the first event of a subscription is the estimate
// itself (a sample of 0, 0, 0), every later one moves the estimate 5% of the way.
MotionFacility::Cancel startAccel() {
    auto source = facility();
    if (!source) return {};
    struct Gravity {
        bool set = false;
        double x = 0, y = 0, z = 0;
    };
    // Made per subscription, so a restart doesn't carry on from an old estimate.
    auto gravity = std::make_shared<Gravity>();
    return source->subscribe(
        MotionKind::accelerometer, kSharedPeriod,
        [gravity](const MotionEvent& event) {
            Gravity& g = *gravity;
            if (!g.set) {
                g = {.set = true, .x = event.x, .y = event.y, .z = event.z};
            } else {
                g.x = kKeep * g.x + kTake * event.x;
                g.y = kKeep * g.y + kTake * event.y;
                g.z = kKeep * g.z + kTake * event.z;
            }
            // With x at 10 and then 12, the estimate moves to 10.1 and the second sample's x is
            // 1.9.
            accel().emit({.timeMs = event.timeMs, .x = event.x - g.x, .y = event.y - g.y, .z = event.z - g.z});
        },
        [](const std::string&) {}); // dropped, as the stream's listeners have no use for them
}

Broadcast<GyroSample>& gyro();

MotionFacility::Cancel startGyro() {
    auto source = facility();
    if (!source) return {};
    return source->subscribe(
        MotionKind::gyroscope, kSharedPeriod,
        [](const MotionEvent& event) { gyro().emit({.x = event.x, .y = event.y, .z = event.z}); },
        [](const std::string&) {});
}

Broadcast<AccelSample>& accel() {
    static Broadcast<AccelSample> instance{.start = startAccel};
    return instance;
}

Broadcast<GyroSample>& gyro() {
    static Broadcast<GyroSample> instance{.start = startGyro};
    return instance;
}

} // namespace

MotionFacility::~MotionFacility() = default;

base::Hook<std::shared_ptr<MotionFacility>()>& MotionFacility::platform() {
    static base::Hook<std::shared_ptr<MotionFacility>()> hook("MotionFacility::platform",
                                                              [] { return std::shared_ptr<MotionFacility>(); });
    return hook;
}

bool motionSensorsAvailable() { return PlatformSupport::require(RyxFeature::sensors, kMotionConsequence); }

// For (0, -3, 4), "y" gives 3, while no axis or an unknown one gives 5.
double AccelSample::valueFor(std::optional<std::string_view> axis) const {
    if (axis == "x") return std::abs(x);
    if (axis == "y") return std::abs(y);
    if (axis == "z") return std::abs(z);
    return std::sqrt(x * x + y * y + z * z);
}

std::function<void()> AccelSource::listen(Listener listener) { return accel().add(std::move(listener)); }
void AccelSource::emit(const AccelSample& sample) { accel().emit(sample); }
std::size_t AccelSource::listenerCount() { return accel().listeners.size(); }

std::function<void()> GyroSource::listen(Listener listener) { return gyro().add(std::move(listener)); }
void GyroSource::emit(const GyroSample& sample) { gyro().emit(sample); }

} // namespace talvoapps
