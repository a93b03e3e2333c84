// The popover's place, its floating part in the nearest overlay, the layout that places the box
// and its arrow, the arrow's painter, and its commands and reading.

#include "talvoapps/src/charts/inputs/popover_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/ryx_anchors.h"
#include "talvoapps/src/controls/element/talvo_widget_vars.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/element_commands.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// Distance the box keeps from the screen's edges. Its largest size and its placement both use it.
constexpr double kEdge = 8;
// The base of the arrow, which lies along the box's edge. place() takes kArrowShort as half of
// this length when it centres the arrow, so the two have to stay at 2 to 1.
constexpr double kArrowLong = 16;
constexpr double kArrowShort = 8;
// Names the readings withdrawn in dispose(). It has to match what registerId() publishes.
const std::vector<std::string> kPopoverReadings = {"open"};

/// The side the layout chose, read by the arrow's painter.
struct PopoverSide {
    std::string side;
};

/// Places the box (first child) and the arrow (second, when present) over the whole overlay.
class RenderPopoverLayout final : public RenderStack {
public:
    RenderPopoverLayout(Rect anchor, std::string side, double gap, bool arrow, EdgeInsets safe,
                        std::shared_ptr<PopoverSide> chosen)
        : anchor_(anchor), side_(std::move(side)), gap_(gap), arrow_(arrow), safe_(safe), chosen_(std::move(chosen)) {}

    void update(Rect anchor, std::string side, double gap, bool arrow, EdgeInsets safe,
                std::shared_ptr<PopoverSide> chosen) {
        chosen_ = std::move(chosen);
        if (anchor == anchor_ && side == side_ && gap == gap_ && arrow == arrow_ && safe == safe_) return;
        anchor_ = anchor;
        side_ = std::move(side);
        gap_ = gap;
        arrow_ = arrow;
        safe_ = safe;
        markNeedsLayout();
    }
    std::string debugName() const override { return "RenderPopoverLayout"; }

protected:
    // The box is measured first, since place() needs its size to choose a side, and the arrow is
    // laid out last, because its rectangle depends on where the box went.
    void performLayout() override {
        Size screen = boxConstraints().biggest();
        setSize(screen);
        RenderBox* box = firstChild();
        if (!box) return;
        // The constraints are loose, so the box takes its own size up to the screen less 8 pixels
        // on each side. The max with 0 keeps them valid on a screen narrower than 16.
        box->layout(
            BoxConstraints(0, std::max(0.0, screen.width - 2 * kEdge), 0, std::max(0.0, screen.height - 2 * kEdge)),
            ParentUsesSize::yes);
        PopoverBuilders::Placement placed =
            PopoverBuilders::place(screen, anchor_, box->size(), side_, gap_, arrow_, safe_);
        stackData(*box).offset = placed.box;
        if (chosen_) chosen_->side = placed.side;
        // floating() adds the second child just when it also passes arrow as true, so the arrow's
        // rectangle has been worked out whenever this runs.
        if (childCount() > 1) {
            RenderBox* arrow = childAt(1);
            // Tight constraints give the painter exactly the rectangle from place(): 16 by 8 above
            // or below the box, 8 by 16 beside it.
            arrow->layout(BoxConstraints::tight(placed.arrow.size()));
            stackData(*arrow).offset = placed.arrow.topLeft();
        }
    }

private:
    Rect anchor_;
    std::string side_;
    double gap_;
    bool arrow_;
    EdgeInsets safe_;
    std::shared_ptr<PopoverSide> chosen_;
};

// Carries what one build of the floating part has worked out to the render object. The anchor is
// in the overlay's coordinates, not the screen's, and the children are the box and then, if
// wanted, the arrow.
struct PopoverLayoutArgs {
    KeyPtr key;
    Rect anchor;
    std::string side;
    double gap = 8;
    bool arrow = false;
    EdgeInsets safe;
    std::shared_ptr<PopoverSide> chosen;
    WidgetList children;
};

class PopoverLayout final : public MultiChildWidget<PopoverLayout, PopoverLayoutArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderPopoverLayout>(args.anchor, args.side, args.gap, args.arrow, args.safe,
                                                     args.chosen);
    }
    void updateRenderObject(BuildContext&, RenderObject& object) const override {
        static_cast<RenderPopoverLayout&>(object).update(args.anchor, args.side, args.gap, args.arrow, args.safe,
                                                         args.chosen);
    }
};

