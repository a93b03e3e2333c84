// Segments: "segmented-button", a single-choice row of the segments read from its "segment"
// (also "button", "option" and "item") children. A segment renders nothing where it stands.
// Exactly one segment is chosen at any time; each choice of another one goes out through the
// nearest change scope as (new value, previous value).

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/styles/icon_manager.h"

#include "toolkit/controls/segmented_button.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <set>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kSegmentIconSize = 18;

bool isSegmentTag(std::string_view tag) {
    return tag == "segment" || tag == "button" || tag == "option" || tag == "item";
}

/// `value`, else `value-2`, `value-3`, … whichever is free first.
std::string uniqueValue(const std::string& value, std::set<std::string, std::less<>>& used) {
    std::string candidate = value;
    for (int suffix = 2; used.contains(candidate); ++suffix) candidate = value + "-" + std::to_string(suffix);
    used.insert(candidate);
    return candidate;
}

} // namespace

std::string FormBuilders::textContentOf(const TagData& record) {
    std::string out;
    bool blank = false;
    for (const TagDataPtr& child : record.children) {
        if (!child || child->tag != "text" || !child->text) continue;
        for (char c : *child->text) {
            if (RyxText::isBlank(c)) {
                if (!blank) out += ' ';
                blank = true;
                continue;
            }
            out += c;
            blank = false;
        }
    }
    return out;
}

std::vector<FormBuilders::SegmentEntry> FormBuilders::segmentsOf(const TagData& segmentedButton) {
    std::vector<SegmentEntry> segments;
    std::set<std::string, std::less<>> used;
    for (const TagDataPtr& child : segmentedButton.children) {
        if (!child || !isSegmentTag(child->tag)) continue;
        const TagAttributes& a = child->attributes;
        const std::string text(RyxText::trim(textContentOf(*child)));
        std::string label(RyxText::trim(a.contains("label") ? a.get("label") : a.get("text")));
        if (label.empty()) label = text;
        std::string value(RyxText::trim(a.get("value")));
        if (value.empty()) value = label;
        if (value.empty()) value = "segment-" + std::to_string(segments.size());
        SegmentEntry segment{.value = uniqueValue(value, used), .label = std::move(label)};
        if (std::string icon = a.get("icon"); !icon.empty()) segment.icon = std::move(icon);
        const std::string* selected = a.find("selected");
        segment.selected = (selected && (*selected == "true" || selected->empty())) || a.get("checked") == "true";
        segments.push_back(std::move(segment));
    }
    return segments;
}

namespace {

struct SegmentedArgs {
    std::vector<FormBuilders::SegmentEntry> segments;
    std::string initial;
};

class StatefulSegmentedButtonState;

class StatefulSegmentedButton final
    : public StatefulWidgetOf<StatefulSegmentedButton, SegmentedArgs, StatefulSegmentedButtonState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StatefulSegmentedButton() override;
    std::string debugName() const override { return "StatefulSegmentedButton"; }
};

StatefulSegmentedButton::~StatefulSegmentedButton() = default;

class StatefulSegmentedButtonState final : public State<StatefulSegmentedButton> {
public:
    void initState() override { selected_ = widget().args.initial; }

    WidgetPtr build(BuildContext& context) override {
        const auto& segments = widget().args.segments;
        const Color iconColor = Theme::of(context).colorScheme.onSurface;
        // The markup may have changed under a kept choice: the first segment takes over, unreported.
        if (std::none_of(segments.begin(), segments.end(), [&](const auto& s) { return s.value == selected_; }))
            selected_ = segments.front().value;
        std::vector<ButtonSegment> buttons;
        buttons.reserve(segments.size());
        for (const FormBuilders::SegmentEntry& segment : segments) {
            ButtonSegment button{.value = segment.value, .label = segment.label};
            if (segment.icon)
                button.icon = IconManager::getIcon(*segment.icon, {.color = iconColor, .size = kSegmentIconSize});
            if (button.label.empty() && !button.icon) button.label = segment.value;
            buttons.push_back(std::move(button));
        }
        return Align::make(
            {.alignment = Alignment::topCenter(),
             .child = SegmentedButton::make({
                 .segments = std::move(buttons),
                 .selected = {selected_},
                 .onSelectionChanged = [this](const std::vector<std::string>& chosen) { choose(chosen); },
             })});
    }

private:
    void choose(const std::vector<std::string>& chosen) {
        if (chosen.empty() || chosen.front() == selected_) return;
        std::string previous = selected_;
        selected_ = chosen.front();
        setState();
        if (!mounted()) return;
        if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()))
            scope->notifyChange(selected_, base::Value(std::move(previous)));
    }

    std::string selected_;
};

} // namespace

BuiltBuilder FormBuilders::buildSegmentedButton(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::vector<SegmentEntry> segments = record ? segmentsOf(*record) : std::vector<SegmentEntry>();
    if (segments.empty()) return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
    auto marked = std::find_if(segments.begin(), segments.end(), [](const SegmentEntry& s) { return s.selected; });
    SegmentedArgs args{.initial = marked != segments.end() ? marked->value : segments.front().value};
    args.segments = std::move(segments);
    return [args = std::move(args)](std::vector<WidgetPtr>) { return StatefulSegmentedButton::make(args); };
}

BuiltBuilder FormBuilders::buildSegment(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
}

} // namespace talvoapps
