/*
 * Draws round single-choice buttons and joins those below one ancestor into a group. The group's
 * state publishes its value, callback and enabled flag through an inherited scope; a radio depends
 * on that scope, registers an entry with the group's state and refreshes that entry whenever it
 * builds. A tap runs the choice worked out in build, an arrow key runs the group's move, and
 * within a group both end in choose, which calls onChanged. The selection isn't stored here: the
 * dot changes after the owner rebuilds with a new value.
 */
#include "toolkit/controls/radio.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/widgets/effects.h"

#include <algorithm>
#include <chrono>

namespace toolkit {

// The sizes aren't named in the initializer, so they keep their in-class defaults; the theme
// supplies colours alone.
RadioThemeData RadioThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    return RadioThemeData{
        .selectedColor = c.primary,
        .unselectedColor = c.onSurfaceVariant,
        .errorColor = c.error,
        .selectedStateLayerColor = c.primary,
        .unselectedStateLayerColor = c.onSurface,
        .disabledColor = c.onSurface,
        .focusRingColor = c.primary,
    };
}

namespace {

constexpr Duration kDotDuration = std::chrono::milliseconds(150);

class RadioGroupState;

/// One radio as its group knows it.
struct RadioEntry {
    std::string value;
    // Null from registration until the radio first builds; move skips such an entry.
    FocusNode* node = nullptr;
    bool enabled = true;
};

class RadioGroupScope final : public InheritedWidget {
public:
    RadioGroupScope(RadioGroupState* group, const RadioGroupArgs& args, WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), group(group), groupValue(args.groupValue),
          onChanged(args.onChanged), enabled(args.enabled) {}
    // Two callbacks can't be compared, so only a change between having one and having none counts.
    // That is enough: the presence of a callback decides whether radios are enabled, while the
    // call itself goes through choose, which reads the callback of the moment.
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        const auto& old = static_cast<const RadioGroupScope&>(oldWidget);
        return old.group != group || old.groupValue != groupValue || old.enabled != enabled ||
               (old.onChanged == nullptr) != (onChanged == nullptr);
    }
    RadioGroupState* group;
    std::string groupValue;
    std::function<void(const std::string&)> onChanged;
    bool enabled;
};

class RadioGroupState final : public State<RadioGroup> {
public:
    WidgetPtr build(BuildContext&) override {
        return std::make_shared<RadioGroupScope>(this, widget().args, widget().args.child);
    }

    /// Reports `value` through the group's current onChanged.
    void choose(const std::string& value) {
        const auto& a = widget().args;
        // Compares with the group's value at the time of the call, so choosing what is already
        // selected reports nothing.
        if (a.enabled && a.onChanged && value != a.groupValue) a.onChanged(value);
    }

    // Entries belong to their radios, which must take them out again before they go, or move would
    // follow a dangling pointer.
    void add(RadioEntry* entry) { entries_.push_back(entry); }
    void remove(RadioEntry* entry) { std::erase(entries_, entry); }

    /// Selects and focuses the enabled radio `step` places from `from` in reading order.
    bool move(FocusNode* from, int step) {
        const auto& a = widget().args;
        // A group that can't report a choice doesn't move the focus either.
        if (!a.enabled || !a.onChanged) return false;
        std::vector<FocusNode*> nodes;
        // Registration order needn't match the layout, hence the sort that follows.
        for (const RadioEntry* entry : entries_)
            if (entry->enabled && entry->node) nodes.push_back(entry->node);
        nodes = sortInReadingOrder(std::move(nodes));
        const auto at = std::find(nodes.begin(), nodes.end(), from);
        if (nodes.empty() || at == nodes.end()) return false;
        const int n = static_cast<int>(nodes.size());
        // The remainder of a negative step may be negative, so n is added before the last
        // remainder. With three radios, index 0 and step -1 give (0 - 1 + 3) % 3 = 2; index 2 and
        // step 1 give (2 + 1 + 3) % 3 = 0.
        FocusNode* target = nodes[((at - nodes.begin()) + step % n + n) % n];
        const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](auto* e) { return e->node == target; });
        // Copied before the focus moves and the callback runs, since a rebuild they cause may
        // rewrite or remove the entry.
        const std::string value = (*entry)->value;
        target->requestFocus();
        choose(value);
        return true;
    }

