// What a drawing surface puts on screen: its size, the canvas area with its painter and pointer
// handling, the toolbar, and the view shown while it flies along a persist transition; and the tag
// builders.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/drawing/surface/draw_painter.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/gestures/drag.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

/// A pan recognizer that wins the gesture arena for every pointer it is offered, at once.
class EagerPanRecognizer final : public PanGestureRecognizer {
protected:
    void addAllowedPointer(const PointerEvent& down) override {
        // The base class has to take up the pointer first; the resolve then settles the claim that
        // this call entered.
        PanGestureRecognizer::addAllowedPointer(down);
        resolve(GestureDisposition::accepted);
    }
};

// Used both for the bar itself and for the height chosen when the parent sets no limit; the two
// must agree for the canvas area to come out square in that case.
constexpr double kToolbarHeight = 48;

/// The toolbar's strong and faint colours over its background.
struct ToolbarInk {
    // Enabled icons, the width discs and the outline of the current choice.
    Color strong;
    // Disabled icons, the outline of the other colours and the line above the bar.
    Color faint;
};

// The WCAG relative luminance, from 0 for black to 1 for white: each channel is made linear from
// sRGB, then weighted by how bright the eye finds it. Alpha plays no part.
double relativeLuminance(Color c) {
    auto channel = [](int v) {
        double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

ToolbarInk toolbarInkOn(Color background) {
    // The limit lies on linear light, so it sits well above the middle grey: a grey of 187 in each
    // channel gives about 0.497 and gets white ink, 188 gives about 0.503 and gets black.
    if (relativeLuminance(background) < 0.5) return {Color(0xffffffff), Color(0xffffffff).withOpacity(0.3)};
    return {Color(0xff000000).withOpacity(0.87), Color(0xff000000).withOpacity(0.26)};
}

WidgetPtr toolbarIcon(std::string_view name, double size, Color color) {
    IconGlyph glyph;
    // A name the icon table doesn't know shows as a question mark instead of failing the build.
    glyph.codePoint = IconFontTable::codePoint(name, IconStyle::rounded).value_or('?');
    glyph.fontFamily = IconFontTable::familyName(IconStyle::rounded);
    return SymbolIcon::make({.glyph = glyph, .size = size, .color = color});
}

WidgetPtr toolButton(std::string_view icon, bool enabled, bool selected, const ToolbarInk& ink,
                     std::function<void()> onTap) {
    std::optional<BoxDecoration> decoration;
    if (selected) {
        BoxDecoration box;
        box.color = ink.strong.withOpacity(0.12);
        box.borderRadius = BorderRadius::circular(8);
        decoration = box;
    }
    WidgetPtr button = Container::make({.alignment = Alignment::center(),
                                        .decoration = decoration,
                                        .width = 36,
                                        .height = 36,
                                        .child = toolbarIcon(icon, 22, enabled ? ink.strong : ink.faint)});
    // A disabled button gets no detector at all, so its `onTap` is dropped and can't run.
    if (!enabled) return button;
    return GestureDetector::make({.onTap = std::move(onTap), .behavior = HitTestBehavior::opaque, .child = button});
}

} // namespace

DrawSurface::~DrawSurface() = default;
std::unique_ptr<State<>> DrawSurface::createState() const { return std::make_unique<DrawSurfaceState>(); }

WidgetPtr DrawSurfaceState::build(BuildContext& context) {
    // Kept as a member for use outside the build; without a MediaQuery above, the former ratio
    // stays.
    if (const MediaQueryData* media = MediaQuery::maybeOf(context)) pixelRatio_ = media->devicePixelRatio;
    const std::string* backgroundText = attribute("background");
    // In flight the whole surface is replaced by a still picture: no painter, no pointer handling,
    // no toolbar.
    if (inFlight_) {
        Color background = backgroundText ? ColorManager::getColor(*backgroundText) : Color(0xffffffff);
        return buildFlightView(background);
    }
    Color background =
        (backgroundText ? ColorManager::getColorOrNull(*backgroundText) : std::nullopt).value_or(Color(0xffffffff));
    const std::string* toolbarText = attribute("toolbar");
    // Only the exact text "false" hides the toolbar; an absent attribute or any other text shows
    // it.
    bool toolbar = !(toolbarText && *toolbarText == "false");
    // The closures below capture `this` without owning it and may run after the state has gone.
    // They hold this weak flag and must test it before touching any member; a flag that is gone or
    // false both mean stop.
    std::weak_ptr<bool> alive = alive_;
    double screenWidth = MediaQuery::maybeOf(context) ? MediaQuery::maybeOf(context)->size.width : 0;
    return LayoutBuilder::make({.builder = [this, alive, background, toolbar, screenWidth](
                                               BuildContext&, const BoxConstraints& constraints) -> WidgetPtr {
        auto flag = alive.lock();
        if (!flag || !*flag) return SizedBox::make({});
        double width = constraints.hasBoundedWidth() ? constraints.maxWidth : screenWidth;
        // Inside a scroller the height has no limit, so the canvas area is made as high as it is
        // wide with the toolbar below it: a width of 400 gives 448 with the bar and 400 without.
        double height = constraints.hasBoundedHeight() ? constraints.maxHeight : width + (toolbar ? kToolbarHeight : 0);
        // The canvas area takes the height left over once the fixed toolbar has its share.
        WidgetList column = {Expanded::make({.child = buildCanvasArea(background)})};
        if (toolbar) column.push_back(buildToolbar(background));
        return SizedBox::make(
            {.width = width, .height = height, .child = Column::make({.children = std::move(column)})});
    }});
}

WidgetPtr DrawSurfaceState::buildFlightView(Color background) {
    // A surface without an id, or one with no thumbnail, flies as a plain box of its background
    // colour.
    std::string id = surfaceId();
    WidgetPtr picture;
    if (!id.empty()) {
        // The key is added only when there is one: id "pad" alone gives "canvas:pad", with the key
        // "p2" it gives "canvas:pad/p2".
        std::string reference = "canvas:" + id + (documentKey().empty() ? std::string() : "/" + documentKey());
        if (std::optional<std::filesystem::path> file = DrawDocuments::thumbnail(reference))
            picture = toolkit::ImageWidget::file(file->string(), {.fit = BoxFit::contain});
    }
    return Container::make({.color = background, .child = picture});
}

// Fits the document to the area and is called from the layout of the canvas area, before the
// painter runs.
void DrawSurfaceState::areaLaidOut(Size size) {
    // Rebuilds at the same size stop here, so they neither refit the view nor queue another
    // callback.
    if (view_.viewSize && *view_.viewSize == size) return;
    view_.viewSize = size;
    if (raster()) {
        double w = *rasterWidth_;
        double h = *rasterHeight_;
        // The smaller ratio shows the whole image, and the offset centres it: 1000 by 500 in an
        // area of 400 by 400 gives a scale of 0.4, an offset of 0 across and (400 - 200) / 2 = 100
        // down.
        view_.fitScale = std::min(size.width / w, size.height / h);
        // An area with no width or height gives a scale of 0, which would break any division by
        // it; 1 stands in until a real size arrives.
        if (!std::isfinite(view_.fitScale) || view_.fitScale <= 0) view_.fitScale = 1;
        view_.fitOffset = {(size.width - w * view_.fitScale) / 2, (size.height - h * view_.fitScale) / 2};
    } else {
        // A vector document has no size of its own: it takes that of the area, so one document
        // pixel is one pixel of the layout.
        view_.docSize = size;
        view_.fitScale = 1;
        view_.fitOffset = {0, 0};
    }
    // The pan still dates from the former size, so it is clamped only after the new size and fit
    // are in place.
    view_.clampPan();
    if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
        std::weak_ptr<bool> alive = alive_;
        // The values wait for the end of the frame because this runs during layout, where a change
        // that asks for a rebuild comes too early. The flag is tested again, as the surface may
        // have gone by then.
        scheduler->addPostFrameCallback([this, alive] {
            if (auto flag = alive.lock(); !flag || !*flag) return;
            set("size.x", base::Value(view_.docSize ? std::round(view_.docSize->width) : 0.0));
            set("size.y", base::Value(view_.docSize ? std::round(view_.docSize->height) : 0.0));
            setView();
        });
    }
}

