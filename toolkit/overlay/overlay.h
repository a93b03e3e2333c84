#pragma once

// Overlay: a stack of entries painted above each other, each built by its own builder. Entries
// are inserted and removed at run time (by routes, tooltips, menus); an entry rebuilds alone
// through markNeedsBuild. Entries below the topmost opaque entry stay mounted but offstage.

#include "base/notifier.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <vector>

namespace toolkit {

class OverlayState;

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

private:
    friend class OverlayEntry;
    void changed();
    std::vector<OverlayEntryPtr> entries_;
};

} // namespace toolkit
