#include "talvoapps/src/controls/control_tags/ryx_splice_host.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_sandbox_spec.h"
#include "talvoapps/src/controls/control_tags/tool_sandbox.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <set>

namespace talvoapps {

namespace {

/// The builder of the expanded record through the show gate, which wraps the built children when
/// some child carries a show condition; empty when the lookup has none.
BuiltBuilder gatedBuilder(const TagDataPtr& expanded, const RyxBuilderLookup& lookup) {
    BuilderLookup optionalLookup;
    if (lookup) {
        optionalLookup = [lookup](const TagDataPtr& record) -> std::optional<BuiltBuilder> {
            BuiltBuilder builder = lookup(record);
            return builder ? std::optional<BuiltBuilder>(std::move(builder)) : std::nullopt;
        };
    }
    auto builder = RyxShowGate::gate(expanded, optionalLookup);
    return builder ? *builder : BuiltBuilder{};
}

// --- control element ----------------------------------------------------------------------------

class RyxStandaloneState final : public toolkit::State<RyxControlWidget> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        subscriptions_.clearSubscriptions();
        RyxExpansionHost host = expansionHostFor(context);
        host.lease = &lease_;
        lease_.restart();
        auto entries = ControlExpansion::expand(host, widget().tagData, subscriptions_.listenCallback());
        lease_.finish();
        toolkit::WidgetList built;
        built.reserve(entries.size());
        int total = static_cast<int>(entries.size());
        for (int i = 0; i < total; ++i)
            built.push_back(materializeSpliceEntry(std::move(entries[static_cast<std::size_t>(i)]), i, total,
                                                   widget().renderChild));
        std::string parentTag = widget().tagData ? widget().tagData->attributes.get("_parent_tag") : std::string();
        return spliceInto(parentTag, std::move(built));
    }

    void dispose() override {
        subscriptions_.clearSubscriptions();
        lease_.release();
    }

private:
    RyxReactiveSubscriptions subscriptions_{*this};
    RyxElementBudget::Lease lease_; // the elements of the latest expansion
};

// --- splice host --------------------------------------------------------------------------------

class RyxSpliceHostState final : public toolkit::State<RyxSpliceHost> {
public:
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        if (static_cast<const RyxSpliceHost&>(oldWidget).tagData != widget().tagData) {
            staticCopies_.clear();
            builtStatics_.clear();
        }
    }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        subscriptions_.clearSubscriptions();
        const TagDataPtr& record = widget().tagData;
        if (!record) return toolkit::SizedBox::shrink();
        RyxExpansionHost host = expansionHostFor(context);
        host.lease = &lease_;
        RyxListenCallback listen = subscriptions_.listenCallback();
        lease_.restart();

        struct Paired {
            RyxSpliceEntry entry;
            int rawIndex = -1;
        };
        std::vector<Paired> paired;
        for (std::size_t p = 0; p < record->children.size(); ++p) {
            const TagDataPtr& child = record->children[p];
            if (!child || child->isSkip()) continue;
            int raw = static_cast<int>(p);
            if (!ControlFlowTags::isControlTag(std::string_view(child->tag))) {
                TagDataPtr& copy = staticCopies_[raw];
                if (!copy) copy = ControlExpansion::deepCopyTagData(*child);
                paired.push_back({RyxSpliceEntry{copy, nullptr, "splice-static-" + std::to_string(p), raw}, raw});
                continue;
            }
            for (auto& entry : ControlExpansion::expand(host, child, listen, "splice-" + std::to_string(p)))
                paired.push_back({std::move(entry), -1});
        }
        lease_.finish();

        int total = static_cast<int>(paired.size());
        std::vector<TagDataPtr> childRecords;
        toolkit::WidgetList built;
        std::set<int> seen;
        for (int i = 0; i < total; ++i) {
            Paired& item = paired[static_cast<std::size_t>(i)];
            if (item.rawIndex < 0) {
                childRecords.push_back(item.entry.tagData);
                built.push_back(materializeSpliceEntry(std::move(item.entry), i, total, widget().renderChild));
                continue;
            }
            seen.insert(item.rawIndex);
            auto cached = builtStatics_.find(item.rawIndex);
            if (cached != builtStatics_.end() && cached->second.index == i && cached->second.total == total) {
                built.push_back(cached->second.element);
                childRecords.push_back(item.entry.tagData);
                continue;
            }
            RyxSpliceEntry fresh{ControlExpansion::deepCopyTagData(*item.entry.tagData), nullptr, item.entry.key,
                                 item.rawIndex};
            childRecords.push_back(fresh.tagData);
            auto element = materializeSpliceEntry(std::move(fresh), i, total, widget().renderChild);
            builtStatics_[item.rawIndex] = BuiltStatic{i, total, element};
            built.push_back(element);
        }
        std::erase_if(builtStatics_, [&seen](const auto& entry) { return !seen.contains(entry.first); });

        auto copy = record->copy();
        copy->children = std::move(childRecords);
        TagDataPtr expanded = std::move(copy);
        BuiltBuilder builder = gatedBuilder(expanded, widget().builderLookup);
        if (!builder) return toolkit::SizedBox::shrink();
        return builder(std::move(built));
    }

    void dispose() override {
        subscriptions_.clearSubscriptions();
        lease_.release();
    }

