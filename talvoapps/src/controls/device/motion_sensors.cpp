#include "talvoapps/src/controls/device/motion_sensors.h"

#include "talvoapps/src/controls/device/platform_support.h"

#include <cmath>
#include <map>
#include <memory>

namespace talvoapps {

namespace {

template <typename Sample>
struct Broadcast {
    std::map<std::uint64_t, std::shared_ptr<std::function<void(const Sample&)>>> listeners;
    std::uint64_t next = 1;

    std::function<void()> add(std::function<void(const Sample&)> listener) {
        if (listeners.empty())
            PlatformSupport::require(RyxFeature::sensors,
                                     "$sensor values stay at rest and shake / tilt / rotate never fire");
        const std::uint64_t id = next++;
        listeners.emplace(id, std::make_shared<std::function<void(const Sample&)>>(std::move(listener)));
        return [this, id] { listeners.erase(id); };
    }

    void emit(const Sample& sample) {
        // A listener may leave while the sample goes round.
        auto copy = listeners;
        for (const auto& [id, listener] : copy)
            if (listeners.contains(id)) (*listener)(sample);
    }
};

Broadcast<AccelSample>& accel() {
    static Broadcast<AccelSample> instance;
    return instance;
}

Broadcast<GyroSample>& gyro() {
    static Broadcast<GyroSample> instance;
    return instance;
}

} // namespace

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
