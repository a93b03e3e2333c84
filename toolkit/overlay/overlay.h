#pragma once

// Overlay: a stack of entries painted above each other, each built by its own builder. Entries
// are inserted and removed at run time (by routes, tooltips, menus); an entry rebuilds alone
// through markNeedsBuild. Entries below the topmost opaque entry stay mounted but offstage.

#include "base/notifier.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace toolkit {

class OverlayState;
class RenderBox;
class RenderObject;

class OverlayEntry : public std::enable_shared_from_this<OverlayEntry> {
public:
    explicit OverlayEntry(std::function<WidgetPtr(BuildContext&)> builder, bool opaque = false)
        : builder(std::move(builder)), opaque_(opaque) {}

    std::function<WidgetPtr(BuildContext&)> builder;
    bool opaque() const { return opaque_; }
    /// An opaque entry hides (offstages) the entries below it.
    void setOpaque(bool opaque);
    /// Takes the entry out of its overlay (nothing when it is in none).
    void remove();
    /// Rebuilds this entry alone in the next frame.
    void markNeedsBuild() { changed_.notifyListeners(); }
    bool mounted() const { return overlay_ != nullptr; }

private:
    friend class OverlayState;
    base::ChangeNotifier changed_;
    WidgetPtr content_; // made once, so the overlay rebuilding does not rebuild the entry
    OverlayState* overlay_ = nullptr;
    bool opaque_;
};

using OverlayEntryPtr = std::shared_ptr<OverlayEntry>;

struct OverlayArgs {
    KeyPtr key;
    std::vector<OverlayEntryPtr> initialEntries;
};

class Overlay final : public StatefulWidgetOf<Overlay, OverlayArgs, OverlayState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    /// The nearest overlay above `context` (null when there is none).
    static OverlayState* of(BuildContext& context);
};

class OverlayState final : public State<Overlay> {
public:
    ~OverlayState() override;
    void initState() override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

    /// Inserts on top, or just above `below` / just below `above` when given and present.
    void insert(OverlayEntryPtr entry, const OverlayEntry* below = nullptr, const OverlayEntry* above = nullptr);
    void insertAll(const std::vector<OverlayEntryPtr>& entries, const OverlayEntry* below = nullptr);
    void remove(OverlayEntry& entry);
    const std::vector<OverlayEntryPtr>& entries() const { return entries_; }

    /// A point or rectangle in window coordinates (what `RenderBox::localToGlobal` gives) in this
    /// overlay's own box, where its entries are laid out. An overlay need not sit at the window's
    /// origin nor at its scale (a navigator inside a drawn device), so whatever places an entry by
    /// another widget's place on screen goes through this. Unchanged before the overlay's first
    /// layout.
    Offset globalToLocal(Offset global) const;
    Rect globalToLocal(const Rect& global) const;
    /// The overlay's laid-out size, in its own coordinates; none before its first layout.
    std::optional<Size> size() const;
    /// The render object its entries are laid out in, also while the overlay first builds them
    /// (before any layout); null before that.
    const RenderObject* entriesBox() const;

private:
    friend class OverlayEntry;
    void changed();
    std::vector<OverlayEntryPtr> entries_;
    // The stack of entries, found through its key: while the overlay rebuilds (an entry being
    // built), its own element holds no child to find the stack's box through.
    std::shared_ptr<GlobalKey<>> stackKey_ = makeGlobalKey<>("overlay stack");
};

/// The rectangle `context`'s render box covers in window coordinates (to anchor a menu, a tip or a
/// card to a button): its bounds through every transform above it, so a scaled box gives its drawn
/// size. Empty while the box has no layout.
Rect globalRectOf(const BuildContext& context);

/// The render object the overlay nearest `context` lays its entries out in, also before its first
/// layout; null without an overlay. For a render object that measures itself against its overlay
/// as it paints: it holds this only to compare with its ancestors (`boundsInOverlay`).
const RenderObject* overlayBoxOf(BuildContext& context);

/// The rectangle `box` covers, through every transform between, in the coordinates of `overlay`
/// while that is one of its ancestors (an overlay's box, as `overlayBoxOf` gives it), else in the
/// window's. `box` is laid out.
Rect boundsInOverlay(const RenderBox& box, const RenderObject* overlay);

} // namespace toolkit
