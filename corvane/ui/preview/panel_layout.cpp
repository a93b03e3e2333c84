/*
 * Stores panel layouts as JSON and draws the folding panel and the drag pill that go with them.
 * PanelState converts itself to and from a JSON value, and loadPanels and savePanels keep a wide
 * and a compact one together in a single preference string. The widgets do not touch that state:
 * they take widths and flags as arguments and report presses and drags through callbacks, so their
 * owner has to pass the new width back in. panelFitWidth supplies the width for a preview that
 * follows its device.
 */
#include "corvane/ui/preview/panel_layout.h"

#include "base/json.h"
#include "base/preferences.h"
#include "corvane/ui/kit/panel_strip.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/device_frame.h"
#include "toolkit/animation/animated_switcher.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

/// The preview column's top and bottom padding, and its header and run-area strips.
constexpr double kColumnPaddingV = 12;
constexpr double kColumnStrips = 88;
/// The preview column's left and right padding.
constexpr double kColumnPaddingH = 24;

} // namespace

// The preview member has two shapes, the word "fit" or a number of logical pixels. If the width
// map has no preview entry, the starting width is written, and load reads that number back as fit.
base::Value PanelState::toJson() const {
    base::Value preview;
    if (fit) {
        preview = "fit";
    } else {
        auto stored = widths.find("preview");
        preview = stored == widths.end() ? startingWidth_ : stored->second;
    }
    base::Value folded = base::Value::list();
    // The set iterates in sorted order, so the same folded panels give the same list whatever
    // order they were folded in.
    for (const std::string& name : collapsed) folded.push(name);
    return base::Value::map({{"tool", tool ? base::Value(*tool) : base::Value()},
                             {"preview", preview},
                             {"sidebar", sidebarWidth},
                             {"collapsed", folded}});
}

// Reads the members in a fixed order and stops at the first failure. Only tool and collapsed can
// fail; a preview or sidebar of an unexpected kind leaves the current value alone. After a wrongly
// typed collapsed, for example, the tool and the widths are already the stored ones while the
// folded set is still the old one.
bool PanelState::load(const base::Value& stored) {
    if (!stored.isMap()) return true;
    const base::Value storedTool = stored.get("tool");
    if (!storedTool.isNone() && !storedTool.isString()) return false;
    tool = storedTool.isString() ? std::optional<std::string>(storedTool.asString()) : std::nullopt;

    const base::Value preview = stored.get("preview");
    // A stored width equal to the starting width counts as fit, not as a fixed size. With a
    // starting width of 420, a stored 500 becomes a fixed width and clears fit, while a stored 420
    // sets fit and leaves the width map as it was.
    if (preview.isNumber() && preview.asDouble() != startingWidth_) {
        widths["preview"] = preview.asDouble();
        fit = false;
    } else if ((preview.isString() && preview.asString() == "fit") ||
               (preview.isNumber() && preview.asDouble() == startingWidth_)) {
        fit = true;
    }

    const base::Value sidebar = stored.get("sidebar");
    // A width under the minimum is ignored, not raised to it: a stored 200 leaves the sidebar at
    // its current width, which is 280 unless something changed it.
    if (sidebar.isNumber() && sidebar.asDouble() >= kSidebarMin) sidebarWidth = sidebar.asDouble();

    const base::Value folded = stored.get("collapsed");
    if (!folded.isNone() && !folded.isList()) return false;
    // Cleared only after the type check, so a stored list replaces the folded set instead of
    // adding to it. With no list stored, every panel ends up unfolded.
    collapsed.clear();
    if (!folded.isList()) return true;
    // An entry that is not a string is kept under its JSON text, so an odd entry does not make the
    // load fail.
    for (const base::Value& name : *folded.asList())
        collapsed.insert(name.isString() ? name.asString() : base::dumpJson(name));
    return true;
}

void loadPanels(const base::Preferences& preferences, const char* key, PanelState& wide, PanelState& compact) {
    const std::string text = preferences.getString(key);
    if (text.empty()) return;
    auto json = base::parseJson(text);
    if (!json.ok() || !json->isMap()) return;
    // A failure in the wide layout also stops the compact one from being read, which then keeps
    // the values it came with. A failure in compact is ignored, as nothing depends on it.
    if (!wide.load(json->get("wide"))) return;
    (void)compact.load(json->get("compact"));
}

void savePanels(base::Preferences& preferences, const char* key, const PanelState& wide, const PanelState& compact) {
    // Both layouts share one string, so each save rewrites the pair and the caller must pass the
    // current state of both, even if only one changed.
    const base::Value json = base::Value::map({{"wide", wide.toJson()}, {"compact", compact.toJson()}});
    (void)preferences.setString(key, base::dumpJson(json));
}

double panelFitWidth(const DeviceSpec& device, double height) {
    // For a height of 700 the frame gets 700 - 12 - 88 = 600. If the device is 290.4 wide at that
    // height, the panel needs 291 + 24 + 40 = 355. The clamp keeps a very low window from asking
    // for a negative frame, and rounding up keeps the column from being a fraction of a pixel too
    // narrow.
    const double frame = std::max(0.0, height - kColumnPaddingV - kColumnStrips);
    return std::ceil(DeviceFrame::widthToFit(device, frame)) + kColumnPaddingH + BuildPanel::kEdge;
}