WidgetPtr DrawSurfaceState::buildCanvasArea(Color background) {
    std::weak_ptr<bool> alive = alive_;
    // The painter keeps a reference to this state, not a copy, and relies on the flag to know
    // whether it may still read it.
    auto painter = std::make_shared<DrawPainter>(*this, alive);
    // The boundary gives the drawing its own layer, so a stroke repaints the canvas without
    // repainting the widgets around it.
    WidgetPtr painted =
        RepaintBoundary::make({.child = CustomPaint::make({.painter = painter, .child = SizedBox::make({})})});
    WidgetPtr area = LayoutBuilder::make(
        {.builder = [this, alive, background, painted](BuildContext&, const BoxConstraints& constraints) -> WidgetPtr {
            // The order is the stacking order: background, drawing, then the tool written in
            // markup on top.
            WidgetList layers = {ColoredBox::make({.color = background}), painted};
            if (auto flag = alive.lock(); flag && *flag) {
                // Comes before the tool layer is built, so that the view already has its new size
                // and fit by then.
                areaLaidOut(Size{constraints.maxWidth, constraints.maxHeight});
                if (WidgetPtr tool = buildToolLayer()) layers.push_back(Positioned::fill(std::move(tool)));
            }
            return Stack::make({.fit = StackFit::expand, .children = std::move(layers)});
        }});
    // Turns a member function into a callback that does nothing once the surface has gone. The
    // flag is tested first, since mounted() itself already reads `this`.
    auto guarded = [this, alive](void (DrawSurfaceState::*handler)(const PointerEvent&)) {
        return [this, alive, handler](const PointerEvent& event) {
            if (auto flag = alive.lock(); flag && *flag && mounted()) (this->*handler)(event);
        };
    };
    // The eager pan claims every pointer at once, so a scroller around the surface never takes a
    // stroke's drag for itself; the listener inside still sees every event. A tool written in
    // markup keeps the gestures of its own elements, which the eager pan would always beat.
    std::vector<GestureRecognizerFactory> eager;
    // Decided when the area is built, so switching between a built-in tool and one from markup
    // changes the claim on pointers only with the next build.
    if (!currentToolPart())
        eager.push_back(GestureRecognizerFactory::of<EagerPanRecognizer>(
            [](EagerPanRecognizer& pan) { pan.onUpdate = [](const DragUpdateDetails&) {}; }));
    // The clip keeps a drawing that is zoomed or panned past the area from covering the toolbar.
    return ClipRect::make({.child = RawGestureDetector::make(
                               {.gestures = std::move(eager),
                                .behavior = HitTestBehavior::opaque,
                                .child = Listener::make({.key = areaKey_,
                                                         .onPointerDown = guarded(&DrawSurfaceState::pointerDown),
                                                         .onPointerMove = guarded(&DrawSurfaceState::pointerMove),
                                                         .onPointerUp = guarded(&DrawSurfaceState::pointerUp),
                                                         .onPointerCancel = guarded(&DrawSurfaceState::pointerCancel),
                                                         .onPointerSignal = guarded(&DrawSurfaceState::pointerScroll),
                                                         .behavior = HitTestBehavior::opaque,
                                                         .child = area})})});
}

