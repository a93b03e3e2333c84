// The progress tags: a bar, a ring that animates to each new value (or keeps turning forward in
// loop mode) and the indicator that supplies the busy sign. Attribute values are read as they
// are: only a value that already is a number counts.

#include "talvoapps/src/tags/builders/progress_builders.h"
#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/tags/builders/flex_builder_support.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <cmath>
#include <functional>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr Color kTrack{0xFFEEEEEE};
// Stands in only when an indicator's color attribute is given and yields no colour; without the
// attribute the configured primary is used.
constexpr Color kIndicatorFallback{0xFF2196F3};

// Absent and unreadable text both give the fallback. No range is applied, so a negative number
// passes through to the caller.
double number(const TagData& record, std::string_view name, double fallback) {
    auto text = FlexBuilderSupport::attribute(record, name);
    if (!text) return fallback;
    return StyleNumbers::decimal(RyxText::trimmed(*text)).value_or(fallback);
}

/// The fraction a bar or ring shows, or none for the indeterminate motion. A value that is not
/// a number is reported: authors often write an expression where a number is wanted.
std::optional<double> fractionOf(const TagData& record, bool ring, bool loop) {
    // A missing value and an empty one are the same here: indeterminate, with no warning.
    std::string text = RyxText::trimmed(FlexBuilderSupport::attribute(record, "value").value_or(""));
    std::optional<double> value = StyleNumbers::decimal(text);
    double max = number(record, "max", 1);
    if (!text.empty() && !value) {
        const char* tag = ring ? "<progress-ring value=\"" : "<progress-bar value=\"";
        const char* kind = ring ? "ring" : "bar";
        RyxWarnings::warn("attribute", std::string(tag) + text + "\"> is not a number, so the " + kind +
                                           " is indeterminate. Attributes are not evaluated: use value=\"$p\" "
                                           "max=\"100\" instead of value=\"$p / 100\".");
    }
    // The max test is written so that a NaN fails it as well as zero and negatives; the divisions
    // below then have a positive divisor.
    if (!value || !(max > 0)) return std::nullopt;
    if (ring && loop) {
        // In loop mode the value wraps: 130 of 100 gives 0.3, and -30 leaves a remainder of -30,
        // raised by 100 to give 0.7. Exactly 100 wraps to 0, an empty ring.
        double rest = std::fmod(*value, max);
        if (rest < 0) rest += max;
        return rest / max;
    }
    // Elsewhere the ends hold: 130 of 100 is 1 and -30 is 0.
    return std::clamp(*value / max, 0.0, 1.0);
}

// An attribute given with an empty value counts as on; the words are matched exactly, so "TRUE" is
// off.
bool flagOn(std::optional<std::string_view> text) { return text && (*text == "" || *text == "true" || *text == "1"); }

using RingOf = std::function<WidgetPtr(std::optional<double> fraction)>;

/// A ring in loop mode: it animates forward to each new fraction, passing the top of the circle
/// rather than turning back.
class LoopRing final : public StatefulWidget {
public:
    LoopRing(double fraction, Duration duration, RingOf ring)
        : fraction(fraction), duration(duration), ring(std::move(ring)) {}
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "LoopRing"; }

    const double fraction;
    const Duration duration;
    const RingOf ring;
};

// Keeps a running total of turns instead of a fraction: the whole part counts completed circles
// and the ring is handed the rest. Because the total only grows, the motion never goes backwards.
class LoopRingState final : public TickerProviderStateMixin<LoopRing> {
public:
    void initState() override {
        target_ = widget().fraction;
        // Unbounded because the total passes 1 with the first full turn. Starting at the first
        // fraction shows it at once, with no sweep from zero.
        controller_ = AnimationController::unbounded(target_, this);
        listener_ = controller_->addListener([this] { setState(); });
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        const auto& old = static_cast<const LoopRing&>(oldWidget);
        // A rebuild with the same fraction leaves a running animation undisturbed.
        if (old.fraction == widget().fraction) return;
        // The smallest total not below the old target that ends in the new fraction. From 0.9 to
        // 0.2: 0 + 0.2 is less than 0.9, so the target is 1.2; from there to 0.5 it is 1.5, with
        // no extra turn. Counting from target_ rather than the controller's value keeps the turns
        // right when a change arrives in mid-animation.
        double next = std::floor(target_) + widget().fraction;
        if (next < target_) next += 1;
        target_ = next;
        controller_->animateTo(target_, widget().duration, Curves::easeOutCubic);
    }

