#pragma once

// StoreShotsTab: the store kit's "Screenshots" tab. It photographs the app's own markup screens at
// the store sizes: each picked screen is rendered by the live preview at the size's logical
// dimensions, captured at the size's pixel ratio, its pixels finished on a worker thread (stretched or in a
// plain device outline) and written into `store/screenshots/<size>/`. Beside the picks it shows the
// pictures made so far, each with a way to remove it.

#include "corvane/ui/preview/devices.h"
#include "talvo_core/src/store/kit/store_shots.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Value;
}

namespace toolkit {
class RenderRepaintBoundary;
}

namespace corvane {

struct StoreShotsTabArgs {
    toolkit::KeyPtr key;
    std::string appFolder; ///< where the markup screens are
    std::string kit;       ///< its `store` folder receives the pictures
    std::string entry;     ///< the entry screen, relative to the app folder
};

class StoreShotsTab final : public toolkit::StatefulWidgetOf<StoreShotsTab, StoreShotsTabArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StoreShotsTab() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The ".ryx" files under `folder` (no links followed; nothing under "store", "build",
    /// "node_modules" or ".git", nor the tag files of the app's "tags" folder), relative, sorted,
    /// `entry` first.
    static std::vector<std::string> screensIn(const std::string& folder, const std::string& entry);
    /// The preview device of a store size.
    static DeviceSpec device(const talvo_core::StoreShotSize& size);
    /// The drawn screen under `boundary` at `pixelRatio`, as the pixels the finishing worker reads.
    /// Throws "the screen was not drawn" when there is no picture.
    static base::RgbaImage capture(toolkit::RenderRepaintBoundary& boundary, double pixelRatio);
    /// The finishing worker's message: the captured pixels as they are (no PNG is made and read
    /// back between the two), the size's id and whether the device outline is drawn.
    static base::Value finishMessage(const base::RgbaImage& screen, std::string_view size, bool outline);
    /// What the finishing worker does with a message whose size it has looked up: the picture's
    /// PNG (`StoreShots::finish`), deflated at zlib's fastest level.
    static std::string finish(const base::Value& message, const talvo_core::StoreShotSize& size);

    /// The settle wait of each shot after its first three frames.
    static constexpr std::chrono::milliseconds kSettle{700};
    /// How long one frame may take before the shot is given up.
    static constexpr std::chrono::seconds kFrameLimit{10};
    /// The most screens listed.
    static constexpr std::size_t kMostScreens = 500;
};

} // namespace corvane
