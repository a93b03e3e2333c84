// The show gate: the parent's side of its children's "@show" and "@@show". Each build decides the
// children's visibility, keeps one listener per notifier the decisions read, and lays out only
// the visible children; the hidden ones stay mounted offstage under their unique keys.

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/condition_evaluator.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "base/notifier.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace talvoapps {

namespace {

/// Marks a child that a gate hides; only its presence matters.
class ShowGateHidden final : public toolkit::InheritedWidget {
public:
    explicit ShowGateHidden(toolkit::WidgetPtr child) : InheritedWidget(nullptr, std::move(child)) {}
    bool updateShouldNotify(const toolkit::InheritedWidget&) const override { return false; }
    std::string debugName() const override { return "ShowGateHidden"; }
};

struct KeyHash {
    std::size_t operator()(const toolkit::KeyPtr& key) const { return key->hash(); }
};
struct KeyEqual {
    bool operator()(const toolkit::KeyPtr& a, const toolkit::KeyPtr& b) const { return a->equals(*b); }
};

toolkit::KeyPtr newUniqueKey() { return toolkit::makeGlobalKey<toolkit::State<>>("show gate child"); }

struct GateDecision {
    std::string expression;
    std::shared_ptr<const RyxVarScope> scope;
    bool resolvable = false;
    bool visible = true;
    bool unstable = false;
    std::vector<std::pair<std::string, RyxVariablePtr>> lookups;

    bool waiting() const {
        return std::any_of(lookups.begin(), lookups.end(), [](const auto& entry) { return !entry.second; });
    }
    const RyxVariablePtr* looked(std::string_view name) const {
        for (const auto& [looked, variable] : lookups)
            if (looked == name) return &variable;
        return nullptr;
    }
};

struct GateSubscription {
    std::weak_ptr<RyxVariable> notifier;
    std::vector<std::size_t> decisions;
    base::ListenerId listener = 0;
};

/// The scope view a child's view is, looked through key wrappers; null when it is none.
std::shared_ptr<const RyxVarScope> scopeOf(const toolkit::WidgetPtr& view) {
    if (const auto* scope = dynamic_cast<const RyxVarScopeWidget*>(view.get())) return scope->frame();
    return nullptr;
}

class RyxShowGateState final : public toolkit::State<RyxShowGate> {
public:
    void dispose() override {
        *alive_ = false;
        unsubscribeAll();
    }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        unsubscribeAll();
        decisions_.clear();
        const RyxShowGateArgs& args = widget().args;
        const std::vector<TagDataPtr> noChildren;
        const std::vector<TagDataPtr>& records = args.record ? args.record->children : noChildren;

        std::vector<TagDataPtr> kept;
        toolkit::WidgetList visible, hidden;
        std::unordered_set<toolkit::KeyPtr, KeyHash, KeyEqual> seenKeys;
        const std::size_t count = args.children.size();
        for (std::size_t i = 0; i < count; ++i) {
            const toolkit::WidgetPtr& view = args.children[i];
            const TagDataPtr record = i < records.size() ? records[i] : nullptr;
            toolkit::KeyPtr unique;
            if (view && view->key()) {
                seenKeys.insert(view->key());
                toolkit::KeyPtr& slot = keysByKey_[view->key()];
                if (!slot) slot = newUniqueKey();
                unique = slot;
            } else {
                toolkit::KeyPtr& slot = keysByIndex_[i];
                if (!slot) slot = newUniqueKey();
                unique = slot;
            }
            toolkit::WidgetPtr wrapped = toolkit::KeyedSubtree::make(unique, shownChild(view));
            bool shown = true;
            if (record) {
                std::optional<std::string> expression = RyxShowGate::showExprOf(*record);
                if (expression && !declaresOwnRef(*record, *expression)) shown = decide(*expression, scopeOf(view));
            }
            if (shown) {
                if (record) kept.push_back(record);
                visible.push_back(std::move(wrapped));
            } else {
                hidden.push_back(std::move(wrapped));
            }
        }
        // Keys of children that are gone are dropped, so a list whose rows come and go keeps only
        // the keys of the rows it has.
        std::erase_if(keysByIndex_, [count](const auto& entry) { return entry.first >= count; });
        std::erase_if(keysByKey_, [&](const auto& entry) { return !seenKeys.contains(entry.first); });

