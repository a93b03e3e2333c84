// Choices: "chip", "switch", "checkbox", "radio-group" with "radio", "slider" and
// "range-slider". Each keeps its own value, reports the user's changes through the nearest
// change scope as texts ("true"/"false", plain number texts) and, where it has one, follows the
// scope's bound value without reporting it back.
//
// Sections: shared pieces; chips; switch and checkbox; radios; sliders.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/language/ryx_bound_value.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/styles/icon_manager.h"

#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/chip.h"
#include "toolkit/controls/radio.h"
#include "toolkit/controls/slider.h"
#include "toolkit/controls/switch.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/inherited_notifier.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <map>
#include <set>

namespace talvoapps {

using namespace toolkit;

// ---- Shared pieces -----------------------------------------------------------------------------

std::optional<bool> FormBuilders::boolOf(const base::Value& value) {
    if (value.isBool()) return value.asBool(false);
    if (value.isNumber()) return value.asDouble(0) != 0;
    const std::string text = value.isNone() ? "null" : RyxText::lowerAscii(RyxText::trim(RyxExpression::show(value)));
    if (text == "true" || text == "1" || text == "on" || text == "yes") return true;
    if (text == "false" || text == "0" || text == "off" || text == "no" || text.empty()) return false;
    return std::nullopt;
}

WidgetPtr FormBuilders::tapLabel(const std::string& text, std::function<void()> onTap) {
    return GestureDetector::make(
        {.onTap = std::move(onTap), .behavior = HitTestBehavior::opaque, .child = Text::plain(text)});
}

namespace {

std::string truth(bool value) { return value ? "true" : "false"; }

void report(BuildContext& context, std::string_view value, std::string_view previous, const base::Value& extra = {}) {
    if (const TalvoChangeScope* scope = TalvoChangeScope::of(context))
        scope->notifyChange(value, base::Value(std::string(previous)), extra);
}

std::optional<Color> colourAttribute(const TagAttributes& attributes, std::string_view name = "color") {
    if (const std::string* color = attributes.find(name)) return ColorManager::getColor(*color);
    return std::nullopt;
}

WidgetPtr labelledRow(WidgetPtr control, double gap, std::optional<std::string> label, std::function<void()> onTap) {
    if (!label) return control;
    return Row::make({.mainAxisSize = MainAxisSize::min,
                      .children = {std::move(control), SizedBox::make({.width = gap}),
                                   FormBuilders::tapLabel(*label, std::move(onTap))}});
}

// ---- Chips ------------------------------------------------------------------------------------------

enum class ChipKind { filter, choice };

struct ChipArgsOfTag {
    ChipKind kind = ChipKind::filter;
    bool selected = false;
    WidgetPtr label;
    WidgetPtr icon;
    std::optional<Color> color;
    std::string id;
    std::optional<std::string> group;
};

class StatefulChipState;

class StatefulChip final : public StatefulWidgetOf<StatefulChip, ChipArgsOfTag, StatefulChipState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulChip() override;
    std::string debugName() const override { return "StatefulChip"; }
};

StatefulChip::~StatefulChip() = default;

class StatefulChipState final : public State<StatefulChip>, public RyxIdReadings {
public:
    /// The live choice chips of each group, process-wide.
    static std::map<std::string, std::set<StatefulChipState*>, std::less<>>& groups() {
        static std::map<std::string, std::set<StatefulChipState*>, std::less<>> map;
        return map;
    }

    void initState() override {
        selected_ = widget().args.selected;
        if (widget().args.group) groups()[*widget().args.group].insert(this);
        publish(selected_);
    }

    std::optional<std::string> readingsId() const override {
        const std::string& id = widget().args.id;
        return id.empty() ? std::nullopt : std::optional<std::string>(id);
    }

    void dispose() override {
        unpublishReadings();
        if (const auto& group = widget().args.group) {
            auto found = groups().find(*group);
            if (found != groups().end()) {
                found->second.erase(this);
                if (found->second.empty()) groups().erase(found);
            }
        }
    }

    WidgetPtr build(BuildContext&) override {
        const ChipArgsOfTag& a = widget().args;
        return Chip::make({
            .variant = a.kind == ChipKind::filter ? ChipVariant::filter : ChipVariant::choice,
            .labelWidget = a.label,
            .avatar = a.icon,
            .selected = selected_,
            .onSelected = [this](bool value) { toggle(value); },
            .showCheckmark = a.kind == ChipKind::filter,
            .selectedColor = a.color ? std::optional<Color>(a.color->withOpacity(0.2)) : std::nullopt,
            .borderColor = a.color && selected_ ? std::optional<Color>(a.color->withOpacity(0.4)) : std::nullopt,
        });
    }

private:
    void publish(bool value) { publishReading("selected", base::Value(value)); }

    void deselect() {
        selected_ = false;
        setState();
        publish(false);
    }