    void dispose() override {
        controller_->removeListener(listener_);
        controller_->dispose();
    }

    WidgetPtr build(BuildContext&) override {
        double x = controller_->value();
        return widget().ring(x - std::floor(x));
    }

    double target() const { return target_; }

private:
    double target_ = 0;
    std::shared_ptr<AnimationController> controller_;
    base::ListenerId listener_ = 0;
};

std::unique_ptr<State<>> LoopRing::createState() const { return std::make_unique<LoopRingState>(); }

/// The children as one: a single child itself, several in a column as small as they are.
WidgetPtr content(std::vector<WidgetPtr> children, MainAxisAlignment alignment, CrossAxisAlignment cross) {
    if (children.size() == 1) return children.front();
    return Column::make({.mainAxisAlignment = alignment,
                         .mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = cross,
                         .children = std::move(children)});
}

} // namespace

std::optional<Color> LayoutBuilders::parseColor(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return ColorManager::getColor(*text);
}

BuiltBuilder LayoutBuilders::buildProgressBar(const TagDataPtr& record, int, int, const ChildRenderer&) {
    // Value and sizes are read as the builder is made, so a value that is not a number is warned
    // about once and not at each frame.
    std::optional<double> fraction = fractionOf(*record, false, false);
    double height = number(*record, "height", 4);
    double radius = number(*record, "radius", 2);
    // Copied into strings because the builder outlives this call and may run after the record's
    // text is gone.
    std::optional<std::string> colour(FlexBuilderSupport::attribute(*record, "color"));
    std::optional<std::string> track(FlexBuilderSupport::attribute(*record, "background-color"));
    // The colour words are read in a frame, the word "primary" as the document names it now.
    const std::uint32_t primary = ColorManager::primaryNow();
    return [=](std::vector<WidgetPtr>) -> WidgetPtr {
        return Builder::make({.builder = [=](BuildContext& context) -> WidgetPtr {
            // Holds the captured primary in force while the two colours below are read, and lets
            // go of it at the end of the build.
            ColorManager::Primary named(primary);
            auto bar = CompoundBuilders::parseThemedColor(context, colour);
            auto background = CompoundBuilders::parseThemedColor(context, track).value_or(kTrack);
            return ClipRRect::make({
                .borderRadius = BorderRadius::circular(radius),
                .child = SizedBox::make({
                    .height = height,
                    .child = LinearProgressIndicator::make(
                        {.value = fraction, .color = bar, .backgroundColor = background, .minHeight = height}),
                }),
            });
        }});
    };
}

