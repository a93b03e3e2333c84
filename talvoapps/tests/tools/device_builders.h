#pragma once

// Markup with device tags (`shake`, `notification`, …) shown through their own builders: the
// preview's placeholder, which answers first for those tags in the program, is taken out.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <string_view>

namespace talvoapps {

/// With `settle`, the screen then settles (its timers fire, however far off); without, one frame.
inline void showWithDeviceBuilders(toolkit::HeadlessHost& host, std::string_view markup, bool settle = true) {
    AppsProcessor::installBuilders();
    TagManager::buildServices().placeholderBuilder = {};
    host.pumpWidget(toolkit::SizedBox::shrink());
    host.pumpWidget(AppsProcessor::htmlProcessor(markup));
    if (settle) settleRyxScreen(host);
}

} // namespace talvoapps
