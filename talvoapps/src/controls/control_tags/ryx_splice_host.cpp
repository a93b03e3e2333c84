#include "talvoapps/src/controls/control_tags/ryx_splice_host.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_sandbox_spec.h"
#include "talvoapps/src/controls/control_tags/tool_sandbox.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_random.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/records/build_epoch.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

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

// --- entries kept between builds ---------------------------------------------------------------

/// Whether two variables hold alike values: the same variable, or values of equal contents.
bool sameValue(const RyxVariablePtr& a, const RyxVariablePtr& b) {
    if (a == b) return true;
    return a && b && deepEquals(a->value(), b->value());
}

bool sameSandbox(const std::shared_ptr<const ToolSandboxValues>& a, const std::shared_ptr<const ToolSandboxValues>& b) {
    return a == b || (a && b && *a == *b);
}

bool sameSpec(const std::shared_ptr<const RyxSandboxSpec>& a, const std::shared_ptr<const RyxSandboxSpec>& b) {
    if (a == b) return true;
    return a && b && a->tag == b->tag && a->ids == b->ids && a->vars == b->vars && a->allow == b->allow &&
           a->limited == b->limited && sameSandbox(a->outer, b->outer);
}

/// Whether markup seen through frame chain `a` reads what it would read through `b`: the same
/// frames, or frames of the same kind, sandbox and variables holding equal values, up to a frame
/// both chains share.
bool sameFrames(const RyxVarScope* a, const RyxVarScope* b) {
    for (; a != b; a = a->parent(), b = b->parent()) {
        if (!a || !b) return false;
        if (a->instance() != b->instance() || a->lifted() != b->lifted() || a->aliases() != b->aliases() ||
            !sameSpec(a->sandbox(), b->sandbox()) || a->vars().size() != b->vars().size())
            return false;
        for (auto x = a->vars().begin(), y = b->vars().begin(); x != a->vars().end(); ++x, ++y)
            if (x->first != y->first || !sameValue(x->second, y->second)) return false;
    }
    return true;
}

/// The elements built for an expansion's entries, by key. An entry that a later expansion makes
/// again from the same body record, at the same place among the same number of entries, seeing
/// frames of equal values, takes the element built before: its record is neither copied nor built
/// again. While warnings are collected every entry is built afresh, so that each build reports
/// them; an entry whose build drew random seeds is never kept.
class KeptEntries {
public:
    struct Built {
        TagDataPtr record;
        toolkit::WidgetPtr element;
    };

    /// The record and element of `entry` (made with `EntryRecords::sources`) at `index` of `total`.
    Built take(RyxSpliceEntry entry, int index, int total, const ChildRenderer& renderChild,
               RyxReactiveSubscriptions& subscriptions) {
        const bool keeping = !RyxWarnings::enabled();
        if (keeping) {
            auto found = kept_.find(entry.key);
            if (found != kept_.end() && found->second.source == entry.source && found->second.index == index &&
                found->second.total == total && sameFrames(found->second.scope.get(), entry.scope.get())) {
                Kept& kept = found->second;
                kept.build = build_;
                listenToFrames(kept.scope.get(), entry.scope.get(), subscriptions);
                return {kept.record, kept.element};
            }
        }
        std::string key = entry.key;
        TagDataPtr source = entry.source;
        std::shared_ptr<const RyxVarScope> scope = entry.scope;
        if (entry.tagData && entry.tagData == source) entry.tagData = ControlExpansion::deepCopyTagData(*source);
        TagDataPtr record = entry.tagData;
        const std::uint64_t seeds = RyxRandom::seedsDrawn();
        toolkit::WidgetPtr element = materializeSpliceEntry(std::move(entry), index, total, renderChild);
        if (keeping && source && RyxRandom::seedsDrawn() == seeds)
            kept_.insert_or_assign(std::move(key),
                                   Kept{source, std::move(scope), index, total, record, element, build_});
        else kept_.erase(key);
        return {std::move(record), std::move(element)};
    }

