/*
 * Turns a shake sensor tag's attributes into a builder for the sensor element. The attributes are
 * read once, when the record is processed; the returned function ignores the children it is given.
 * `install` binds the builder in the tag registry under its name.
 */
#include "talvoapps/src/tags/builders/sensor_builders.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/sensors/shake_sensor.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/widgets/sized_box.h"

#include <cstdint>
#include <limits>

namespace talvoapps {

namespace {

// A whole number with an optional sign and blanks around it that fits an int; none for any other text.
std::optional<int> integerOf(std::string_view text) {
    const std::optional<std::int64_t> value = StyleNumbers::integer(RyxText::trim(text));
    // Checked before narrowing: with a 32-bit int, 2147483648 gives none, and the caller then uses
    // 3 instead of a wrapped number.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

BuiltBuilder SensorBuilders::buildShakeSensor(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const std::string* id = record->attributes.find("id");
    const std::string* precision = record->attributes.find("precision");
    if (!id || id->empty()) return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
    ShakeSensorArgs args{.key = toolkit::makeKey("shake-sensor-" + *id),
                         .id = *id,
                         .precision = (precision ? integerOf(*precision) : std::nullopt).value_or(3)};
    // Captures the arguments by value, so the closure needs neither the record nor its attribute
    // strings later.
    return [args](std::vector<toolkit::WidgetPtr>) { return ShakeSensorElement::make(args); };
}

void SensorBuilders::install() { TagRegistry::rebindBuilder("SensorBuilders::buildShakeSensor", &buildShakeSensor); }

} // namespace talvoapps
