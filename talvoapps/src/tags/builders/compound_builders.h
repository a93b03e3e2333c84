#pragma once

// CompoundBuilders: what the layout tags use of the screen scaffolding builders so far.

#include "toolkit/foundation/color.h"

#include <optional>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class CompoundBuilders {
public:
    /// The colour of a list of colour words with condition prefixes ("red-500 dark:red-300"):
    /// each word whose conditions hold is read as a colour, and the last one that is a colour
    /// wins. None for no text or when no word gives a colour.
    static std::optional<toolkit::Color> parseThemedColor(toolkit::BuildContext& context,
                                                          std::optional<std::string_view> text);
};

} // namespace talvoapps