    /// Starts a build: entries not taken again before `finish` are let go.
    /// Lets every kept element go when the documents are built under other inputs since
    /// (`BuildEpoch`).
    void start() {
        ++build_;
        if (epoch_ != BuildEpoch::current()) {
            kept_.clear();
            epoch_ = BuildEpoch::current();
        }
    }
    void finish() {
        std::erase_if(kept_, [this](const auto& entry) { return entry.second.build != build_; });
    }
    void clear() { kept_.clear(); }

private:
    struct Kept {
        TagDataPtr source;
        std::shared_ptr<const RyxVarScope> scope;
        int index = 0;
        int total = 0;
        TagDataPtr record;
        toolkit::WidgetPtr element;
        std::uint64_t build = 0; // the build that last took it
    };

    /// The kept element's markup reads the variables of its own frames, which a new expansion
    /// would have made afresh: a change to one of them expands again, as a change to those would.
    static void listenToFrames(const RyxVarScope* kept, const RyxVarScope* made,
                               RyxReactiveSubscriptions& subscriptions) {
        for (; kept && kept != made; kept = kept->parent(), made = made ? made->parent() : nullptr)
            for (const auto& [name, variable] : kept->vars()) subscriptions.listenTo(variable);
    }

    std::unordered_map<std::string, Kept> kept_;
    std::uint64_t build_ = 0;
    std::uint64_t epoch_ = BuildEpoch::current();
};

// --- control element ----------------------------------------------------------------------------

class RyxStandaloneState final : public toolkit::State<RyxControlWidget> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        subscriptions_.clearSubscriptions();
        RyxExpansionHost host = expansionHostFor(context);
        host.lease = &lease_;
        lease_.restart();
        auto entries = ControlExpansion::expand(host, widget().tagData, subscriptions_.listenCallback(), {}, nullptr,
                                                EntryRecords::sources);
        lease_.finish();
        toolkit::WidgetList built;
        built.reserve(entries.size());
        int total = static_cast<int>(entries.size());
        kept_.start();
        for (int i = 0; i < total; ++i)
            built.push_back(kept_
                                .take(std::move(entries[static_cast<std::size_t>(i)]), i, total, widget().renderChild,
                                      subscriptions_)
                                .element);
        kept_.finish();
        std::string parentTag = widget().tagData ? widget().tagData->attributes.get("_parent_tag") : std::string();
        return spliceInto(parentTag, std::move(built));
    }

    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        if (static_cast<const RyxControlWidget&>(oldWidget).tagData != widget().tagData) kept_.clear();
    }

    void dispose() override {
        subscriptions_.clearSubscriptions();
        lease_.release();
    }

private:
    RyxReactiveSubscriptions subscriptions_{*this};
    RyxElementBudget::Lease lease_; // the elements of the latest expansion
    KeptEntries kept_;              // the elements built for its entries
};

// --- splice host --------------------------------------------------------------------------------

class RyxSpliceHostState final : public toolkit::State<RyxSpliceHost> {
public:
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        if (static_cast<const RyxSpliceHost&>(oldWidget).tagData != widget().tagData) {
            staticCopies_.clear();
            builtStatics_.clear();
            keptEntries_.clear();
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
        // The plain children built under other inputs are built again.
        if (epoch_ != BuildEpoch::current()) {
            builtStatics_.clear();
            epoch_ = BuildEpoch::current();
        }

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
            for (auto& entry : ControlExpansion::expand(host, child, listen, "splice-" + std::to_string(p), nullptr,
                                                        EntryRecords::sources))
                paired.push_back({std::move(entry), -1});
        }
        lease_.finish();

        int total = static_cast<int>(paired.size());
        std::vector<TagDataPtr> childRecords;
        toolkit::WidgetList built;
        std::set<int> seen;
        keptEntries_.start();
        for (int i = 0; i < total; ++i) {
            Paired& item = paired[static_cast<std::size_t>(i)];
            if (item.rawIndex < 0) {
                KeptEntries::Built entry =
                    keptEntries_.take(std::move(item.entry), i, total, widget().renderChild, subscriptions_);
                childRecords.push_back(std::move(entry.record));
                built.push_back(std::move(entry.element));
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
        keptEntries_.finish();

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
    RyxElementBudget::Lease lease_;               // the elements of the latest expansion
    std::map<int, TagDataPtr> staticCopies_;      // raw child position → its private copy
    std::map<int, BuiltStatic> builtStatics_;     // raw child position → where it was last built
    std::uint64_t epoch_ = BuildEpoch::current(); // the build epoch of builtStatics_
    KeptEntries keptEntries_;                     // the elements built for the expanded entries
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