        TagDataPtr shownRecord = args.record;
        if (args.record) {
            auto copy = args.record->copy();
            copy->children = kept;
            if (!hidden.empty()) narrowColumnWidths(*copy, records);
            shownRecord = copy;
        }
        std::optional<BuiltBuilder> builder = args.lookup ? args.lookup(shownRecord) : std::nullopt;
        toolkit::WidgetPtr view =
            builder && *builder ? shownChild((*builder)(std::move(visible))) : toolkit::SizedBox::shrink();
        if (hidden.empty()) return view;
        toolkit::WidgetList layers;
        layers.reserve(hidden.size() + 1);
        for (toolkit::WidgetPtr& child : hidden)
            layers.push_back(
                toolkit::Offstage::make({.child = std::make_shared<const ShowGateHidden>(std::move(child))}));
        layers.push_back(std::move(view));
        return toolkit::Stack::make({.fit = toolkit::StackFit::passthrough,
                                     .clipBehavior = toolkit::Clip::none,
                                     .children = std::move(layers)});
    }

    std::size_t keyCount() const { return keysByIndex_.size() + keysByKey_.size(); }

private:
    /// One width per kept child when the widths name every child; else as written.
    void narrowColumnWidths(TagData& copy, const std::vector<TagDataPtr>& records) const {
        const std::string* widths = copy.attributes.find("column_widths");
        if (!widths || base::trimAscii(*widths).empty()) return;
        std::vector<std::string_view> entries;
        for (std::string_view part : base::splitAt(base::trimAscii(*widths), " \t\n\r\f"))
            if (!part.empty()) entries.push_back(part);
        if (entries.size() != records.size()) return;
        std::string narrowed;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (std::find(copy.children.begin(), copy.children.end(), records[i]) == copy.children.end()) continue;
            if (!narrowed.empty()) narrowed += ' ';
            narrowed += entries[i];
        }
        TagAttributes attributes = copy.attributes;
        if (narrowed.empty()) attributes.remove("column_widths");
        else attributes.set("column_widths", narrowed);
        copy.attributes = std::move(attributes);
    }

    RyxVariablePtr resolve(std::string_view name, const std::shared_ptr<const RyxVarScope>& scope) {
        const std::string lower = base::toLowerAscii(name);
        if (scope)
            if (RyxVariablePtr found = RyxVarScope::lookupIn(scope.get(), lower)) return found;
        return resolveVarFromContext(context(), lower);
    }

    bool anyResolves(const GateDecision& decision) {
        for (const std::string& name : refNamesIn(decision.expression))
            if (resolve(name, decision.scope)) return true;
        return false;
    }

    bool decide(const std::string& expression, std::shared_ptr<const RyxVarScope> scope) {
        const std::size_t index = decisions_.size();
        decisions_.push_back({.expression = expression, .scope = std::move(scope)});
        GateDecision& decision = decisions_.back();
        decision.unstable = RyxExpression::callsFunction(expression);
        decision.resolvable = anyResolves(decision);
        if (!decision.resolvable) return true;
        ConditionEvaluator evaluator(
            [this, index](std::string_view name) -> std::optional<base::Value> {
                GateDecision& d = decisions_[index];
                RyxVariablePtr variable = resolve(name, d.scope);
                d.lookups.emplace_back(std::string(name), variable);
                if (!variable) return std::nullopt;
                listenFor(variable, index);
                return variable->value();
            },
            [this, index](std::string_view message) {
                decisions_[index].unstable = true;
                RyxWarnings::warn(RyxWarningKind::condition, message);
            });
        const bool visible = evaluator.evaluate(expression);
        decisions_[index].visible = visible;
        return visible;
    }

    void listenFor(const RyxVariablePtr& variable, std::size_t decision) {
        auto [it, made] = subscriptions_.try_emplace(variable.get());
        GateSubscription& subscription = it->second;
        if (made) {
            subscription.notifier = variable;
            std::weak_ptr<bool> alive = alive_;
            base::Listenable* key = variable.get();
            subscription.listener = variable->addListener([this, alive, key] {
                if (auto live = alive.lock(); live && *live) onDependencyChanged(key);
            });
        }
        if (std::find(subscription.decisions.begin(), subscription.decisions.end(), decision) ==
            subscription.decisions.end())
            subscription.decisions.push_back(decision);
    }

    void unsubscribeAll() {
        for (auto& [key, subscription] : subscriptions_)
            if (auto live = subscription.notifier.lock()) live->removeListener(subscription.listener);
        subscriptions_.clear();
    }

    bool differs(const GateDecision& decision) {
        if (decision.unstable) return true;
        const bool resolvable = anyResolves(decision);
        if (resolvable != decision.resolvable) return true;
        if (!resolvable) return false;
        bool changed = false;
        ConditionEvaluator evaluator([&](std::string_view name) -> std::optional<base::Value> {
            RyxVariablePtr variable = resolve(name, decision.scope);
            const RyxVariablePtr* before = decision.looked(name);
            if (!before || *before != variable) changed = true;
            if (!variable) return std::nullopt;
            return variable->value();
        });
        const bool visible = evaluator.evaluate(decision.expression);
        return changed || visible != decision.visible;
    }

    void onDependencyChanged(const base::Listenable* key) {
        if (!mounted()) return;
        auto it = subscriptions_.find(key);
        bool rebuild = false;
        if (it != subscriptions_.end()) {
            for (std::size_t index : it->second.decisions)
                if (index < decisions_.size() && differs(decisions_[index])) rebuild = true;
            if (!rebuild) {
                for (std::size_t index = 0; index < decisions_.size() && !rebuild; ++index) {
                    const auto& own = it->second.decisions;
                    if (std::find(own.begin(), own.end(), index) != own.end()) continue;
                    const GateDecision& decision = decisions_[index];
                    if ((!decision.resolvable || decision.waiting()) && differs(decision)) rebuild = true;
                }
            }
        } else {
            rebuild = true;
        }
        if (!rebuild) return;
        std::weak_ptr<bool> alive = alive_;
        outsideBuild([this, alive] {
            if (auto live = alive.lock(); live && *live && mounted()) setState();
        });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<std::size_t, toolkit::KeyPtr> keysByIndex_;
    std::unordered_map<toolkit::KeyPtr, toolkit::KeyPtr, KeyHash, KeyEqual> keysByKey_;
    std::map<const base::Listenable*, GateSubscription> subscriptions_;
    std::vector<GateDecision> decisions_;
};

} // namespace

