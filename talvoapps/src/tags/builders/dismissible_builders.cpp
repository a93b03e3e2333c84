#include "talvoapps/src/tags/builders/dismissible_builders.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/condition_evaluator.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/task.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

namespace {

double dismissNumberOr(const TagAttributes& attributes, std::string_view name, double fallback) {
    const std::string* text = attributes.find(name);
    if (!text) return fallback;
    return StyleNumbers::decimal(RyxText::trim(*text)).value_or(fallback);
}

std::chrono::milliseconds millisecondsOr(const TagAttributes& attributes, std::string_view name, double fallback) {
    const double value = std::clamp(dismissNumberOr(attributes, name, fallback), 0.0, 3600000.0);
    return std::chrono::milliseconds(static_cast<long long>(value));
}

base::Task<bool> answered(bool yes) { co_return yes; }

class RyxDismissibleState final : public State<RyxDismissible> {
public:
    void dispose() override { *alive_ = false; }

    WidgetPtr build(BuildContext&) override {
        if (dismissed_) return SizedBox::shrink();
        const RyxDismissibleArgs& a = widget().args;
        WidgetPtr left = a.leftBackground;
        WidgetPtr right = a.rightBackground;
        // One side given: the other shows nothing rather than repeating it.
        if (left && !right) right = SizedBox::shrink();
        if (right && !left) left = SizedBox::shrink();
        std::weak_ptr<bool> alive = alive_;
        DismissibleArgs args{
            .key = key_,
            .child = a.content,
            .background = left,
            .secondaryBackground = right,
            .direction = a.direction,
            .confirmDismiss =
                [this, alive](DismissDirection direction) {
                    if (auto flag = alive.lock(); !flag || !*flag) return answered(false);
                    return answered(confirm(direction));
                },
            .onDismissed =
                [this, alive](DismissDirection direction) {
                    if (auto flag = alive.lock(); !flag || !*flag) return;
                    setState([this] { dismissed_ = true; });
                    fire("dismiss", direction);
                },
            .movementDuration = a.movement,
            .resizeDuration = a.revealOnly ? std::nullopt : std::optional<std::chrono::microseconds>(a.resize),
        };
        for (DismissDirection d :
             {DismissDirection::endToStart, DismissDirection::startToEnd, DismissDirection::up, DismissDirection::down})
            args.dismissThresholds[d] = a.threshold;
        return Dismissible::make(std::move(args));
    }

private:
    bool confirm(DismissDirection direction) {
        const RyxDismissibleArgs& a = widget().args;
        if (const std::string* condition = a.attributes.find("confirm");
            condition && !RyxText::trim(*condition).empty() && !evaluate(*condition))
            return false;
        if (a.revealOnly) {
            fire("reveal", direction);
            return false;
        }
        return true;
    }

    bool evaluate(std::string_view condition) {
        const std::string word = RyxText::trimmedLower(condition);
        if (word == "true" || word == "1") return true;
        if (word == "false" || word == "0" || word.empty()) return false;
        TalvoWidgetState* state = TalvoStateScope::enclosing(context());
        if (!state) state = TalvoAncestorBridge::maybeOf(context());
        ConditionEvaluator evaluator(
            [state](std::string_view name) -> std::optional<base::Value> {
                RyxVariablePtr variable = state ? state->getVar(name) : nullptr;
                if (!variable) return std::nullopt;
                return variable->value();
            },
            [](std::string_view message) { RyxWarnings::warn(RyxWarningKind::condition, message); });
        return evaluator.evaluate(condition);
    }

    void fire(std::string_view event, DismissDirection direction) {
        if (!mounted()) return;
        const RyxDismissibleArgs& a = widget().args;
        const std::string_view word = DismissibleBuilders::wordOf(direction);
        base::ValueMap data{{"direction", std::string(word)}};
        std::string name(event);
        if (!word.empty()) {
            const std::string specific = name + std::string(word);
            if (a.attributes.contains("action-" + specific) || a.attributes.contains("@on." + specific))
                name = specific;
        }
        TagEvents::fire(context(), name, a.attributes, &data);
    }

