#pragma once

// CompoundBuilders: what the layout tags use of the screen scaffolding builders so far, and the
// least of the app and screen builders a document needs to show: until the screen scaffolding
// arrives, an app shows its screen, and a screen stacks its app bar, its main area (scrolling)
// and its bottom bar.

#include "talvoapps/src/controls/tag_builder.h"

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

    /// "app": loads the tag configuration from its config part, then shows its screen part.
    static BuiltBuilder buildApp(const TagDataPtr& record, int index, int siblingCount,
                                 const ChildRenderer& renderChild);
    /// "screen": its app bar, its main part in a vertical scroll view, its bottom navigation bar.
    static BuiltBuilder buildScreen(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static void install();
};

} // namespace talvoapps