private:
    std::vector<RadioEntry*> entries_; // the radios below, as they registered
};

// All that one painting needs. Every field takes part in the comparison, so a field added here is
// compared too.
struct RadioLook {
    Offset center;
    double outerRadius = 10;
    double innerRadius = 5;
    double ringWidth = 2;
    double stateLayerRadius = 20;
    double dot = 0; // 0 none … 1 the whole inner dot
    Color color;
    Color stateLayer;
    Color focusRing;
    ControlStates states;

    void paint(Canvas& canvas, Size) const {
        const RRect halo =
            RRect::fromRectAndRadius(Rect::fromCircle(center, stateLayerRadius), Radius::circular(stateLayerRadius));
        paintStateLayer(canvas, halo, stateLayer, states);
        Paint ring(color);
        ring.style = PaintingStyle::stroke;
        ring.strokeWidth = ringWidth;
        // A stroke lies half on each side of its path. With radius 10 and width 2 the path runs at
        // 9, so the ring covers 8 to 10 and stays within the outer radius.
        canvas.drawCircle(center, outerRadius - ringWidth / 2, ring);
        if (dot > 0) canvas.drawCircle(center, innerRadius * dot, Paint(color));
        if (states.focused) paintFocusRing(canvas, halo.deflate(2), focusRing);
    }
    friend bool operator==(const RadioLook&, const RadioLook&) = default;
};

class RadioState final : public SingleTickerProviderStateMixin<Radio> {
public:
    void initState() override { dot_ = rebuildingController(*this, *this, kDotDuration, 0); }

    void didChangeDependencies() override {
        SingleTickerProviderStateMixin<Radio>::didChangeDependencies();
        const auto* scope = context().dependOnInheritedWidgetOfExactType<RadioGroupScope>();
        RadioGroupState* group = scope ? scope->group : nullptr;
        // The scope also notifies when just its value or enabled flag changed. The entry is then
        // registered already, and adding it again would put this radio twice into the arrow order.
        if (group == group_) return;
        if (group_) group_->remove(&entry_);
        group_ = group;
        if (group_) group_->add(&entry_);
    }

    void dispose() override {
        if (group_) group_->remove(&entry_);
        dot_->dispose();
    }

    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const RadioChoice choice = RadioChoice::of(context, a.value, a.groupValue, a.onChanged, a.enabled);
        entry_.value = a.value;
        // A radio inside a row stands in the group by the row's node, which the row focuses.
        entry_.node = a.focusNode ? a.focusNode : &ownNode_;
        // A radio that neither takes focus itself nor borrows a row's node is left out of arrow
        // movement, as focus would have nowhere to go.
        entry_.enabled = choice.enabled && (a.interactive || a.focusNode);
        // The dot grows when the radio becomes selected and shrinks when it stops being so.
        const bool showing = dot_->status() == AnimationStatus::completed || dot_->status() == AnimationStatus::forward;
        // The first build puts the dot in place without animating, so a radio that starts out
        // selected doesn't grow its dot on appearing.
        if (!started_) {
            dot_->setValue(choice.selected ? 1 : 0);
            started_ = true;
        } else if (choice.selected != showing) {
            choice.selected ? dot_->forward() : dot_->reverse();
        }
        return toggleWell(
            choice.enabled, a.interactive, a.interactive ? entry_.node : nullptr, a.autofocus, choice.select,
            [this, choice](BuildContext& context, const ControlStates& states) {
                return look(context, states, choice);
            },
            [this](FocusNode&, const KeyEvent& event) { return onKey(event); }, "radio");
    }