RyxShowGate::~RyxShowGate() = default;

std::unique_ptr<toolkit::State<>> RyxShowGate::createState() const { return std::make_unique<RyxShowGateState>(); }

bool RyxShowGate::needed(const TagData& record) {
    for (const auto& child : record.children)
        if (child && (child->attributes.contains("@show") || child->attributes.contains("@@show"))) return true;
    return false;
}

std::optional<std::string> RyxShowGate::showExprOf(const TagData& record) {
    if (const std::string* show = record.attributes.find("@show")) return *show;
    if (const std::string* show = record.attributes.find("@@show")) return *show;
    return std::nullopt;
}

std::optional<std::string> RyxShowGate::outsideExprOf(const TagData& record) {
    std::optional<std::string> expression = showExprOf(record);
    if (expression && declaresOwnRef(record, *expression)) return std::nullopt;
    return expression;
}

std::optional<BuiltBuilder> RyxShowGate::gate(const TagDataPtr& record, const BuilderLookup& lookup) {
    if (!record || !needed(*record)) return lookup ? lookup(record) : std::nullopt;
    return BuiltBuilder([record, lookup](std::vector<toolkit::WidgetPtr> children) {
        return RyxShowGate::make({.record = record, .children = std::move(children), .lookup = lookup});
    });
}

std::size_t RyxShowGate::keyCountOf(const toolkit::State<>* state) {
    const auto* gate = dynamic_cast<const RyxShowGateState*>(state);
    return gate ? gate->keyCount() : 0;
}

bool RyxShowGate::hiddenIn(toolkit::BuildContext& context) {
    return context.dependOnInheritedWidgetOfExactType<ShowGateHidden>() != nullptr;
}

std::optional<bool> RyxShowGate::decideIn(toolkit::BuildContext& context, std::string_view expression,
                                          const std::function<void(const RyxVariablePtr&)>& onVariable) {
    const std::vector<std::string> names = refNamesIn(expression);
    if (!names.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& name) {
            return resolveVarFromContext(context, base::toLowerAscii(name)) != nullptr;
        }))
        return std::nullopt;
    ConditionEvaluator evaluator([&](std::string_view name) -> std::optional<base::Value> {
        RyxVariablePtr variable = resolveVarFromContext(context, base::toLowerAscii(name));
        if (!variable) return std::nullopt;
        if (onVariable) onVariable(variable);
        return variable->value();
    });
    return evaluator.evaluate(expression);
}

} // namespace talvoapps
