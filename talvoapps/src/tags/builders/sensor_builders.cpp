#include "talvoapps/src/tags/builders/sensor_builders.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/sensors/shake_sensor.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/widgets/sized_box.h"

#include <charconv>

namespace talvoapps {

namespace {

// A whole number with an optional sign and blanks around it; none for any other text.
std::optional<int> integerOf(std::string_view text) {
    text = RyxText::trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

BuiltBuilder SensorBuilders::buildShakeSensor(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const std::string* id = record->attributes.find("id");
    const std::string* precision = record->attributes.find("precision");
    if (!id || id->empty()) return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
    ShakeSensorArgs args{.key = toolkit::makeKey("shake-sensor-" + *id),
                         .id = *id,
                         .precision = (precision ? integerOf(*precision) : std::nullopt).value_or(3)};
    return [args](std::vector<toolkit::WidgetPtr>) { return ShakeSensorElement::make(args); };
}

void SensorBuilders::install() { TagRegistry::rebindBuilder("SensorBuilders::buildShakeSensor", &buildShakeSensor); }

} // namespace talvoapps
