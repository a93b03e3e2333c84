// "slider" and "range-slider". A slider reports (new value, previous value) with the new value
// as a plain number text and the previous one in its shortest decimal form ("50.0"); a range
// slider reports "start-end" with the two ends as extras. While a thumb is held the `dragging`
// reading is true. Arrow up and down leave a focused slider for the element above or below. An
// upright slider ("orientation" "vertical") has its minimum at the bottom.
//
// A `min` above `max` swaps the two; `divisions` of 0 or below make the slider continuous.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_bound_value.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"

#include "toolkit/controls/slider.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace talvoapps {

using namespace toolkit;

namespace {

struct Bounds {
    double min = 0;
    double max = 100;
};

Bounds boundsOf(const TagAttributes& attributes) {
    Bounds bounds{formNumberAttribute(attributes, "min").value_or(0),
                  formNumberAttribute(attributes, "max").value_or(100)};
    if (bounds.min > bounds.max) std::swap(bounds.min, bounds.max);
    return bounds;
}

std::optional<int> divisionsOf(const TagAttributes& attributes) {
    auto number = formNumberAttribute(attributes, "divisions");
    if (!number || *number != std::floor(*number) || *number <= 0) return std::nullopt;
    return static_cast<int>(std::min(*number, 100000.0));
}

void setDragging(BuildContext& context, bool dragging) {
    if (const TalvoChangeScope* scope = TalvoChangeScope::of(context); scope && scope->setReading())
        (*scope->setReading())("dragging", base::Value(dragging));
}

WidgetPtr withLabel(const std::optional<std::string>& label, WidgetPtr control, bool vertical = false) {
    if (!label) return control;
    if (!vertical) {
        return Column::make({.mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::start,
                             .children = {Text::plain(*label), std::move(control)}});
    }
    // An upright slider under its label is as long as the height left below the label.
    return LayoutBuilder::make({.builder = [text = *label, control](BuildContext&, const BoxConstraints& constraints) {
        WidgetPtr track = control;
        if (constraints.hasBoundedHeight()) track = Flexible::make({.child = control});
        return Column::make({.mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::start,
                             .children = {Text::plain(text), std::move(track)}});
    }});
}

struct SliderOfTag {
    double start = 50;
    Bounds bounds;
    std::optional<int> divisions;
    std::optional<Color> color;
    std::optional<std::string> label;
    bool vertical = false; // `orientation` "vertical": the minimum at the bottom
};

class SliderState;

class StatefulSlider final : public StatefulWidgetOf<StatefulSlider, SliderOfTag, SliderState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulSlider() override;
    std::string debugName() const override { return "StatefulSlider"; }
};

StatefulSlider::~StatefulSlider() = default;

class SliderState final : public RyxBoundValue<State<StatefulSlider>> {
public:
    void initState() override { value_ = widget().args.start; }

    WidgetPtr build(BuildContext&) override {
        const SliderOfTag& a = widget().args;
        if (!focus_) {
            focus_ = std::make_unique<FocusNode>();
            focus_->setOnKeyEventCapture([](FocusNode& node, const KeyEvent& event) {
                if (event.isUp()) return KeyEventResult::ignored;
                if (event.logicalKey == LogicalKeyboardKey::arrowUp) {
                    node.focusInDirection(TraversalDirection::up);
                    return KeyEventResult::handled;
                }
                if (event.logicalKey == LogicalKeyboardKey::arrowDown) {
                    node.focusInDirection(TraversalDirection::down);
                    return KeyEventResult::handled;
                }
                return KeyEventResult::ignored;
            });
        }
        return withLabel(a.label,
                         Slider::make({
                             .value = std::clamp(value_, a.bounds.min, a.bounds.max),
                             .min = a.bounds.min,
                             .max = a.bounds.max,
                             .divisions = a.divisions,
                             .onChanged = [this](double v) { changed(v); },
                             .onChangeStart = [this](double) { setDragging(context(), true); },
                             .onChangeEnd = [this](double) { setDragging(context(), false); },
                             .activeColor = a.color,
                             .focusNode = focus_.get(),
                             .vertical = a.vertical,
                         }),
                         a.vertical);
    }

private:
    void applyBoundValue(const base::Value& value) override {
        std::optional<double> number;
        if (value.isNumber()) number = value.asDouble(0);
        else if (!value.isNone()) {
            if (auto parsed = RyxText::parse(RyxText::trim(RyxExpression::show(value)))) number = parsed->asDouble();
        }
        if (!number || !std::isfinite(*number)) return;
        const double clamped = std::clamp(*number, widget().args.bounds.min, widget().args.bounds.max);
        if (clamped == value_) return;
        value_ = clamped;
        setState();
    }

