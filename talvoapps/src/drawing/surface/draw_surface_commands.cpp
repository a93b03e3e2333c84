// The surface's command verbs ("#id.verb:argument"), the view commands and the layer commands.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

namespace {

// A missing argument gives nullopt too, so a caller turns away "no number" and "not a number" with
// one test.
std::optional<double> commandNumber(const std::optional<std::string>& argument) {
    return argument ? DrawSettings::number(*argument) : std::nullopt;
}

/// "layer.<name>.<action>" with a name of letters, digits, "_" and "-".
bool splitLayerVerb(std::string_view verb, std::string& name, std::string& action) {
    if (!verb.starts_with("layer.")) return false;
    std::string_view rest = verb.substr(6);
    // The last dot parts name from action: "layer.ink.opacity" leaves "ink.opacity", so the name
    // is "ink" and the action "opacity". "layer.show" has no second dot and is refused, and a name
    // that itself holds a dot fails the character test below.
    std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view layerName = rest.substr(0, dot);
    for (char c : layerName)
        if (!base::isAsciiLetter(c) && !base::isAsciiDigit(c) && c != '_' && c != '-') return false;
    std::string_view act = rest.substr(dot + 1);
    if (act != "show" && act != "hide" && act != "clear" && act != "opacity" && act != "blend") return false;
    // The outputs are written only once every test has passed; on false the caller's strings are
    // untouched.
    name = layerName;
    action = act;
    return true;
}

} // namespace