BuiltBuilder LayoutBuilders::buildProgressRing(const TagDataPtr& record, int, int, const ChildRenderer&) {
    bool loop = flagOn(FlexBuilderSupport::attribute(*record, "loop"));
    std::optional<double> fraction = fractionOf(*record, true, loop);
    double size = number(*record, "size", 48);
    double stroke = number(*record, "stroke-width", 4);
    // Only the exact word "flat" squares the ends; other values leave them round.
    StrokeCap cap = FlexBuilderSupport::attribute(*record, "cap") == std::optional<std::string_view>("flat")
                        ? StrokeCap::butt
                        : StrokeCap::round;
    auto animate =
        StyleNumbers::integer(RyxText::trimmed(FlexBuilderSupport::attribute(*record, "animate").value_or("300")));
    // Absent or unreadable text means 300 ms. Zero or a negative number is kept, and switches the
    // animation off further down.
    std::int64_t milliseconds = animate.value_or(300);
    // Unlike the bar's, these colours are settled here and not in a frame, so later builds of the
    // ring reuse them.
    std::optional<Color> colour = parseColor(FlexBuilderSupport::attribute(*record, "color"));
    Color track = parseColor(FlexBuilderSupport::attribute(*record, "background-color")).value_or(kTrack);

    RingOf ring = [=](std::optional<double> value) {
        return CircularProgressIndicator::make(
            {.value = value, .color = colour, .backgroundColor = track, .strokeWidth = stroke, .strokeCap = cap});
    };
    return [=](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetPtr control;
        // An indeterminate ring has no fraction to move towards, so it is drawn directly, as is
        // one with animation off. The branches below may therefore dereference fraction.
        if (!fraction || milliseconds <= 0) {
            control = ring(fraction);
        } else if (loop) {
            control = std::make_shared<const LoopRing>(*fraction, std::chrono::milliseconds(milliseconds), ring);
        } else {
            // Both ends of the tween are the current fraction, so the ring first appears at its
            // value instead of sweeping up from 0.
            control = TweenAnimationBuilder<double>::make({
                .tween = Tween<double>(*fraction, *fraction),
                .animation = {.duration = std::chrono::milliseconds(milliseconds), .curve = Curves::easeOutCubic},
                .builder = [ring](BuildContext&, const double& value, const WidgetPtr&) { return ring(value); },
            });
        }
        WidgetPtr placed = control;
        if (!children.empty()) {
            // The ring fills the square and the children sit within its stroke: a size of 48 with
            // a stroke of 4 leaves them 40 by 40.
            placed = Stack::make({
                .alignment = Alignment::center(),
                .children = {Positioned::fill(control),
                             Padding::make({.padding = EdgeInsets::all(stroke),
                                            .child = Center::make(
                                                {.child = content(std::move(children), MainAxisAlignment::center,
                                                                  CrossAxisAlignment::center)})})},
            });
        }
        return SizedBox::make({.width = size, .height = size, .child = placed});
    };
}

BuiltBuilder LayoutBuilders::buildIndicator(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::string type(FlexBuilderSupport::attribute(*record, "type").value_or(""));
    std::optional<std::string> colourText(FlexBuilderSupport::attribute(*record, "color"));
    // The document's colours, taken now: a frame builds the indicator whichever document rendered last.
    const ConfiguredColours configured = ConfiguredColours::inForce();
    return [=](std::vector<WidgetPtr> children) -> WidgetPtr {
        // Children replace the sign only for an empty type or "content"; with other types they are
        // dropped and the sign is drawn.
        if (!children.empty() && (type.empty() || type == "content"))
            return content(std::move(children), MainAxisAlignment::start, CrossAxisAlignment::center);
        return Builder::make({.builder = [=](BuildContext& context) -> WidgetPtr {
            Color colour = kIndicatorFallback;
            if (colourText) {
                ColorManager::Primary primary(configured.primary);
                colour = parseColor(colourText).value_or(kIndicatorFallback);
            } else {
                // With no color attribute the primary depends on brightness, which only the
                // frame's context can tell; hence the Builder.
                colour = Color(configured.primaryFor(Theme::of(context).brightness == Brightness::dark));
            }
            Color faint = colour.withOpacity(0.2);
            if (type == "linear") return LinearProgressIndicator::make({.color = colour, .backgroundColor = faint});
            if (type == "refresh") return RefreshProgressIndicator::make(colour, faint);
            if (type == "cupertino")
                return Center::make(
                    {.child = SizedBox::make(
                         {.width = 32, .height = 32, .child = Center::make({.child = ActivityIndicator::make({})})})});
            if (type == "text") return Center::make({.child = Text::plain("Loading...", TextStyle{.color = colour})});
            // Reached only without children: a small column with nothing in it.
            if (type == "content") return Column::make({.mainAxisSize = MainAxisSize::min});
            // An empty type and words not listed above end here, as a spinning ring.
            return Center::make({.child = CircularProgressIndicator::make({.color = colour})});
        }});
    };
}

void LayoutBuilders::installProgressBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildProgressBar", &buildProgressBar);
    TagRegistry::rebindBuilder("LayoutBuilders::buildProgressRing", &buildProgressRing);
    TagRegistry::rebindBuilder("LayoutBuilders::buildIndicator", &buildIndicator);
}

} // namespace talvoapps
