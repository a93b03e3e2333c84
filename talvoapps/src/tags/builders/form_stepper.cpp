// The stepper: "stepper" with "step" children, drawn as a standard stepper down or across the
// page. The user moves by a step's header and the continue and cancel buttons, the app by
// "#id.next", "#id.prev", "#id.goto:N" and "#id.reset"; `$id.index` and `$id.complete` follow.
// Steps are not validated: any step can be reached at any time.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/tags/builders/element_commands.h"

#include "toolkit/controls/stepper.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <memory>

namespace talvoapps {

using namespace toolkit;

std::optional<int> FormBuilders::stepperGoto(std::optional<std::string_view> argument, int stepCount) {
    if (stepCount <= 0) return std::nullopt;
    std::optional<RyxNumber> number = RyxText::parse(RyxText::trim(argument.value_or("")));
    if (!number || !number->isInt) return std::nullopt;
    return static_cast<int>(std::clamp<std::int64_t>(number->i, 0, stepCount - 1));
}

namespace {

struct StepData {
    std::string title;
    std::optional<std::string> subtitle;
    WidgetPtr content;
};

struct StepperViewArgs {
    TagAttributes attributes;
    StepperType orientation = StepperType::vertical;
    std::vector<StepData> steps;
    int startingStep = 0;
};

class StepperViewState;
class StepperView final : public StatefulWidgetOf<StepperView, StepperViewArgs, StepperViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StepperView() override;
    std::string debugName() const override { return "StepperView"; }
};
StepperView::~StepperView() = default;

class StepperViewState final : public State<StepperView>, public RyxIdReadings {
public:
    std::optional<std::string> readingsId() const override { return widget().args.attributes.get("id"); }

    void initState() override {
        current_ = widget().args.startingStep;
        bindCommands();
        publishStep();
    }

    void didUpdateWidget(const Widget&) override {
        bindCommands();
        // The current step stays where the user left it, within the steps the markup has now.
        const int clamped = std::clamp(current_, 0, last());
        if (clamped == current_) return;
        current_ = clamped;
        publishStep();
    }

    void dispose() override {
        *alive_ = false;
        unpublishReadings();
        commands_.release(this);
    }

    WidgetPtr build(BuildContext&) override {
        const StepperViewArgs& a = widget().args;
        std::vector<Step> steps;
        steps.reserve(a.steps.size());
        for (std::size_t i = 0; i < a.steps.size(); ++i) {
            const int position = static_cast<int>(i);
            const StepState state = position < current_    ? StepState::complete
                                    : position == current_ ? StepState::editing
                                                           : StepState::indexed;
            steps.push_back({.title = a.steps[i].title,
                             .subtitle = a.steps[i].subtitle,
                             .content = a.steps[i].content,
                             .state = state,
                             .isActive = position == current_});
        }
        std::weak_ptr<bool> alive = alive_;
        auto guarded = [this, alive](int position) {
            return [this, alive, position] {
                if (auto flag = alive.lock(); flag && *flag) go(position);
            };
        };
        return Stepper::make({
            .steps = std::move(steps),
            .currentStep = current_,
            .type = a.orientation,
            .onStepTapped =
                [this, alive](int position) {
                    if (auto flag = alive.lock(); flag && *flag) go(position);
                },
            .onStepContinue = current_ < last() ? guarded(current_ + 1) : std::function<void()>(),
            .onStepCancel = current_ > 0 ? guarded(current_ - 1) : std::function<void()>(),
        });
    }

private:
    int last() const { return std::max(0, static_cast<int>(widget().args.steps.size()) - 1); }

    void bindCommands() {
        std::weak_ptr<bool> alive = alive_;
        commands_.bind(
            widget().args.attributes.get("id"),
            [this, alive](const std::string& verb, const std::optional<std::string>& argument) {
                if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
                command(verb, argument);
            },
            this);
    }

    void command(const std::string& verb, const std::optional<std::string>& argument) {
        if (verb == "next") go(std::min(current_ + 1, last()));
        else if (verb == "prev") go(std::max(current_ - 1, 0));
        else if (verb == "reset") go(0);
        else if (verb == "goto") {
            const std::optional<int> target =
                FormBuilders::stepperGoto(argument, static_cast<int>(widget().args.steps.size()));
            if (target) go(*target);
        }
    }

    void go(int position) {
        if (!mounted()) return;
        current_ = position;
        setState();
        publishStep();
    }

    void publishStep() {
        const int count = static_cast<int>(widget().args.steps.size());
        publishReadings(
            {{"index", base::Value(std::int64_t{current_})}, {"complete", base::Value(current_ >= count - 1)}});
    }

    int current_ = 0;
    ElementCommandSlot commands_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WidgetPtr stepContent(const TagData& step, const ChildRenderer& renderChild) {
    const int count = static_cast<int>(step.children.size());
    if (count == 0 || !renderChild) return SizedBox::shrink();
    WidgetList children;
    children.reserve(step.children.size());
    for (int i = 0; i < count; ++i) {
        if (WidgetPtr built = renderChild(step.children[i], i, count)) children.push_back(std::move(built));
    }
    return Column::make({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::start,
                         .children = std::move(children)});
}

} // namespace

std::string FormBuilders::stepTitle(const TagData& step, int position) {
    if (const std::string* title = step.attributes.find("title")) return *title;
    return "Step " + std::to_string(position + 1);
}

BuiltBuilder FormBuilders::buildStepper(const TagDataPtr& record, int, int, const ChildRenderer& renderChild) {
    if (!record) return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
    return [record, renderChild](std::vector<WidgetPtr>) -> WidgetPtr {
        StepperViewArgs args{.attributes = record->attributes};
        if (record->attributes.get("orientation") == "horizontal") args.orientation = StepperType::horizontal;
        for (std::size_t i = 0; i < record->children.size(); ++i) {
            const TagDataPtr& child = record->children[i];
            if (!child || child->tag != "step") continue;
            const TagAttributes& a = child->attributes;
            const std::string state = a.get("state", "indexed");
            if (state == "active" || state == "editing") args.startingStep = static_cast<int>(args.steps.size());
            args.steps.push_back({
                .title = stepTitle(*child, static_cast<int>(i)),
                .subtitle = a.contains("subtitle") ? std::optional(a.get("subtitle")) : std::nullopt,
                .content = stepContent(*child, renderChild),
            });
        }
        if (args.steps.empty()) return SizedBox::shrink();
        return StepperView::make(std::move(args));
    };
}

BuiltBuilder FormBuilders::buildStep(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr>) { return SizedBox::shrink(); };
}

} // namespace talvoapps
