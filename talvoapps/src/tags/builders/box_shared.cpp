/*
 * Splits style strings into tokens and turns column settings into a soft column. Both helpers are
 * stateless, but the tokens point into the caller's text, which must outlive them.
 */
#include "talvoapps/src/tags/builders/box_shared.h"

#include "talvoapps/src/tags/builders/soft_flex.h"

#include <cctype>

namespace talvoapps::BoxShared {

using namespace toolkit;

std::vector<std::string_view> tokens(std::string_view style) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // Each round skips blanks, then takes a run. The casts matter because isspace is undefined for
    // negative char values.
    while (i < style.size()) {
        while (i < style.size() && std::isspace(static_cast<unsigned char>(style[i]))) ++i;
        std::size_t start = i;
        while (i < style.size() && !std::isspace(static_cast<unsigned char>(style[i]))) ++i;
        // Trailing blanks leave an empty run, which is dropped: "p-4 flex " gives two tokens, and
        // a blank style gives none.
        if (i > start) out.push_back(style.substr(start, i - start));
    }
    return out;
}

WidgetPtr softFlexColumn(ColumnArgs args) {
    // Moves the key and children out of the by-value argument; the other settings are copied over
    // unchanged.
    return SoftFlexColumn::make({.key = std::move(args.key),
                                 .direction = Axis::vertical,
                                 .mainAxisAlignment = args.mainAxisAlignment,
                                 .mainAxisSize = args.mainAxisSize,
                                 .crossAxisAlignment = args.crossAxisAlignment,
                                 .textDirection = args.textDirection,
                                 .verticalDirection = args.verticalDirection,
                                 .textBaseline = args.textBaseline,
                                 .clipBehavior = args.clipBehavior,
                                 .children = std::move(args.children)});
}

} // namespace talvoapps::BoxShared
