#pragma once

// ProgressiveChildren: a container with very many children builds the first 10 at once and the
// rest over the following frames, in batches sized so that each frame spends about 6 ms on them,
// while it already lays out with empty placeholders for the children not built yet. Whatever
// must see every child at once (an action looking for its target by id) can ask whether building
// is pending and finish it immediately. A new list keeps the children built from the same records
// at the same places, when what their builds read besides the records is the same too (the
// container's `inputs`): an edit of one child builds that child again, not the first ten and the
// rest over the next frames.
//
// A container may instead build first the children that come into view, as a lazy list view does:
// after a frame's layout it builds, in order, the children up to those that would lie in the view,
// before that frame paints, and the rest follow a batch a frame as above; a scroll that brings
// unbuilt children into view builds them in the frame that shows them. Until built, each stands as
// an empty box of the built children's mean extent, so that the container keeps about its whole
// length; the built children are always the first ones, so each lies where the whole build puts
// it. UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <vector>

namespace talvoapps {

/// What the children's builds read besides their records (the configuration, the device, the files
/// and scope, the styles and tag defaults, the globals), as the maker of a container saw it.
class ProgressiveInputs {
public:
    virtual ~ProgressiveInputs();
    /// Whether a child built under `earlier` from a record builds as it would under these.
    virtual bool buildsAs(const ProgressiveInputs& earlier) const = 0;
};

/// When a progressive container builds the children after its first batch.
enum class ProgressiveSchedule {
    overFrames, ///< a batch a frame until all are built
    viewFirst,  ///< those in view in the frame that shows them, the rest a batch a frame
};

struct ProgressiveChildrenArgs {
    /// The children's records. A new list keeps the children it shares with the last one (the
    /// same record, or a copy of it with the same contents, at the same place of as many) when both
    /// lists have inputs and the new ones build as the last did; the others are built again.
    std::vector<TagDataPtr> records;
    int count = 0;
    std::function<toolkit::WidgetPtr(int index)> buildChild;
    /// Assembles the container from a full-length list (empty boxes for children not yet built).
    BuiltBuilder builder;
    /// None: a new list builds every child again.
    std::shared_ptr<const ProgressiveInputs> inputs;
    ProgressiveSchedule schedule = ProgressiveSchedule::overFrames;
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