// Fills a triangle whose tip points at the anchor. It shares the PopoverSide object with the
// layout, and reads the side when it paints and not when it is built.
class ArrowPainter final : public CustomPainter {
public:
    ArrowPainter(Color fill, std::shared_ptr<PopoverSide> side) : fill_(fill), side_(std::move(side)) {}
    void paint(Canvas& canvas, Size size) const override {
        double w = size.width, h = size.height;
        const std::string& side = side_->side;
        std::vector<Offset> corners;
        // The side names where the box lies, so the tip points the other way: a box below its
        // anchor has the arrow's base at the bottom and the tip at the top.
        if (side == "bottom") corners = {{0, h}, {w, h}, {w / 2, 0}};
        else if (side == "left") corners = {{0, 0}, {0, h}, {w, h / 2}};
        else if (side == "right") corners = {{w, 0}, {w, h}, {0, h / 2}};
        else corners = {{0, 0}, {w, 0}, {w / 2, h}};
        Path triangle;
        triangle.addPolygon(corners, true);
        canvas.drawPath(triangle, Paint(fill_));
    }
    // A new side is written into the shared object, so comparing two painters could not show that
    // it has changed.
    bool shouldRepaint(const CustomPainter&) const override { return true; }

private:
    Color fill_;
    std::shared_ptr<PopoverSide> side_;
};

struct PopoverArgs {
    TagAttributes attributes;
    WidgetList children;
};

class PopoverState;

class RyxPopover final : public StatefulWidgetOf<RyxPopover, PopoverArgs, PopoverState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxPopover() override;
    std::string debugName() const override { return "RyxPopover"; }
};

RyxPopover::~RyxPopover() = default;

// Stays in the page as an empty box while the visible part lives in an overlay entry. entry_ is
// the one record of being open: open() fills it, close() and dispose() clear it, and the "open"
// reading follows it.
class PopoverState final : public State<RyxPopover> {
public:
    void initState() override {
        const TagAttributes& attributes = widget().args.attributes;
        std::string id = attributes.get("id");
        std::weak_ptr<bool> alive = alive_;
        if (!id.empty()) {
            // A plain id is registered at once, so commands can reach the popover from the start.
            // An id with a variable in it waits until after the frame, when resolve() can look up
            // the enclosing widget state.
            if (id.find('$') == std::string::npos) {
                registerId(id);
            } else if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
                scheduler->addPostFrameCallback([this, alive, id] {
                    auto flag = alive.lock();
                    if (flag && *flag && mounted()) registerId(resolve(id));
                });
            }
        }
        // Queued after the id's own callback. registerId() publishes "open" as false, so opening
        // belongs after it.
        if (attributes.get("open") == "true")
            if (SchedulerBinding* scheduler = SchedulerBinding::instance())
                scheduler->addPostFrameCallback([this, alive] {
                    auto flag = alive.lock();
                    if (flag && *flag) open();
                });
    }

    void didUpdateWidget(const Widget&) override {
        // The entry is built by the overlay and not by this element's build(), so new attributes
        // or children reach it through this call.
        if (entry_) entry_->markNeedsBuild();
    }
    // The floating part reads the theme and the screen metrics through this element: a change of
    // either builds it again.
    void didChangeDependencies() override {
        if (entry_) entry_->markNeedsBuild();
    }

    void dispose() override {
        *alive_ = false;
        // The entry belongs to the overlay's tree and would stay on screen after this element has
        // gone, so it is taken out by hand.
        if (entry_) entry_->remove();
        entry_.reset();
        // Undoes registerId() step by step: the commands, the reading, and the name in the
        // engine's set. An id_ that was never set means there is nothing to undo.
        if (!id_.empty()) {
            commands_.release(this);
            ElementRunHooks::unpublishReadings(id_, kPopoverReadings, this);
            TalvoWidgetVars::engineStates().erase(id_ + ".open");
        }
    }

    // Takes no room, but its position still matters: anchorRect() falls back to it when no other
    // anchor is found.
    WidgetPtr build(BuildContext&) override { return SizedBox::make({.width = 0.0, .height = 0.0}); }

    bool isOpen() const { return entry_ != nullptr; }

    void open() {
        // The checks are inside the action because it may run later than the call. By then the
        // popover may have been unmounted or already opened, and a second entry would leave the
        // first without an owner.
        whenSafe([this] {
            if (!mounted() || entry_) return;
            OverlayState* overlay = Overlay::of(context());
            // Without an overlay the popover stays closed and the reading stays as it was.
            if (!overlay) return;
            std::weak_ptr<bool> alive = alive_;
            entry_ = std::make_shared<OverlayEntry>([this, alive](BuildContext& overlayContext) -> WidgetPtr {
                // The overlay may build the entry after this state has been disposed of, so the
                // flag is tested before any member is used.
                auto flag = alive.lock();
                if (!flag || !*flag || !mounted()) return SizedBox::shrink();
                return floating(overlayContext);
            });
            overlay->insert(entry_);
            setReading(true);
        });
    }

    void close() {
        whenSafe([this] {
            if (!mounted()) return;
            if (entry_) entry_->remove();
            entry_.reset();
            // Written even when no entry was open, so after a close the reading is false in either
            // case.
            setReading(false);
        });
    }