// The first matching verb wins and returns. A verb with a bad argument is dropped without changing
// a setting, and a verb that matches nothing ends in layerCommand, which ignores whatever is not
// in its own form. Nothing is accepted while inFlight_ is set.
void DrawSurfaceState::onCommand(const std::string& verb, const std::optional<std::string>& argument) {
    if (inFlight_) return;
    // Logged before the argument is parsed, so the entry carries the text as it was given and not
    // the clamped value.
    if (verb == "pen" || verb == "eraser" || verb == "fill" || verb.starts_with("pen.") || verb.starts_with("eraser."))
        logCommand(verb, argument);
    auto accepted = [this] {
        rebuild();
        syncState();
    };
    if (verb == "undo") return undo();
    if (verb == "redo") return redo();
    if (verb == "clear") return clear();
    if (verb == "snapshot") return exportNow();
    if (verb == "pen" || verb == "eraser") {
        tools_.tool = verb;
        return accepted();
    }
    if (verb == "fill" || verb == "bucket") {
        tools_.tool = "fill";
        return accepted();
    }
    // Asked before the verbs below, so a verb that selectionCommand claims never reaches them.
    if (selectionCommand(verb, argument)) return;
    if (verb == "tool.options") {
        std::string action = argument ? std::string(base::trimAscii(*argument)) : std::string("open");
        if (action.empty()) action = "open";
        std::string id = surfaceId();
        if (id.empty() || tools_.tool == "pen" || tools_.tool == "eraser" || tools_.tool == "fill" ||
            tools_.tool == "none")
            return;
        // The target is built from the surface and its current tool: surface "board" with tool
        // "lasso" dispatches to "board-lasso-options". A missing or blank argument means "open".
        MediaCommandRegistry::dispatch(id + "-" + tools_.tool + "-options", action, std::nullopt);
        return;
    }
    if (verb == "tool") {
        std::string name = argument ? std::string(base::trimAscii(*argument)) : std::string();
        if (name.empty()) return;
        // The alias is stored as "fill", so other code has one name to compare with. Other names
        // are kept as given.
        tools_.tool = name == "bucket" ? std::string("fill") : name;
        return accepted();
    }
    if (verb == "pen.color" || verb == "color") {
        std::optional<toolkit::Color> color = argument ? ColorManager::getColorOrNull(*argument) : std::nullopt;
        if (!color) return;
        tools_.penColor = *color;
        // Choosing a colour while erasing goes back to the pen; with another tool only the colour
        // changes.
        if (tools_.tool == "eraser") tools_.tool = "pen";
        return accepted();
    }
    if (verb == "pen.shape") return setPenShape(argument.value_or("round"));
    if (verb == "pen.dynamics") {
        if (!argument || (*argument != "none" && *argument != "fountain" && *argument != "pressure")) return;
        tools_.penDynamics = *argument;
        return accepted();
    }
    if (verb == "eraser.shape") {
        if (!argument || (*argument != "round" && *argument != "square")) return;
        tools_.eraserShape = *argument;
        return accepted();
    }
    // One row for each numeric setting, with a member pointer to the field it writes. A high of
    // kOpen means there is no upper limit, and aboveZero refuses zero and negative values.
    struct NumberVerb {
        std::string_view verb;
        double DrawToolSettings::*field;
        double low;
        double high;
        bool aboveZero;
    };
    static constexpr double kOpen = 1e300;
    static const NumberVerb kNumberVerbs[] = {
        {"pen.width", &DrawToolSettings::penWidth, 0, kOpen, true},
        {"pen.taper", &DrawToolSettings::penTaper, 0, kOpen, false},
        {"pen.hardness", &DrawToolSettings::penHardness, 0, 1, false},
        {"pen.flow", &DrawToolSettings::penFlow, 0.01, 1, false},
        {"pen.smoothing", &DrawToolSettings::penSmoothing, 0, 1, false},
        {"pen.spacing", &DrawToolSettings::penSpacing, 0, kOpen, true},
        {"pen.pressure.opacity", &DrawToolSettings::penPressureOpacity, 0, 1, false},
        {"eraser.hardness", &DrawToolSettings::eraserHardness, 0, 1, false},
        {"eraser.flow", &DrawToolSettings::eraserFlow, 0.01, 1, false},
        {"pen.alpha", &DrawToolSettings::penAlpha, 0.05, 1, false},
        {"fill.threshold", &DrawToolSettings::fillThreshold, 0, 100, false},
        {"fill.grow", &DrawToolSettings::fillGrow, 0, 32, false},
        {"eraser.width", &DrawToolSettings::eraserWidth, 0, kOpen, true},
        {"eraser.alpha", &DrawToolSettings::eraserAlpha, 0.05, 1, false},
    };
    for (const NumberVerb& each : kNumberVerbs) {
        if (verb != each.verb) continue;
        std::optional<double> value = commandNumber(argument);
        if (!value) return;
        if (each.aboveZero && !(*value > 0)) return;
        // Open-ended settings refuse a value below their low end, while those with two ends clamp
        // it: "pen.taper:-2" is ignored, but "pen.flow:0" becomes 0.01 and "fill.threshold:150"
        // becomes 100.
        if (!each.aboveZero && each.high == kOpen && *value < each.low) return;
        tools_.*each.field = std::clamp(*value, each.low, each.high);
        return accepted();
    }
    if (verb == "pen.width.min" || verb == "pen.width.max") {
        std::optional<double> value = commandNumber(argument);
        if (!value || !(*value > 0)) return;
        (verb == "pen.width.min" ? tools_.penWidthMin : tools_.penWidthMax) = *value;
        return accepted();
    }
    if (verb == "width") {
        std::optional<double> value = commandNumber(argument);
        if (!value || !(*value > 0)) return;
        (tools_.tool == "eraser" ? tools_.eraserWidth : tools_.penWidth) = *value;
        return accepted();
    }
    if (verb == "zoom") return zoomCommand(argument.value_or(""));
    if (verb == "pan") {
        if (!argument) return;
        std::vector<std::string_view> parts = base::splitAt(*argument, ',');
        if (parts.size() != 2) return;
        std::optional<double> dx = DrawSettings::number(parts[0]);
        std::optional<double> dy = DrawSettings::number(parts[1]);
        if (!dx || !dy) return;
        // The argument is a step from the present pan, not a position: "10,-5" adds 10 and -5 to
        // it. clampPan must follow, since the sum may leave the permitted range.
        view_.pan = view_.pan + toolkit::Offset{*dx, *dy};
        view_.clampPan();
        setView();
        return repaint();
    }
    if (verb == "rotate") return rotateCommand(argument.value_or(""));
    // The rotation is passed explicitly as 0; leaving it out would keep the current angle.
    if (verb == "reset-view" || verb == "reset") return goToView({0, 0}, 1, 0.0);
    if (verb != "layer") return layerCommand(verb, argument);
    layerVerb(argument);
}