private:
    struct BuiltStatic {
        int index = 0;
        int total = 0;
        toolkit::WidgetPtr element;
    };

    RyxReactiveSubscriptions subscriptions_{*this};
    RyxElementBudget::Lease lease_;           // the elements of the latest expansion
    std::map<int, TagDataPtr> staticCopies_;  // raw child position → its private copy
    std::map<int, BuiltStatic> builtStatics_; // raw child position → where it was last built
};

} // namespace

// --- tree lookups and building ------------------------------------------------------------------

RyxExpansionHost expansionHostFor(toolkit::BuildContext& context) {
    RyxExpansionHost host;
    host.nearestFrame = [&context] { return RyxVarScopeWidget::nearestFrame(context); };
    if (auto* element = context.findAncestorStateOfType<RyxElementVariables>())
        host.elementVar = [element](std::string_view name) { return element->getVar(name); };
    host.pageVariable = [](std::string_view name) { return RyxPageVariables::find(name); };
    host.variablesCreated = RyxPageVariables::variablesCreated();
    host.database = RyxPageVariables::rowSource();
    host.sandbox = [&context]() -> std::shared_ptr<const ToolSandboxValues> {
        const ToolSandbox* sandbox = ToolSandbox::nearest(context);
        return sandbox ? sandbox->sharedValues() : nullptr;
    };
    return host;
}

toolkit::WidgetPtr materializeSpliceEntry(RyxSpliceEntry entry, int index, int total,
                                          const ChildRenderer& renderChild) {
    toolkit::WidgetPtr built = renderChild ? renderChild(entry.tagData, index, total) : nullptr;
    if (!built) built = toolkit::SizedBox::shrink();
    if (entry.scope) {
        built = RyxVarScopeWidget::make(entry.scope, std::move(built));
        // Markup seen through an instance or slot frame runs under the sandbox that frame carries,
        // also when a loop inside the instance made the entry's own frame.
        if (auto sandbox = ControlExpansion::sandboxOf(entry.scope.get()))
            built = ToolSandbox::make(std::move(sandbox), std::move(built));
    }
    return toolkit::KeyedSubtree::make(toolkit::makeKey(std::move(entry.key)), std::move(built));
}

toolkit::WidgetPtr spliceInto(std::string_view parentTag, toolkit::WidgetList children) {
    if (children.empty()) return toolkit::SizedBox::shrink();
    if (children.size() == 1) return children.front();
    if (parentTag == "row" || parentTag == "flex")
        return toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(children)});
    return toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                  .children = std::move(children)});
}

// --- subscriptions ------------------------------------------------------------------------------

RyxReactiveSubscriptions::~RyxReactiveSubscriptions() { clearSubscriptions(); }

void RyxReactiveSubscriptions::listenTo(const std::shared_ptr<base::Listenable>& notifier) {
    if (!notifier || !listened_.insert(notifier.get()).second) return;
    base::ListenerId id = notifier->addListener([this] { onDependencyChanged(); });
    subscriptions_.emplace_back(notifier, id);
}

void RyxReactiveSubscriptions::clearSubscriptions() {
    for (const auto& [notifier, id] : subscriptions_) notifier->removeListener(id);
    subscriptions_.clear();
    listened_.clear();
}

RyxListenCallback RyxReactiveSubscriptions::listenCallback() {
    return [this](const RyxExpansionRead& read) { listenTo(read.notifier); };
}

void RyxReactiveSubscriptions::onDependencyChanged() {
    auto* scheduler = toolkit::SchedulerBinding::instance();
    if (scheduler && scheduler->schedulerPhase() == toolkit::SchedulerPhase::persistentCallbacks) {
        // Marking an element dirty while its own frame builds, lays out or paints is not allowed:
        // the change is applied once, after this frame.
        if (deferred_) return;
        deferred_ = true;
        std::weak_ptr<int> alive = alive_;
        scheduler->addPostFrameCallback([this, alive] {
            if (alive.expired()) return;
            deferred_ = false;
            onDependencyChanged();
        });
        return;
    }
    if (state_.mounted()) state_.setState();
}

// --- widgets --------------------------------------------------------------------------------------

RyxControlWidget::RyxControlWidget(Args args)
    : StatefulWidget(std::move(args.key)), tagData(std::move(args.tagData)), renderChild(std::move(args.renderChild)) {}

RyxControlWidget::~RyxControlWidget() = default;

std::unique_ptr<toolkit::State<>> RyxControlWidget::createState() const {
    return std::make_unique<RyxStandaloneState>();
}

RyxSpliceHost::RyxSpliceHost(Args args)
    : StatefulWidget(std::move(args.key)), tagData(std::move(args.tagData)), renderChild(std::move(args.renderChild)),
      builderLookup(std::move(args.builderLookup)) {}

RyxSpliceHost::~RyxSpliceHost() = default;

toolkit::WidgetPtr RyxSpliceHost::make(Args args) { return std::make_shared<const RyxSpliceHost>(std::move(args)); }

std::unique_ptr<toolkit::State<>> RyxSpliceHost::createState() const { return std::make_unique<RyxSpliceHostState>(); }

} // namespace talvoapps