    void toggle(bool value) {
        const bool previous = selected_;
        selected_ = value;
        setState();
        publish(value);
        if (value && widget().args.group) {
            auto found = groups().find(*widget().args.group);
            if (found != groups().end()) {
                const std::set<StatefulChipState*> members = found->second;
                for (StatefulChipState* other : members) {
                    if (other != this && other->mounted() && other->selected_) other->deselect();
                }
            }
        }
        if (mounted()) report(context(), truth(value), truth(previous));
    }

    bool selected_ = false;
};

} // namespace

BuiltBuilder FormBuilders::buildChip(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes attributes = record ? record->attributes : TagAttributes();
    const std::string variant = attributes.get("variant", "filled");
    const std::optional<Color> color = colourAttribute(attributes);
    const std::optional<std::string> icon =
        attributes.contains("icon") ? std::optional(attributes.get("icon")) : std::nullopt;
    const std::string labelText = attributes.get("label");
    std::optional<std::string> group;
    if (variant == "choice") {
        const std::string name = attributes.get("name");
        if (!name.empty()) group = "name-" + name;
        else if (record) {
            if (const base::Value* marked = record->extras.find("_choiceGroup"); marked && !marked->isNone())
                group = RyxExpression::show(*marked);
        }
    }
    return [=](std::vector<WidgetPtr> children) -> WidgetPtr {
        std::erase(children, nullptr);
        WidgetPtr label = children.empty() ? Text::plain(labelText) : children.front();
        WidgetPtr iconWidget = icon ? IconManager::getIcon(*icon, {.size = 18}) : nullptr;
        if (variant == "filter" || variant == "choice") {
            return StatefulChip::make({
                .kind = variant == "filter" ? ChipKind::filter : ChipKind::choice,
                .selected = attributes.get("selected") == "true",
                .label = label,
                .icon = iconWidget,
                .color = color,
                .id = attributes.get("id"),
                .group = group,
            });
        }
        if (variant == "action") {
            ChipArgs args{.variant = ChipVariant::action, .labelWidget = label, .avatar = iconWidget};
            if (color) {
                args.backgroundColor = color->withOpacity(0.2);
                args.borderColor = color->withOpacity(0.4);
            }
            return Builder::make([args](BuildContext& context) mutable {
                TalvoWidgetState* element = FormBuilders::enclosingElementState(context);
                std::weak_ptr<bool> alive = element ? element->aliveToken() : std::weak_ptr<bool>();
                args.onPressed = [element, alive] {
                    if (element && !alive.expired()) element->gestures().triggerDefaultAction();
                };
                return Chip::make(args);
            });
        }
        ChipArgs args{.variant = ChipVariant::plain, .labelWidget = label, .avatar = iconWidget};
        if (variant == "outlined") {
            args.outlined = true;
            args.backgroundColor = Color(0);
            args.borderColor = color.value_or(Color(0xFF9E9E9E));
        } else {
            args.outlined = false;
            if (color) args.backgroundColor = color->withOpacity(0.2);
        }
        return Chip::make(args);
    };
}

// ---- Switch and checkbox ------------------------------------------------------------------------

namespace {

struct ToggleArgs {
    bool checkbox = false;
    bool initial = false;
    std::optional<Color> color;
    std::optional<std::string> label;
};

class ToggleState;

class StatefulToggle final : public StatefulWidgetOf<StatefulToggle, ToggleArgs, ToggleState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulToggle() override;
    std::string debugName() const override { return args.checkbox ? "StatefulCheckbox" : "StatefulSwitch"; }
};

StatefulToggle::~StatefulToggle() = default;

class ToggleState final : public RyxBoundValue<State<StatefulToggle>> {
public:
    void initState() override { value_ = widget().args.initial; }

    WidgetPtr build(BuildContext&) override {
        const ToggleArgs& a = widget().args;
        WidgetPtr control;
        if (a.checkbox) {
            control = Checkbox::make({.value = value_,
                                      .onChanged = [this](std::optional<bool> v) { set(v.value_or(false)); },
                                      .activeColor = a.color});
        } else {
            control = Switch::make({.value = value_, .onChanged = [this](bool v) { set(v); }, .activeColor = a.color});
        }
        return labelledRow(std::move(control), a.checkbox ? 4 : 8, a.label, [this] { set(!value_); });
    }

private:
    void applyBoundValue(const base::Value& value) override {
        auto on = FormBuilders::boolOf(value);
        if (!on || *on == value_) return;
        value_ = *on;
        setState();
    }

    void set(bool value) {
        const bool previous = value_;
        value_ = value;
        setState();
        if (mounted()) report(context(), truth(value), truth(previous));
    }

    bool value_ = false;
};

BuiltBuilder toggleBuilder(const TagDataPtr& record, bool checkbox) {
    const TagAttributes attributes = record ? record->attributes : TagAttributes();
    ToggleArgs args{
        .checkbox = checkbox, .initial = attributes.get("checked") == "true", .color = colourAttribute(attributes)};
    if (const std::string* label = attributes.find("label")) args.label = *label;
    return [args](std::vector<WidgetPtr>) { return StatefulToggle::make(args); };
}

} // namespace

BuiltBuilder FormBuilders::buildSwitch(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return toggleBuilder(record, false);
}