WidgetPtr DrawSurfaceState::buildToolbar(Color background) {
    ToolbarInk ink = toolbarInkOn(background);
    std::weak_ptr<bool> alive = alive_;
    // Wraps a change made by a tap on the bar. The change comes first, so that both the rebuild
    // and the synced state show the new values.
    auto act = [this, alive](std::function<void()> change) {
        return [this, alive, change] {
            if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
            change();
            rebuild();
            syncState();
        };
    };
    bool erasing = tools_.tool == "eraser";
    // The pen's colour is marked while the pen or the fill paints with it, its width while the pen
    // or the eraser draws: a tool written in markup uses neither.
    bool colouring = tools_.tool == "pen" || tools_.tool == "fill";
    bool stroking = tools_.tool == "pen" || erasing;
    WidgetList row = {SizedBox::make({.width = 8})};
    for (Color color : palette_) {
        // Compared by value: a pen colour set from outside the palette marks no dot, and a colour
        // listed twice marks both.
        bool current = colouring && color == tools_.penColor;
        BoxDecoration dot;
        dot.color = color;
        dot.shape = BoxShape::circle;
        dot.border = Border::all(current ? ink.strong : ink.faint, current ? 2.5 : 1);
        row.push_back(GestureDetector::make(
            {.onTap = act([this, color] {
                 tools_.penColor = color;
                 // Picking a colour while erasing goes back to the pen, as the eraser has no use
                 // for it. Other tools, the fill among them, stay chosen.
                 if (tools_.tool == "eraser") tools_.tool = "pen";
             }),
             .behavior = HitTestBehavior::opaque,
             .child = Container::make(
                 {.decoration = dot, .width = 26, .height = 26, .margin = EdgeInsets::symmetric(0, 3)})}));
    }
    row.push_back(SizedBox::make({.width = 8}));
    // Pen and eraser keep separate widths; the row marks and sets the one of the tool in use,
    // which for tools other than the eraser is the pen's.
    double currentWidth = erasing ? tools_.eraserWidth : tools_.penWidth;
    for (double width : widths_) {
        // Only the picture of the width is limited: a width of 3 shows as a disc of 4 and one of
        // 40 as a disc of 18, while the tap sets the true width.
        double diameter = std::clamp(width, 4.0, 18.0);
        BoxDecoration disc;
        disc.color = ink.strong;
        disc.shape = BoxShape::circle;
        std::optional<BoxDecoration> ring;
        // The exact comparison works because a tap stores the very number from this list. A width
        // set elsewhere that isn't in the list, such as 5 beside 3, 6 and 12, rings no disc.
        if (stroking && width == currentWidth) {
            BoxDecoration box;
            box.shape = BoxShape::circle;
            box.border = Border::all(ink.strong, 1.5);
            ring = box;
        }
        row.push_back(GestureDetector::make(
            {.onTap = act([this, width] { (tools_.tool == "eraser" ? tools_.eraserWidth : tools_.penWidth) = width; }),
             .behavior = HitTestBehavior::opaque,
             .child = Container::make(
                 {.alignment = Alignment::center(),
                  .decoration = ring,
                  .width = 30,
                  .height = 30,
                  .margin = EdgeInsets::symmetric(0, 1),
                  .child = Container::make({.decoration = disc, .width = diameter, .height = diameter})})}));
    }
    row.push_back(SizedBox::make({.width = 8}));
    // Both tool buttons are switches: a second tap leads to the pen, not to the tool used before.
    row.push_back(toolButton("ink_eraser", true, erasing, ink,
                             act([this] { tools_.tool = tools_.tool == "eraser" ? "pen" : "eraser"; })));
    row.push_back(toolButton("format_color_fill", true, tools_.tool == "fill", ink,
                             act([this] { tools_.tool = tools_.tool == "fill" ? "pen" : "fill"; })));
    // With a single layer there is nothing to step to, so the button is left out.
    if (layers_.size() >= 2) {
        TextStyle numberStyle;
        numberStyle.color = ink.strong;
        numberStyle.fontSize = 13;
        numberStyle.fontWeight = FontWeight::w600;
        row.push_back(GestureDetector::make(
            {.onTap = act([this] {
                 int count = int(layers_.size());
                 for (int step = 1; step <= count; ++step) {
                     // Layers count from 1, the vector from 0. With three layers and the third
                     // active, step 1 gives (3 - 1 + 1) % 3 + 1 = 1, so the search wraps round.
                     // The last step arrives back at the active layer; if every layer is locked,
                     // it stays as it is.
                     int next = (activeLayer_ - 1 + step) % count + 1;
                     if (!layers_[std::size_t(next - 1)].locked) {
                         activeLayer_ = next;
                         break;
                     }
                 }
                 noteDocument();
             }),
             .behavior = HitTestBehavior::opaque,
             .child = SizedBox::make(
                 {.width = 40,
                  .height = 36,
                  .child = Row::make({.mainAxisAlignment = MainAxisAlignment::center,
                                      .children = {toolbarIcon("layers", 20, ink.strong),
                                                   Text::plain(std::to_string(activeLayer_), numberStyle)}})})}));
    }
    std::weak_ptr<bool> weak = alive_;
    // These buttons hand a verb to onCommand() and, unlike those made with `act`, neither rebuild
    // nor sync here.
    auto command = [this, weak](std::string verb) {
        return [this, weak, verb] {
            if (auto flag = weak.lock(); flag && *flag && mounted()) onCommand(verb, std::nullopt);
        };
    };
    // Undo stops at the floor, which may lie above the start of the history.
    row.push_back(toolButton("undo", undoFloor_ < index_, false, ink, command("undo")));
    // The size is cast before 1 is taken off, since an unsigned 0 would wrap to a huge number.
    // With five entries the last index is 4: redo is open at index 3 and closed at 4.
    row.push_back(toolButton("redo", index_ < int(history_->size()) - 1, false, ink, command("redo")));
    row.push_back(toolButton("delete", !ops().empty(), false, ink, command("clear")));
    // The small margin keeps a zoom that is off 1 by mere rounding from bringing up the button.
    if (view_.zoom > 1.001 || view_.rotation != 0)
        row.push_back(GestureDetector::make(
            {.onTap = command("reset-view"),
             .behavior = HitTestBehavior::opaque,
             .child = Container::make({.alignment = Alignment::center(),
                                       .width = 36,
                                       .height = 36,
                                       .child = toolbarIcon("center_focus_strong", 22, ink.strong)})}));
    row.push_back(SizedBox::make({.width = 8}));
    BoxDecoration bar;
    bar.color = background;
    bar.border = Border{.top = BorderSide{ink.faint, 0.5}};
    // The row scrolls sideways because it can outgrow the screen: a full palette of 64 dots, 26
    // wide each, already takes 1664 before margins and buttons.
    return Container::make(
        {.decoration = bar,
         .height = kToolbarHeight,
         .child = Center::make(
             {.child = SingleChildScrollView::make(
                  {.scrollDirection = Axis::horizontal,
                   .child = Row::make({.mainAxisSize = MainAxisSize::min, .children = std::move(row)})})})});
}