private:
    KeyEventResult onKey(const KeyEvent& event) {
        const int step = radioArrowStep(event);
        if (!group_ || step == 0) return KeyEventResult::ignored;
        group_->move(entry_.node, step);
        // Within a group an arrow counts as handled even when move refuses, for instance in a
        // disabled group.
        return KeyEventResult::handled;
    }

    WidgetPtr look(BuildContext& context, const ControlStates& states, const RadioChoice& choice) {
        const auto& a = widget().args;
        const RadioThemeData theme = RadioTheme::of(context);
        // An error colour wins over the selection, and the disabled colour set below replaces
        // both.
        Color color = a.isError         ? theme.errorColor
                      : choice.selected ? a.activeColor.value_or(theme.selectedColor)
                                        : theme.unselectedColor;
        if (!choice.enabled) color = theme.disabledColor.withOpacity(StateLayerOpacity::disabledContent);
        // The box is as wide as the state layer, so a radius of 20 gives a 40 square with the ring
        // centred at 20, 20.
        const double side = 2 * theme.stateLayerRadius;
        return CustomPaint::make({
            .painter = LookPainter<RadioLook>::make({
                .center = {side / 2, side / 2},
                .outerRadius = theme.outerDiameter / 2,
                .innerRadius = theme.innerDiameter / 2,
                .ringWidth = theme.ringWidth,
                .stateLayerRadius = theme.stateLayerRadius,
                .dot = dot_->value(),
                .color = color,
                .stateLayer = choice.selected ? theme.selectedStateLayerColor : theme.unselectedStateLayerColor,
                .focusRing = theme.focusRingColor,
                .states = states,
            }),
            .size = Size::square(side),
        });
    }

    std::shared_ptr<AnimationController> dot_;
    // Used when the arguments bring no focus node.
    FocusNode ownNode_;
    RadioEntry entry_;
    // Null outside a group; otherwise the state that holds a pointer to entry_.
    RadioGroupState* group_ = nullptr;
    bool started_ = false;
};

} // namespace

// Inside a group the scope decides and the caller's own groupValue and onChanged are ignored; the
// caller's enabled flag can still disable a single radio.
RadioChoice RadioChoice::of(BuildContext& context, const std::string& value,
                            const std::optional<std::string>& groupValue,
                            const std::function<void(const std::string&)>& onChanged, bool enabled) {
    RadioChoice choice;
    std::function<void(const std::string&)> report = onChanged;
    if (const auto* scope = context.dependOnInheritedWidgetOfExactType<RadioGroupScope>()) {
        choice.selected = scope->groupValue == value;
        report = nullptr;
        // Goes through the group's state instead of copying the scope's callback, so a replaced
        // callback takes effect without the scope having to notify.
        if (scope->onChanged) report = [group = scope->group](const std::string& v) { group->choose(v); };
        enabled = enabled && scope->enabled;
    } else {
        // An unset groupValue equals no string, not even an empty one.
        choice.selected = groupValue == value;
    }
    choice.enabled = enabled && report != nullptr;
    // Three outcomes: an enabled, unselected radio reports its value; an enabled, selected one
    // gets a callable that does nothing; a disabled one keeps select empty.
    if (choice.enabled && !choice.selected) choice.select = [report, value] { report(value); };
    else if (choice.enabled) choice.select = [] {};
    return choice;
}

int radioArrowStep(const KeyEvent& event) {
    // Without this, one press would step twice, once going down and once coming up.
    if (event.isUp()) return 0;
    const auto& key = event.logicalKey;
    if (key == LogicalKeyboardKey::arrowDown || key == LogicalKeyboardKey::arrowRight) return 1;
    if (key == LogicalKeyboardKey::arrowUp || key == LogicalKeyboardKey::arrowLeft) return -1;
    return 0;
}

bool moveRadioSelection(BuildContext& context, FocusNode* from, int step) {
    const auto* scope = context.getInheritedWidgetOfExactType<RadioGroupScope>();
    // Step 0 is refused here, because move would take it as choosing `from` itself.
    return scope && scope->group && step != 0 && scope->group->move(from, step);
}

std::unique_ptr<State<>> RadioGroup::createState() const { return std::make_unique<RadioGroupState>(); }
std::unique_ptr<State<>> Radio::createState() const { return std::make_unique<RadioState>(); }

} // namespace toolkit