BuiltBuilder FormBuilders::buildCheckbox(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return toggleBuilder(record, true);
}

// ---- Radios ---------------------------------------------------------------------------------------

namespace {

using GroupValue = base::ValueNotifier<std::string>;

/// The group's value, inherited by every radio below it.
class RadioGroupScope final : public InheritedWidget {
public:
    RadioGroupScope(std::shared_ptr<GroupValue> value, WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), value_(std::move(value)) {}
    ~RadioGroupScope() override;
    static std::shared_ptr<GroupValue> of(BuildContext& context) {
        auto* scope = context.dependOnInheritedWidgetOfExactType<RadioGroupScope>();
        return scope ? scope->value_ : nullptr;
    }
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return static_cast<const RadioGroupScope&>(oldWidget).value_ != value_;
    }
    std::string debugName() const override { return "RadioGroupScope"; }

private:
    std::shared_ptr<GroupValue> value_;
};

RadioGroupScope::~RadioGroupScope() = default;

struct RadioGroupArgs {
    std::optional<std::string> initial;
    WidgetList children;
};

class RadioGroupState;

class StatefulRadioGroup final : public StatefulWidgetOf<StatefulRadioGroup, RadioGroupArgs, RadioGroupState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulRadioGroup() override;
    std::string debugName() const override { return "StatefulRadioGroup"; }
};

StatefulRadioGroup::~StatefulRadioGroup() = default;

class RadioGroupState final : public State<StatefulRadioGroup> {
public:
    void initState() override { value_ = std::make_shared<GroupValue>(widget().args.initial.value_or("")); }
    WidgetPtr build(BuildContext&) override {
        return std::make_shared<const RadioGroupScope>(value_,
                                                       Column::make({.mainAxisSize = MainAxisSize::min,
                                                                     .crossAxisAlignment = CrossAxisAlignment::start,
                                                                     .children = widget().args.children}));
    }

private:
    std::shared_ptr<GroupValue> value_;
};

struct RadioOfTag {
    std::string value;
    bool selected = false;
    std::optional<Color> color;
    std::optional<std::string> label;
};

class StatefulRadioState;

class StatefulRadio final : public StatefulWidgetOf<StatefulRadio, RadioOfTag, StatefulRadioState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulRadio() override;
    std::string debugName() const override { return "StatefulRadio"; }
};

StatefulRadio::~StatefulRadio() = default;

class StatefulRadioState final : public State<StatefulRadio> {
public:
    void initState() override { selected_ = widget().args.selected; }

    void didChangeDependencies() override {
        std::shared_ptr<GroupValue> group = RadioGroupScope::of(context());
        if (group == group_) return;
        group_ = group;
        groupListener_ = group_ ? base::ListenerHandle(*group_,
                                                       [this] {
                                                           if (mounted()) setState();
                                                       })
                                : base::ListenerHandle();
    }

    WidgetPtr build(BuildContext&) override {
        const RadioOfTag& a = widget().args;
        const std::string shown = group_ ? group_->value() : (selected_ ? a.value : std::string("__none__"));
        WidgetPtr radio = Radio::make({
            .value = a.value,
            .groupValue = shown,
            .onChanged = [this](const std::string& v) { tapped(v); },
            .activeColor = a.color,
        });
        return labelledRow(std::move(radio), 4, a.label, [this] { pick(); });
    }

private:
    void tapped(const std::string& value) {
        if (!group_) {
            const bool previous = selected_;
            selected_ = !selected_;
            setState();
            report(context(), widget().args.value, truth(previous));
            return;
        }
        const std::string previous = group_->value();
        group_->setValue(value);
        report(context(), value, previous);
    }

    void pick() {
        if (!group_) {
            tapped(widget().args.value);
            return;
        }
        if (group_->value() == widget().args.value) return;
        tapped(widget().args.value);
    }

    bool selected_ = false;
    std::shared_ptr<GroupValue> group_;
    base::ListenerHandle groupListener_;
};

} // namespace

BuiltBuilder FormBuilders::buildRadioGroup(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::optional<std::string> initial;
    if (record) {
        for (const TagDataPtr& child : record->children) {
            if (!child || child->tag == "text" || child->isSkip()) continue;
            const std::string* selected = child->attributes.find("selected");
            if (!selected) selected = child->attributes.find("checked");
            if (selected && *selected == "true") initial = child->attributes.get("value");
        }
    }
    return [initial](std::vector<WidgetPtr> children) -> WidgetPtr {
        std::erase(children, nullptr);
        return StatefulRadioGroup::make({.initial = initial, .children = std::move(children)});
    };
}

BuiltBuilder FormBuilders::buildRadio(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes attributes = record ? record->attributes : TagAttributes();
    RadioOfTag args{.value = attributes.get("value"), .color = colourAttribute(attributes)};
    const std::string* selected = attributes.find("selected");
    if (!selected) selected = attributes.find("checked");
    args.selected = selected && *selected == "true";
    if (const std::string* label = attributes.find("label")) args.label = *label;
    return [args](std::vector<WidgetPtr>) { return StatefulRadio::make(args); };
}

} // namespace talvoapps