    KeyPtr key_ = makeKey("ryx-dismissible#" + std::to_string(++counter()));
    bool dismissed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    static std::uint64_t& counter() {
        static std::uint64_t count = 0;
        return count;
    }
};

} // namespace

RyxDismissible::~RyxDismissible() = default;
std::unique_ptr<State<>> RyxDismissible::createState() const { return std::make_unique<RyxDismissibleState>(); }

DismissibleBuilders::Side DismissibleBuilders::backgroundSide(std::string_view side, std::string_view swipe) {
    const std::string s = RyxText::trimmedLower(side);
    if (s == "left" || s == "start") return Side::left;
    if (s == "right" || s == "end") return Side::right;
    const std::string w = RyxText::trimmedLower(swipe);
    if (w == "left") return Side::right;
    if (w == "right") return Side::left;
    return Side::both;
}

DismissDirection DismissibleBuilders::directionOf(std::string_view text) {
    const std::string word = RyxText::trimmedLower(text);
    if (word == "left") return DismissDirection::endToStart;
    if (word == "right") return DismissDirection::startToEnd;
    if (word == "vertical") return DismissDirection::vertical;
    if (word == "up") return DismissDirection::up;
    if (word == "down") return DismissDirection::down;
    if (word == "none") return DismissDirection::none;
    return DismissDirection::horizontal;
}

std::string_view DismissibleBuilders::wordOf(DismissDirection direction) {
    switch (direction) {
    case DismissDirection::endToStart: return "left";
    case DismissDirection::startToEnd: return "right";
    case DismissDirection::up: return "up";
    case DismissDirection::down: return "down";
    default: return "";
    }
}

BuiltBuilder DismissibleBuilders::buildDismissible(const TagDataPtr& record, int, int, const ChildRenderer&) {
    if (!record) return {};
    const TagAttributes& attributes = record->attributes;
    RyxDismissibleArgs base{
        .attributes = attributes,
        .direction = directionOf(attributes.get("direction", "horizontal")),
        .threshold = std::clamp(dismissNumberOr(attributes, "threshold", 0.4), 0.0, 1.0),
        .movement = millisecondsOr(attributes, "duration", 200),
        .resize = millisecondsOr(attributes, "resize", 300),
    };
    const std::string dismiss = RyxText::trimmedLower(attributes.get("dismiss", "true"));
    base.revealOnly = dismiss == "false" || dismiss == "no" || dismiss == "off" || dismiss == "reveal";
    // The built children come in the order of the records the pipeline builds: all but skip records.
    std::vector<TagDataPtr> records;
    for (const TagDataPtr& child : record->children)
        if (child && !child->isSkip()) records.push_back(child);
    return [base = std::move(base), records = std::move(records)](std::vector<WidgetPtr> children) {
        RyxDismissibleArgs args = base;
        WidgetList content;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const TagDataPtr& child = i < records.size() ? records[i] : nullptr;
            if (!children[i]) continue;
            if (!child || child->tag != "background") {
                content.push_back(children[i]);
                continue;
            }
            switch (backgroundSide(child->attributes.get("side"), child->attributes.get("swipe"))) {
            case Side::left: args.leftBackground = children[i]; break;
            case Side::right: args.rightBackground = children[i]; break;
            case Side::both:
                if (!args.leftBackground) args.leftBackground = children[i];
                if (!args.rightBackground) args.rightBackground = children[i];
                break;
            }
        }
        if (content.empty()) args.content = SizedBox::shrink();
        else if (content.size() == 1) args.content = content.front();
        else
            args.content = Column::make({.mainAxisSize = MainAxisSize::min,
                                         .crossAxisAlignment = CrossAxisAlignment::start,
                                         .children = std::move(content)});
        return RyxDismissible::make(std::move(args));
    };
}

void DismissibleBuilders::install() {
    TagRegistry::rebindBuilder("DismissibleBuilders::buildDismissible", &buildDismissible);
}

} // namespace talvoapps