// ---- BuildPanel --------------------------------------------------------------------------------

namespace {

// Remembers what the current arguments cannot tell: how wide the panel was when last open, so the
// content can keep that size while folding, and whether the width has come to rest, which decides
// if the content is clipped.
class BuildPanelState final : public toolkit::State<BuildPanel> {
public:
    void initState() override {
        const BuildPanelArgs& a = widget().args;
        if (!a.folded) lastOpen_ = a.width;
        // A panel that starts open is at rest from the first frame, because no width change leads
        // up to it.
        settled_ = !a.folded;
    }

    // Works out whether the new arguments set the width in motion. An open panel that does not
    // animate is settled at once; one that animates is unsettled by a new width or by unfolding,
    // until onEnd settles it. If neither changed, settled_ keeps its value, so an unrelated
    // rebuild does not disturb a running animation.
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        const BuildPanelArgs& before = static_cast<const BuildPanel&>(oldWidget).args;
        const BuildPanelArgs& a = widget().args;
        if (a.folded) {
            settled_ = false;
        } else if (!a.animate) {
            settled_ = true;
        } else if (a.width != before.width || before.folded) {
            settled_ = false;
        }
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        const BuildPanelArgs& a = widget().args;
        if (!a.folded) lastOpen_ = a.width;
        // The content is laid out for the open width, whatever width the container has at the
        // moment. A panel last open at 400 gives its content 360 throughout the fold, so nothing
        // in it reflows.
        const double inner = std::max(0.0, lastOpen_ - BuildPanel::kEdge);
        // The two keys differ, so the switcher sees a new child only when the panel folds or
        // unfolds. New content under the same key updates in place, without a transition.
        WidgetPtr shown = a.folded ? toolkit::SizedBox::make({.key = toolkit::makeKey("panel-folded")})
                                   : toolkit::KeyedSubtree::make(toolkit::makeKey("panel-open"), a.content);
        // OverflowBox lets the content be wider than the space the row gives it. The alignment
        // pins the side next to the strip, so the far side is the one that disappears as the panel
        // narrows.
        WidgetPtr body = toolkit::OverflowBox::make(
            {.alignment = a.stripOutside ? toolkit::Alignment::topRight() : toolkit::Alignment::topLeft(),
             .minWidth = inner,
             .maxWidth = inner,
             .child = toolkit::AnimatedSwitcher::make(
                 {.duration = std::chrono::milliseconds(160),
                  .switchInCurve = toolkit::Curves::easeOut,
                  .switchOutCurve = toolkit::Curves::easeIn,
                  .layoutBuilder =
                      [outside = a.stripOutside](const WidgetPtr& current, const toolkit::WidgetList& previous) {
                          // Outgoing children lie below the current one, and the stack expands so
                          // that the layers share one box during the switch.
                          toolkit::WidgetList layers = previous;
                          if (current) layers.push_back(current);
                          return toolkit::Stack::make(
                              {.alignment = outside ? toolkit::Alignment::topRight() : toolkit::Alignment::topLeft(),
                               .fit = toolkit::StackFit::expand,
                               .children = std::move(layers)});
                      },
                  .child = shown})});
        // While the width is moving, the content is wider than its slot and would paint over the
        // neighbouring column. At rest the two widths agree and no clip is needed.
        if (!settled_) body = toolkit::ClipRect::make({.child = body});
        WidgetPtr strip = PanelStrip::make({.key = toolkit::makeKey("strip-" + a.title),
                                            .label = a.title,
                                            .icon = a.icon,
                                            .collapsed = a.folded,
                                            .onToggle = a.onToggle,
                                            .shortcut = a.shortcut,
                                            .hintPointsLeft = a.folded,
                                            .width = BuildPanel::kStripWidth});
        toolkit::WidgetList row;
        row.push_back(toolkit::Expanded::make({.child = body}));
        // The gap is the part of the edge that the strip leaves free: 40 - 38 = 2.
        row.push_back(toolkit::SizedBox::make({.width = BuildPanel::kEdge - BuildPanel::kStripWidth}));
        row.push_back(strip);
        // The row is put together for a strip on the right. Reversing it gives strip, gap, content
        // for a strip on the left.
        if (!a.stripOutside) std::reverse(row.begin(), row.end());
        std::weak_ptr<bool> alive = alive_;
        // A zero duration applies the new width at once, which is why didUpdateWidget may settle
        // an unanimated panel without waiting for onEnd.
        return toolkit::AnimatedContainer::make(
            {.width = std::max(0.0, a.width),
             .animation = {.duration = a.animate ? std::chrono::milliseconds(240) : toolkit::Duration{0},
                           .curve = toolkit::Curves::easeOutCubic,
                           .onEnd =
                               [this, alive] {
                                   // The weak pointer is tested first, because the callback may
                                   // come after dispose and the members can be read only while the
                                   // state exists. A fold that ends leaves the clip on, since the
                                   // content is still wider than the folded panel.
                                   if (alive.expired() || !mounted() || widget().args.folded || settled_) return;
                                   setState([&] { settled_ = true; });
                               }},
             .child = toolkit::Row::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(row)})});
    }

    void dispose() override { alive_.reset(); }