// The tag builders.

BuiltBuilder DrawBuilders::buildDraw(const TagDataPtr& record, int, int, const ChildRenderer& renderChild) {
    // The attributes are copied out of the record, so the surface doesn't depend on it later. A
    // null record gives a surface with no attributes and no layer specs. Where a name occurs
    // twice, emplace() keeps the first value.
    DrawSurfaceArgs args;
    if (record) {
        for (const auto& [name, value] : record->attributes.entries()) args.attributes.emplace(name, value);
        for (const TagDataPtr& child : record->children) {
            // Only direct children tagged `layer` count, and their order is the order of the
            // specs.
            if (!child || child->tag != "layer") continue;
            std::map<std::string, std::string> spec;
            for (const auto& [name, value] : child->attributes.entries()) spec.emplace(name, value);
            args.layerSpecs.push_back(std::move(spec));
        }
    }
    args.renderChild = renderChild;
    // The closure owns the arguments and ignores the built children passed to it.
    return [args = std::move(args)](std::vector<WidgetPtr>) mutable { return DrawSurface::make(args); };
}

BuiltBuilder DrawBuilders::buildDrawTool(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr> children) {
        WidgetList stacked;
        // Children that built to nothing are skipped; the rest fill the area, with later ones
        // lying on top.
        for (WidgetPtr& child : children)
            if (child) stacked.push_back(Positioned::fill(std::move(child)));
        return Stack::make({.children = std::move(stacked)});
    };
}

BuiltBuilder DrawBuilders::buildToolPart(const TagDataPtr& record, int index, int siblingCount,
                                         const ChildRenderer& renderChild) {
    // A `state` part holds data and takes no room on screen. Any other tag, and a null record too,
    // is stacked like a tool.
    if (record && record->tag == "state")
        return [](std::vector<WidgetPtr>) { return SizedBox::make({.width = 0.0, .height = 0.0}); };
    return buildDrawTool(record, index, siblingCount, renderChild);
}

// The strings are the keys by which the registry finds each entry, so a builder renamed here must
// keep its key in step with the tag table. Has to run before surfaces are built from tags.
void DrawBuilders::install() {
    TagRegistry::rebindBuilder("DrawBuilders::buildDraw", &buildDraw);
    TagRegistry::rebindBuilder("DrawBuilders::buildDrawTool", &buildDrawTool);
    TagRegistry::rebindBuilder("DrawBuilders::buildToolPart", &buildToolPart);
    DrawDocuments::install();
}

} // namespace talvoapps