// Selects the layer to draw on, by what numberOf recognises or else by a whole number from 1 to
// kDrawMaxLayers. Missing layers are added up to that number: with two layers, "5" adds three and
// makes the fifth active.
void DrawSurfaceState::layerVerb(const std::optional<std::string>& argument) {
    std::string text = argument ? std::string(base::trimAscii(*argument)) : std::string();
    std::optional<int> number = DrawLayers::numberOf(layers_, text);
    if (!number) {
        std::optional<std::int64_t> whole = DrawSettings::integer(text);
        if (!whole || *whole < 1 || *whole > kDrawMaxLayers) return;
        number = int(*whole);
    }
    // Layer numbers start at 1 and the vector at 0. The size test comes first because a layer
    // still to be added has no entry to look up.
    if (*number <= int(layers_.size()) && layers_[std::size_t(*number - 1)].locked) {
        std::string id = surfaceId();
        RyxWarnings::warn("command", "#" + (id.empty() ? std::string("draw") : id) + ".layer:" + text +
                                         ": that layer is locked, so it cannot be drawn on.");
        return;
    }
    // Once layersTrimmed_ is set no layer is added, so a number past the end is dropped.
    if (*number > int(layers_.size()) && layersTrimmed_) return;
    while (int(layers_.size()) < *number) addLayer();
    if (raster())
        for (std::size_t i = 0; i < layers_.size(); ++i)
            if (!layers_[i].raster && i + 1 == std::size_t(*number)) compositeDirty_ = true;
    activeLayer_ = *number;
    // noteDocument copies activeLayer_ into the document, so it has to come after the assignment.
    noteDocument();
    rebuild();
    syncState();
}

// Changes one existing layer; unlike layerVerb it never adds one. "clear" hands commit a shorter
// list of operations, while the other actions alter the layer's settings in place and skip commit.
void DrawSurfaceState::layerCommand(const std::string& verb, const std::optional<std::string>& argument) {
    std::string name;
    std::string action;
    if (!splitLayerVerb(verb, name, action)) return;
    if (action != "clear") logCommand(verb, argument);
    std::optional<int> number = DrawLayers::numberOf(layers_, name);
    if (!number) return;
    DrawLayer& layer = layers_[std::size_t(*number - 1)];
    if (action == "clear") {
        DrawOps kept;
        for (const DrawOpPtr& op : ops())
            if (op->layer != *number) kept.push_back(op);
        // Clearing a layer that has no operations commits nothing, so it makes no empty step.
        if (kept.size() != ops().size()) commit(std::move(kept));
        return;
    }
    if (action == "show" || action == "hide") {
        layer.visible = action == "show";
    } else if (action == "opacity") {
        std::optional<double> value = commandNumber(argument);
        if (!value) return;
        layer.opacity = std::clamp(*value, 0.0, 1.0);
    } else {
        // Only "blend" can arrive here, since splitLayerVerb lets no other action through. An
        // unknown mode returns before either blend field changes, which keeps mode and name in
        // step.
        std::optional<toolkit::BlendMode> mode = argument ? DrawLayers::blendOf(*argument) : std::nullopt;
        if (!mode) return;
        layer.blend = *mode;
        layer.blendName = *argument;
    }
    publishLayer(*number);
    compositeDirty_ = true;
    noteDocument();
    repaint();
    scheduleExport();
}

