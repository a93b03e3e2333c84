#include "talvoapps/src/tags/builders/review_builders.h"

#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/clock.h"
#include "base/hook.h"
#include "base/task.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <cmath>
#include <set>

namespace talvoapps {

using namespace toolkit;

namespace {

std::string setting(const RateAppArgs& args, std::string_view name) {
    auto found = args.attributes.find(name);
    return found == args.attributes.end() ? std::string() : RyxText::lowerAscii(RyxText::trim(found->second));
}

std::string written(const RateAppArgs& args, std::string_view name) {
    auto found = args.attributes.find(name);
    return found == args.attributes.end() ? std::string() : std::string(RyxText::trim(found->second));
}

bool whenAvailable(const RateAppArgs& args) {
    const std::string dashed = setting(args, "when-available");
    return (dashed.empty() ? setting(args, "when_available") : dashed) == "true";
}

/// The keys of the automatic requests made in this app's run.
std::set<std::string>& autoFired() {
    static std::set<std::string> fired = [] {
        RyxAppRun::join("RateAppElement", [] { autoFired().clear(); });
        base::ResettableState::join("RateAppElement", [] { autoFired().clear(); });
        return std::set<std::string>();
    }();
    return fired;
}

class RateAppElementState final : public State<RateAppElement> {
public:
    void initState() override {
        const RateAppArgs& args = widget().args;
        if (whenAvailable(args)) base::spawn(DeviceActions::probeReviewAvailability(), "review availability");
        if (setting(args, "trigger") != "auto") return;
        std::string key = written(args, "id");
        if (key.empty()) key = RateAppElement::statementOf(args);
        if (!autoFired().insert(key).second) return;
        const std::string delayText = written(args, "delay");
        const double seconds = StyleNumbers::decimal(delayText).value_or(3);
        const auto delay =
            std::chrono::milliseconds(static_cast<std::int64_t>(std::lround(std::max(0.0, seconds) * 1000)));
        timer_ = base::Timer::once(delay, [this] { dispatch(); });
    }
    void dispose() override {
        timer_.cancel();
        mounted_ = false;
    }

    WidgetPtr build(BuildContext&) override {
        const RateAppArgs& args = widget().args;
        if (setting(args, "trigger") == "auto") return SizedBox::shrink();
        WidgetPtr tap =
            RyxTap::make({.onTap = [this] { dispatch(); }, .child = face(args), .behavior = HitTestBehavior::opaque});
        if (!whenAvailable(args)) return tap;
        return ValueListenableBuilder<base::Value>::make({
            .valueListenable = DeviceActions::reviewAvailableNotifier().get(),
            .builder = [](BuildContext&, const base::Value& available, const WidgetPtr& child) -> WidgetPtr {
                return available == base::Value(true) ? child : SizedBox::shrink();
            },
            .child = tap,
        });
    }

private:
    static WidgetPtr face(const RateAppArgs& args) {
        if (args.children.size() == 1) return args.children.front();
        if (!args.children.empty())
            return Column::make({.mainAxisSize = MainAxisSize::min,
                                 .crossAxisAlignment = CrossAxisAlignment::start,
                                 .children = args.children});
        const bool mail = RateAppElement::kindOf(args) == "feedback";
        return Row::make(
            {.mainAxisSize = MainAxisSize::min,
             .children = {IconManager::getIcon(mail ? "chat_bubble" : "star"), SizedBox::make({.width = 6}),
                          Text::make({.text = RateAppElement::labelOf(args)})}});
    }

    void dispatch() {
        if (!mounted_) return;
        const std::string statement = RateAppElement::statementOf(widget().args);
        if (TalvoWidgetState* owner = TalvoStateScope::enclosing(context())) {
            owner->dispatchAction(statement);
            return;
        }
        DeviceActions::handle(
            statement, [](std::string_view text) { return std::string(text); },
            [](std::string_view, std::string_view) {});
    }

    base::Timer timer_;
    bool mounted_ = true;
};

// The element of a rate-app or feedback tag with the children built for it.
BuiltBuilder elementOf(const TagDataPtr& record, bool feedback) {
    RateAppArgs args{.feedback = feedback};
    for (const auto& [name, value] : record->attributes) args.attributes.emplace(name, value);
    return [args](std::vector<WidgetPtr> children) {
        RateAppArgs made = args;
        made.children = std::move(children);
        return RateAppElement::make(std::move(made));
    };
}

} // namespace

RateAppElement::~RateAppElement() = default;

std::unique_ptr<State<>> RateAppElement::createState() const { return std::make_unique<RateAppElementState>(); }

std::string RateAppElement::kindOf(const RateAppArgs& args) {
    const std::string type = setting(args, "type");
    const std::string kind = type.empty() ? (args.feedback ? "feedback" : "prompt") : type;
    if (kind == "store" || kind == "listing") return "store";
    if (kind == "feedback" || kind == "email") return "feedback";
    return "prompt";
}

std::string RateAppElement::statementOf(const RateAppArgs& args) {
    const std::string kind = kindOf(args);
    if (kind == "store") return "review:store";
    if (kind == "prompt") return "review:request";
    const std::string to = written(args, "to");
    const std::string subject = written(args, "subject");
    if (to.empty()) return "feedback:" + subject;
    return "feedback:" + to + (subject.empty() ? "" : ":" + subject);
}

std::string RateAppElement::labelOf(const RateAppArgs& args) {
    if (auto label = args.attributes.find("label"); label != args.attributes.end()) return label->second;
    const std::string kind = kindOf(args);
    return kind == "store" ? "Rate us on the store" : kind == "feedback" ? "Send feedback" : "Rate this app";
}

BuiltBuilder ReviewBuilders::buildRateApp(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return elementOf(record, false);
}

BuiltBuilder ReviewBuilders::buildFeedback(const TagDataPtr& record, int, int, const ChildRenderer&) {
    return elementOf(record, true);
}

void ReviewBuilders::install() {
    TagRegistry::rebindBuilder("ReviewBuilders::buildRateApp", &buildRateApp);
    TagRegistry::rebindBuilder("ReviewBuilders::buildFeedback", &buildFeedback);
}

} // namespace talvoapps