private:
    // Full width when last open, strip and edge included. A panel that starts folded uses 200
    // until it is first opened.
    double lastOpen_ = 200;
    bool settled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- DragHandle --------------------------------------------------------------------------------

class DragHandleState final : public toolkit::State<DragHandle> {
public:
    // Draws the pill and turns a drag into onStart, a run of onDrag steps and a closing onEnd. The
    // handle keeps no position: each step is the horizontal movement since the previous update, so
    // the receiver has to add the steps up and apply its own limits.
    WidgetPtr build(toolkit::BuildContext&) override {
        const DragHandleArgs& a = widget().args;
        const double width = a.narrow ? DragHandle::kNarrowWidth : DragHandle::kWidth;
        // A disabled handle still takes its 14 or 18 pixels, so the columns beside it do not
        // shift; it only loses the pill, the cursor and the gestures.
        if (!a.enabled) return toolkit::SizedBox::make({.width = width});
        // Dragging keeps the pill lit even when the pointer leaves it, as happens once a column
        // has reached its limit and stops following.
        const bool lit = hovered_ || dragging_;
        const toolkit::Color dot = dragging_ ? Talvo::accentSoft() : hovered_ ? Talvo::text() : Talvo::textMuted();
        toolkit::WidgetList dots;
        // Three dots of 2 with two gaps of 3 make a column 12 high, which fits the pill at both of
        // its heights.
        for (int i = 0; i < 3; ++i) {
            if (i > 0) dots.push_back(toolkit::SizedBox::make({.height = 3}));
            dots.push_back(toolkit::Container::make(
                {.decoration = toolkit::BoxDecoration{.color = dot, .borderRadius = toolkit::BorderRadius::circular(1)},
                 .width = 2,
                 .height = 2}));
        }
        WidgetPtr pill = toolkit::AnimatedContainer::make(
            {.key = toolkit::makeKey("drag-pill"),
             .decoration =
                 toolkit::BoxDecoration{.color = lit ? Talvo::raised() : Talvo::surface(),
                                        .border = toolkit::Border::all(lit ? Talvo::borderStrong() : Talvo::border()),
                                        .borderRadius = toolkit::BorderRadius::circular(5)},
             .width = lit ? 10.0 : 8.0,
             .height = lit ? 34.0 : 30.0,
             .animation = {.duration = std::chrono::milliseconds(150)},
             .child = toolkit::Center::make(
                 {.child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = dots})})});
        // In the wide handle the pill is moved left by half its width, 4 of 8 or 5 of 10 when lit.
        // Its centre therefore stays on the handle's left edge and it grows evenly to both sides.
        WidgetPtr placed =
            a.narrow ? toolkit::Center::make({.child = pill})
                     : toolkit::Align::make({.alignment = toolkit::Alignment::centerLeft(),
                                             .child = toolkit::Transform::translate({lit ? -5.0 : -4.0, 0}, pill)});
        return toolkit::MouseRegion::make(
            {.onEnter = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = true; }); },
             .onExit = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = false; }); },
             .cursor = toolkit::MouseCursor::resizeColumn,
             .child = toolkit::GestureDetector::make(
                 {.onDoubleTap = a.onDoubleTap,
                  .onHorizontalDragStart =
                      [this](const toolkit::DragStartDetails&) {
                          setState([&] { dragging_ = true; });
                          // The callbacks are read from the current widget at the time of the
                          // event, so a rebuild in the middle of a drag, which each step is likely
                          // to cause, does not leave the gesture calling old ones.
                          if (widget().args.onStart) widget().args.onStart();
                      },
                  .onHorizontalDragUpdate =
                      [this](const toolkit::DragUpdateDetails& details) {
                          if (widget().args.onDrag) widget().args.onDrag(details.delta.dx);
                      },
                  .onHorizontalDragEnd = [this](const toolkit::DragEndDetails&) { ended(); },
                  .onHorizontalDragCancel = [this] { ended(); },
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = toolkit::SizedBox::make({.width = width, .child = placed})})});
    }

private:
    // Serves both a finished and a cancelled drag, so an owner that began something in onStart
    // gets its onEnd either way.
    void ended() {
        if (mounted()) setState([&] { dragging_ = false; });
        if (widget().args.onEnd) widget().args.onEnd();
    }

    bool hovered_ = false;
    bool dragging_ = false;
};

} // namespace

BuildPanel::~BuildPanel() = default;

std::unique_ptr<toolkit::State<>> BuildPanel::createState() const { return std::make_unique<BuildPanelState>(); }

DragHandle::~DragHandle() = default;

std::unique_ptr<toolkit::State<>> DragHandle::createState() const { return std::make_unique<DragHandleState>(); }

} // namespace corvane