    void changed(double v) {
        const std::string previous = RyxText::doubleText(value_);
        const std::string next = plainNumber(v);
        value_ = v;
        setState();
        if (!mounted()) return;
        if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()))
            scope->notifyChange(next, base::Value(previous));
    }

    double value_ = 50;
    std::unique_ptr<FocusNode> focus_;
};

struct RangeOfTag {
    double start = 0;
    double end = 100;
    Bounds bounds;
    std::optional<int> divisions;
    std::optional<Color> color;
    std::optional<std::string> label;
};

class RangeState;

class StatefulRangeSlider final : public StatefulWidgetOf<StatefulRangeSlider, RangeOfTag, RangeState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulRangeSlider() override;
    std::string debugName() const override { return "StatefulRangeSlider"; }
};

StatefulRangeSlider::~StatefulRangeSlider() = default;

class RangeState final : public State<StatefulRangeSlider> {
public:
    void initState() override { values_ = {widget().args.start, widget().args.end}; }

    WidgetPtr build(BuildContext&) override {
        const RangeOfTag& a = widget().args;
        RangeSliderArgs args{
            .values = values_,
            .min = a.bounds.min,
            .max = a.bounds.max,
            .divisions = a.divisions,
            .onChanged = [this](RangeValues v) { changed(v); },
            .onChangeStart = [this](RangeValues) { setDragging(context(), true); },
            .onChangeEnd = [this](RangeValues) { setDragging(context(), false); },
            .activeColor = a.color,
        };
        if (a.divisions) args.label = [](double v) { return plainNumber(std::round(v)); };
        return withLabel(a.label, RangeSlider::make(std::move(args)));
    }

    void changed(RangeValues v) {
        const std::string previous = plainNumber(values_.start) + "-" + plainNumber(values_.end);
        const std::string start = plainNumber(v.start);
        const std::string end = plainNumber(v.end);
        values_ = v;
        setState();
        if (!mounted()) return;
        base::Value extra = base::Value::map({{"min", base::Value(start)}, {"max", base::Value(end)}});
        if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()))
            scope->notifyChange(start + "-" + end, base::Value(previous), extra);
    }

private:
    RangeValues values_;
};

} // namespace

double FormBuilders::sliderStart(const TagAttributes& attributes) {
    const Bounds bounds = boundsOf(attributes);
    return std::clamp(formNumberAttribute(attributes, "value").value_or(50), bounds.min, bounds.max);
}

BuiltBuilder FormBuilders::buildSlider(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes attributes = record ? record->attributes : TagAttributes();
    SliderOfTag args{.bounds = boundsOf(attributes), .divisions = divisionsOf(attributes)};
    if (const std::string* color = attributes.find("color")) args.color = ColorManager::getColor(*color);
    if (const std::string* label = attributes.find("label")) args.label = *label;
    args.vertical = attributes.get("orientation") == "vertical";
    return [args, attributes](std::vector<WidgetPtr>) mutable {
        args.start = sliderStart(attributes);
        return StatefulSlider::make(args);
    };
}

BuiltBuilder FormBuilders::buildRangeSlider(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes attributes = record ? record->attributes : TagAttributes();
    RangeOfTag args{.bounds = boundsOf(attributes), .divisions = divisionsOf(attributes)};
    args.start = std::clamp(formNumberAttribute(attributes, "start").value_or(args.bounds.min), args.bounds.min,
                            args.bounds.max);
    args.end =
        std::clamp(formNumberAttribute(attributes, "end").value_or(args.bounds.max), args.bounds.min, args.bounds.max);
    if (const std::string* color = attributes.find("color")) args.color = ColorManager::getColor(*color);
    if (const std::string* label = attributes.find("label")) args.label = *label;
    return [args](std::vector<WidgetPtr>) { return StatefulRangeSlider::make(args); };
}

} // namespace talvoapps
