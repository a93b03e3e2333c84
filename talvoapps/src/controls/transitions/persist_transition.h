#pragma once

// The glide of a persist element within a page. Just before a swap replaces content,
// `PersistTransitionRegistry::captureAll` records where every persist element stands on screen
// and how large it looks; a `PersistTransitionWidget` made during the next frame under an id that
// was recorded takes the record over and, from its first frame, is drawn moving and scaling from
// the old centre and size to its own over 300 ms (ease-in-out). Records live through that one
// frame only. Layout never moves: only the drawing does.
//
// UI thread only; the registry is process-wide.

#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
class GlobalKeyBase;
class RenderBox;
} // namespace toolkit

namespace talvoapps {

/// Where a persist element stood before a swap: its centre on screen and the size it looked.
struct PersistSnapshot {
    toolkit::Offset center; // logical pixels, window coordinates: where it was drawn
    toolkit::Size size;     // logical pixels, in its own coordinates
};

class PersistTransitionRegistry {
public:
    /// Forgets the records and takes one of every registered element that is laid out; the
    /// records go again after the next frame.
    static void captureAll();
    /// The element of an id is now the one under `key`.
    static void registerKey(const std::string& id, const std::shared_ptr<toolkit::GlobalKeyBase>& key);
    /// Forgets the id when `key` is still the one registered under it.
    static void unregisterKey(const std::string& id, const toolkit::GlobalKeyBase* key);
    /// Takes the record of an id away, if there is one.
    static std::optional<PersistSnapshot> consume(std::string_view id);
    /// The size a viewer sees of a box: the first of up to eight first descendants that is less
    /// than 90 % of the box's width or height, else the box's own size.
    static toolkit::Size findVisualSize(const toolkit::RenderBox& box);
    /// Forgets every registration and record (tests).
    static void reset();
};

struct PersistTransitionArgs {
    toolkit::KeyPtr key;
    std::string id;
    toolkit::WidgetPtr child;
};

class PersistTransitionWidget final : public toolkit::StatefulWidgetOf<PersistTransitionWidget, PersistTransitionArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PersistTransitionWidget() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "PersistTransitionWidget"; }
};

} // namespace talvoapps