private:
    // Runs the action at once when no frame is in progress, in the callbacks after a frame, or
    // when there is no scheduler. In the other phases it waits for the end of the frame, because
    // overlay entries and readings shouldn't change while widgets are being built or laid out.
    void whenSafe(std::function<void()> action) {
        SchedulerBinding* scheduler = SchedulerBinding::instance();
        if (!scheduler || scheduler->schedulerPhase() == SchedulerPhase::idle ||
            scheduler->schedulerPhase() == SchedulerPhase::postFrameCallbacks) {
            action();
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        // The action captures this without holding it, so the flag decides whether it may still
        // run.
        scheduler->addPostFrameCallback([alive, action = std::move(action)] {
            auto flag = alive.lock();
            if (flag && *flag) action();
        });
    }

    // Text without a "$" comes back untouched, and so does any text when the element is unmounted
    // or has no enclosing widget state.
    std::string resolve(const std::string& text) {
        if (text.find('$') == std::string::npos || !mounted()) return text;
        TalvoWidgetState* state = TalvoStateScope::enclosing(context());
        return state ? state->vars().resolveVars(text) : text;
    }

    // Ties the commands "open", "close" and "toggle" and the reading "<id>.open" to this state. An
    // id that resolves to nothing is ignored: the popover still works but has no commands and no
    // reading. Passing this as the owner is what lets dispose() release exactly these
    // registrations.
    void registerId(const std::string& id) {
        if (id.empty()) return;
        id_ = id;
        commands_.bind(
            id_,
            [this](const std::string& verb, const std::optional<std::string>&) {
                if (verb == "open") open();
                else if (verb == "close") close();
                else if (verb == "toggle") isOpen() ? close() : open();
            },
            this);
        ElementRunHooks::publishReading(id_, "open", base::Value(false), this);
        TalvoWidgetVars::engineStates().insert(id_ + ".open");
    }

    void setReading(bool open) {
        // A popover without an id has no reading, and the registry may have none under this name,
        // so both cases pass quietly.
        if (id_.empty()) return;
        if (RyxVariablePtr reading = MediaStateRegistry::get(id_ + ".open")) reading->setValue(base::Value(open));
    }

    // Blank text stays empty and isn't expanded with the tag's defaults. floating() takes the
    // empty result as the sign to draw its own card.
    std::string style() const {
        std::string text(base::trimAscii(widget().args.attributes.get("style")));
        return text.empty() ? text : TagDefaults::expandedStyle("popover", text);
    }

    // Finds the arrow's colour, so that it matches the box. It walks the style's words and takes
    // the first "bg-" word whose remainder is a colour: for "p-4 bg-white" it passes over "p-4"
    // and looks up "white". A "bg-" word that names no colour is passed over too.
    Color fill(BuildContext& context, const std::string& expanded) const {
        std::string_view rest = expanded;
        while (!rest.empty()) {
            rest = base::trimAsciiLeft(rest);
            std::size_t end = 0;
            while (end < rest.size() && !base::isAsciiSpace(rest[end])) ++end;
            std::string_view token = rest.substr(0, end);
            rest.remove_prefix(end);
            if (token.starts_with("bg-"))
                if (std::optional<Color> color = ColorManager::getColorOrNull(token.substr(3))) return *color;
        }
        // With no style this is the colour of the default card as well, so card and arrow agree.
        return surfaceHigh(context);
    }

    static Color surfaceHigh(BuildContext& context) {
        // A theme may leave the raised surface colour transparent, which would make the card
        // invisible, so the plain surface stands in for it.
        const ColorScheme& scheme = Theme::of(context).colorScheme;
        return scheme.surfaceContainerHigh.isTransparent() ? scheme.surface : scheme.surfaceContainerHigh;
    }

    // An anchor name that has no known rectangle falls back to the popover's own place in the
    // page. The result is in screen coordinates.
    Rect anchorRect() {
        if (std::optional<std::string> anchor = widget().args.attributes.text("anchor"))
            if (std::optional<Rect> rect = RyxAnchors::rectOf(resolve(*anchor))) return *rect;
        return globalRectOf(context());
    }

    // Builds what the overlay shows, from the widget's present attributes each time the entry is
    // marked. Theme and widget state are taken from this element's context, so the content looks
    // and behaves as part of the page, while the screen insets come from the overlay's context.
    WidgetPtr floating(BuildContext& overlayContext) {
        const TagAttributes& attributes = widget().args.attributes;
        std::string side = base::toLowerAscii(attributes.get("placement", "top"));
        const std::string* gapText = attributes.find("gap");
        // A missing gap and an unreadable one both give 8.
        double gap = gapText ? StyleNumbers::decimal(base::trimAscii(*gapText)).value_or(8) : 8;
        const std::string* arrowText = attributes.find("arrow");
        // The bare attribute counts as true. Absent, or with a value other than "true", there is
        // no arrow.
        bool arrow = arrowText && (arrowText->empty() || *arrowText == "true");
        bool dismiss = attributes.get("dismiss") != "none";
        std::string expanded = style();

        WidgetPtr content = Column::make({.mainAxisSize = MainAxisSize::min,
                                          .crossAxisAlignment = CrossAxisAlignment::start,
                                          .children = widget().args.children});
        WidgetPtr box;
        if (!expanded.empty()) {
            box = StyleWidget::make({.style = expanded, .child = content});
        } else {
            BoxDecoration card;
            card.color = surfaceHigh(context());
            card.borderRadius = BorderRadius::circular(12);
            card.boxShadow = {BoxShadow{Color(0x33000000), {0, 2}, 8, 0}};
            // A change of the card's look (the theme's colour, say) eases over 200 ms.
            box = AnimatedContainer::make({.padding = EdgeInsets::all(8),
                                           .decoration = card,
                                           .animation = {.duration = std::chrono::milliseconds(200)},
                                           .child = content});
        }
        // Without this the column would be free to take the full width the layout offers; here the
        // box is as wide as its content asks.
        box = IntrinsicWidth::make({.child = box});
        // The overlay's subtree doesn't lie under this element, so the enclosing widget state is
        // handed to the content by a bridge.
        if (TalvoWidgetState* state = TalvoStateScope::enclosing(context()))
            box = TalvoAncestorBridge::make(state, box);
        auto chosen = std::make_shared<PopoverSide>(PopoverSide{side});
        // The order is fixed by RenderPopoverLayout, which takes the first child as the box and
        // the second as the arrow.
        WidgetList pieces{box};
        if (arrow)
            pieces.push_back(
                CustomPaint::make({.painter = std::make_shared<ArrowPainter>(fill(context(), expanded), chosen)}));
        const MediaQueryData* media = MediaQuery::maybeOf(overlayContext);
        // The anchor is found on screen and the box is laid out over the overlay it floats in.
        const OverlayState* overlay = Overlay::of(overlayContext);
        const Rect anchor = overlay ? overlay->globalToLocal(anchorRect()) : anchorRect();
        WidgetPtr layout = PopoverLayout::make({.anchor = anchor,
                                                .side = side,
                                                .gap = gap,
                                                .arrow = arrow,
                                                .safe = media ? media->padding : EdgeInsets(),
                                                .chosen = chosen,
                                                .children = std::move(pieces)});
        if (!dismiss) return layout;
        std::weak_ptr<bool> alive = alive_;
        // The tap catcher fills the overlay and comes first in the stack, so it lies behind the
        // box. It is opaque because an empty box would otherwise not take taps.
        return Stack::make({.fit = StackFit::expand,
                            .children = {GestureDetector::make({.onTap =
                                                                    [this, alive] {
                                                                        auto flag = alive.lock();
                                                                        if (flag && *flag) close();
                                                                    },
                                                                .behavior = HitTestBehavior::opaque,
                                                                .child = SizedBox::expand()}),
                                         layout}});
    }

    std::string id_;
    ElementCommandSlot commands_;
    OverlayEntryPtr entry_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

// Works on plain numbers in one coordinate system, with no widgets involved. On a screen 400 by
// 800 with a top inset of 24, an anchor from 100 to 140, a 200 by 80 box, gap 8 and an arrow: d is
// 16, above would start at 100 - 16 - 80 = 4, less than 32, so the box goes below at 156.
PopoverBuilders::Placement PopoverBuilders::place(Size screen, Rect anchor, Size box, const std::string& requested,
                                                  double gap, bool arrow, EdgeInsets safe) {
    double W = screen.width, H = screen.height, w = box.width, h = box.height;
    // The arrow lies between box and anchor, so its depth is added and the gap is left between the
    // arrow's tip and the anchor.
    double d = gap + (arrow ? kArrowShort : 0);
    double top = safe.top + kEdge, bottom = H - safe.bottom - kEdge;
    std::string side = requested;
    if (side == "top" && anchor.top - d - h < top) side = "bottom";
    // Goes up only if there is room above. A box just moved down from the top can't come back
    // here, since the test above has found that room missing; if neither side fits, it stays
    // below.
    if (side == "bottom" && anchor.bottom + d + h > bottom && anchor.top - d - h >= top) side = "top";
    // A box that doesn't fit on the left tries the right, and the next line brings it back to the
    // left when the right is too narrow as well.
    if (side == "left" && anchor.left - d - w < kEdge) side = "right";
    if (side == "right" && anchor.right + d + w > W - kEdge) side = "left";
    Offset centre = anchor.center();
    // Centres the box on the anchor and pushes it inside the edges. For an anchor centred at 380
    // on a 400 wide screen, a 200 wide box would start at 280 and is held at 192. The inner max
    // keeps the clamp's upper bound from falling below its lower one; a box too wide then starts
    // at 8.
    auto acrossX = [&] { return std::clamp(centre.dx - w / 2, kEdge, std::max(kEdge, W - kEdge - w)); };
    auto acrossY = [&] { return std::clamp(centre.dy - h / 2, top, std::max(top, bottom - h)); };
    Placement placed;
    placed.side = side;
    // A name that is none of the four sides passes all the tests above unchanged and lands in the
    // last branch, placed as if on top.
    if (side == "bottom") placed.box = {acrossX(), anchor.bottom + d};
    else if (side == "left") placed.box = {anchor.left - d - w, acrossY()};
    else if (side == "right") placed.box = {anchor.right + d, acrossY()};
    else placed.box = {acrossX(), anchor.top - d - h};
    if (!arrow) return placed;
    Offset at = placed.box;
    // The arrow's centre keeps 12 pixels from the box's corners; on an edge too short for that it
    // sits at the edge's middle.
    auto keep = [](double value, double low, double high) {
        return low <= high ? std::clamp(value, low, high) : (low + high) / 2;
    };
    if (side == "left" || side == "right") {
        // The arrow is 16 long, so holding its centre 20 from each end leaves 12 free at the
        // corners. On an edge 30 long the bounds cross, 20 against 10, and the middle, 15, is
        // used.
        double cy = keep(centre.dy, at.dy + 20, at.dy + h - 20);
        // The arrow touches the box on the side facing the anchor: the right edge for a box on the
        // left, the left edge for a box on the right.
        double left = side == "left" ? at.dx + w : at.dx - kArrowShort;
        placed.arrow = Rect::fromLTWH(left, cy - kArrowShort, kArrowShort, kArrowLong);
    } else {
        // The arrow aims at the anchor even where the box was pushed aside. With the box from 192
        // to 392 and the anchor's centre at 380, the limit is 372, so the arrow runs from 364 to
        // 380.
        double cx = keep(centre.dx, at.dx + 20, at.dx + w - 20);
        double arrowTop = side == "bottom" ? at.dy - kArrowShort : at.dy + h;
        placed.arrow = Rect::fromLTWH(cx - kArrowShort, arrowTop, kArrowLong, kArrowShort);
    }
    return placed;
}

// The builder owns its copy of the attributes and copies them into each popover, so it can be
// called again after the record has gone. The children it is given are the content shown in the
// box.
BuiltBuilder PopoverBuilders::buildPopover(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    return [attributes = std::move(attributes)](std::vector<WidgetPtr> children) -> WidgetPtr {
        return std::make_shared<const RyxPopover>(PopoverArgs{attributes, std::move(children)});
    };
}

void PopoverBuilders::install() { TagRegistry::rebindBuilder("PopoverBuilders::buildPopover", &buildPopover); }

} // namespace talvoapps