// Read afresh for each view change. A missing or non-integer attribute gives 0, which goToView
// takes as an immediate jump; "25000" is cut to 10000.
int DrawSurfaceState::zoomAnimateMs() const {
    const std::string* text = attribute("zoom-animate");
    std::optional<std::int64_t> ms = text ? DrawSettings::integer(*text) : std::nullopt;
    return int(std::clamp<std::int64_t>(ms.value_or(0), 0, 10000));
}

void DrawSurfaceState::zoomCommand(std::string_view argument) {
    std::optional<DrawView::Argument> parsed = DrawView::parseArgument(argument);
    if (!parsed) return;
    std::optional<DrawView> next = view_.zoomedAround(parsed->at, parsed->value);
    if (!next) return;
    // No rotation is passed, so zooming keeps the current angle.
    goToView(next->pan, next->zoom);
}

void DrawSurfaceState::rotateCommand(std::string_view argument) {
    std::optional<DrawView::Argument> parsed = DrawView::parseArgument(argument);
    if (!parsed) return;
    std::optional<DrawView> next = view_.rotatedTo(parsed->at, parsed->value);
    if (!next) return;
    goToView(next->pan, next->zoom, next->rotation);
}

// Moves the view at once or starts an animation that viewTick carries out. An absent rotation
// means the angle stays as it is.
void DrawSurfaceState::goToView(toolkit::Offset pan, double zoom, std::optional<double> rotation) {
    if (viewAnim_) viewAnim_->stop();
    int ms = zoomAnimateMs();
    if (ms == 0) {
        view_.zoom = zoom;
        view_.pan = pan;
        if (rotation) view_.rotation = *rotation;
        view_.clampPan();
        syncState();
        return repaint();
    }
    // The start is wherever the view stands now, so a command that interrupts an animation carries
    // on from the halfway position without a jump.
    zoomFrom_ = view_.zoom;
    zoomTo_ = zoom;
    panFrom_ = view_.pan;
    panTo_ = pan;
    rotationFrom_ = view_.rotation;
    rotationTo_ = rotation.value_or(view_.rotation);
    // The controller is made once and reused, so the listener is added a single time and each tick
    // runs viewTick once.
    if (!viewAnim_) {
        viewAnim_ = std::make_shared<toolkit::AnimationController>(std::chrono::milliseconds(ms), this);
        // The listener holds a raw this, so it checks the flag before every tick and does nothing
        // once the surface is gone.
        std::weak_ptr<bool> alive = alive_;
        viewAnim_->addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag) viewTick();
        });
    }
    // Set again on every run, because the attribute may have changed since the controller was
    // made.
    viewAnim_->duration = std::chrono::milliseconds(ms);
    viewAnim_->forward(0.0);
}

// Blends from the stored start to the stored target by the eased progress: a zoom from 1 to 3 is
// at 2 when t is 0.5. Without a controller t is 1, the end of the move.
void DrawSurfaceState::viewTick() {
    double t = toolkit::Curves::easeInOutCubic.transform(viewAnim_ ? viewAnim_->value() : 1.0);
    view_.zoom = zoomFrom_ + (zoomTo_ - zoomFrom_) * t;
    view_.pan = panFrom_ + (panTo_ - panFrom_) * t;
    // The difference is normalised before it is scaled, so surplus full turns between the two
    // angles are not played out. The last tick sets the target itself, free of rounding.
    view_.rotation =
        t >= 1 ? rotationTo_
               : DrawView::normalizeAngle(rotationFrom_ + DrawView::normalizeAngle(rotationTo_ - rotationFrom_) * t);
    // Repeated on every tick, since clamping the end points would not cover the pans and zooms in
    // between.
    view_.clampPan();
    setView();
    repaint();
}

} // namespace talvoapps
