#pragma once

// Element events: the parsed "@on." attributes of an element, and `TagEvents::fire`, the one entry
// through which tags raise their named events (a video's "play", an input's "submit", …): it
// records the event as the element's `$id.event` reading, hands the event's data to the element
// and runs the element's handler ("action-<event>", else "@on.<event>").
//
// UI thread only.

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class TagAttributes;

/// One "@on.<name>[.<qualifier>]" attribute.
struct OnEvent {
    std::string name;
    std::optional<std::string> qualifier;
    std::string statements;

    bool operator==(const OnEvent&) const = default;
};

class TagEvents {
public:
    /// The "@on." attributes in attribute order; pieces past the qualifier are ignored.
    static std::vector<OnEvent> parseOnEvents(const TagAttributes& attributes);
    /// Raises an element's event from its own view's context with its own attributes.
    static void fire(toolkit::BuildContext& context, std::string_view event, const TagAttributes& attributes,
                     const base::ValueMap* data = nullptr);
};

} // namespace talvoapps
