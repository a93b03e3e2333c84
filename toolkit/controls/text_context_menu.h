#pragma once

// The usual context menu of an editable text: Cut, Copy, Paste and Select All, each enabled when
// it can act on the field now (nothing to cut or copy in a collapsed or hidden selection, nothing
// to cut or paste in a read-only field, nothing to select in an empty one), followed by the
// owner's own items after a divider. Shown at the click by an EditableText's onContextMenu.

#include "toolkit/foundation/geometry.h"
#include "toolkit/overlay/menus.h"

#include <vector>

namespace toolkit {

class EditableTextState;

/// The usual items for `field` as it stands now, then `extra` (after a divider when there are any).
std::vector<MenuItem> textContextMenuItems(EditableTextState& field, std::vector<MenuItem> extra = {});

/// Shows those items at `globalPosition`, over the field's navigator; null when there is none.
RoutePtr showTextContextMenu(EditableTextState& field, Offset globalPosition, std::vector<MenuItem> extra = {});

} // namespace toolkit
