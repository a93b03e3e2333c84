#pragma once

// ProgressiveChildren: a container with very many children builds the first 10 at once and the
// rest over the following frames, in batches sized so that each frame spends about 6 ms on them,
// while it already lays out with empty placeholders for the children not built yet. Whatever
// must see every child at once (an action looking for its target by id) can ask whether building
// is pending and finish it immediately. UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <vector>

namespace talvoapps {

struct ProgressiveChildrenArgs {
    /// The children's records; a new list (by the records it holds) restarts the building.
    std::vector<TagDataPtr> records;
    int count = 0;
    std::function<toolkit::WidgetPtr(int index)> buildChild;
    /// Assembles the container from a full-length list (empty boxes for children not yet built).
    BuiltBuilder builder;
};

class ProgressiveChildren final : public toolkit::StatefulWidgetOf<ProgressiveChildren, ProgressiveChildrenArgs> {
public:
    static constexpr int kFirstBatch = 10;
    static constexpr int kMinBatch = 8;
    static constexpr int kMaxBatch = 400;
    /// The building time a frame may spend on new children, in microseconds.
    static constexpr double kFrameBudgetMicros = 6000;

    using StatefulWidgetOf::StatefulWidgetOf;

    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "ProgressiveChildren"; }

    /// Whether some progressive container still has children to build.
    static bool hasPending();
    /// Builds every pending child of every progressive container now (one rebuild each), and
    /// runs a build pass when no frame is under way, so the children exist when this returns.
    static void finishAllNow();
};

} // namespace talvoapps
