/*
 * Connects the accelerometer to the state registered for an element's id. Mounting registers the
 * state and starts listening, each sample is added before the readings are refreshed so that they
 * include it, and disposal ends the listening before it gives up the registration.
 */
#include "talvoapps/src/sensors/shake_sensor.h"

#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/device/shake_state_registry.h"

#include "toolkit/widgets/sized_box.h"

#include <functional>
#include <memory>

namespace talvoapps {

using namespace toolkit;

namespace {

class ShakeSensorElementState final : public State<ShakeSensorElement> {
public:
    void initState() override {
        const ShakeSensorArgs& args = widget().args;
        sensor_ = ShakeStateRegistry::registerSensor(args.id);
        // The last element to start with an id sets its precision.
        sensor_->precision = args.precision;
        // The listener holds only a weak reference, so the subscription does not keep the state
        // alive, and a sample that comes after its end is ignored.
        std::weak_ptr<ShakeSensorState> sensor = sensor_;
        leave_ = AccelSource::listen([sensor](const AccelSample& sample) {
            if (auto live = sensor.lock()) {
                live->addSample(sample);
                live->refresh();
            }
        });
    }
    void dispose() override {
        // The exchange empties leave_ before the call, so the cancel function runs at most once.
        if (auto leave = std::exchange(leave_, {})) leave();
        ShakeStateRegistry::unregisterSensor(widget().args.id);
    }
    WidgetPtr build(BuildContext&) override { return SizedBox::shrink(); }

private:
    std::shared_ptr<ShakeSensorState> sensor_;
    std::function<void()> leave_;
};

} // namespace

ShakeSensorElement::~ShakeSensorElement() = default;

std::unique_ptr<State<>> ShakeSensorElement::createState() const { return std::make_unique<ShakeSensorElementState>(); }

} // namespace talvoapps
