#pragma once

// The picture-like tags: "icon" (one symbol of the icon font, sized and coloured by attributes or
// style tokens) and "avatar" (a circle showing a picture, an icon, a short text, the first child
// or a person icon, in that order of preference).

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps::LayoutBuilders {

/// The icon named by `name` (else `icon`, else "help"); `size` and `color` win over the icon
/// text's modifiers and the `style` tokens. The children are ignored.
BuiltBuilder buildIcon(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// A circle of diameter `size` (40) holding the first of: the `src` picture covering it, the
/// `icon`, the `text`, the first child clipped to the circle, a person icon.
BuiltBuilder buildAvatar(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

void installIconBuilders();

} // namespace talvoapps::LayoutBuilders
