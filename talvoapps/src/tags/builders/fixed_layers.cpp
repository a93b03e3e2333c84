/*
 * Gathers layers registered from within a page and draws them in a stack above that page. The
 * page's state owns one registry and offers it to the widgets below through `FixedHost`; a change
 * in the registry makes the overlay rebuild, with one positioned view for each entry. Where a
 * layer sits comes from a `FixedSpec`, filled from style tokens, attributes or a map. Each layer
 * also has a pair of bleed counters, shared between registry and view, which can lift the
 * safe-area inset from its top or bottom edge.
 */
#include "talvoapps/src/tags/builders/fixed_layers.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// "-12", "3.5": an optional minus, digits, and an optional point with digits.
bool isSignedDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return StyleNumbers::isPlainNumber(text);
}

// Callers that loop over `kEdges` dereference the result untested, so each name in `kEdges` has to
// have a branch here.
std::optional<double>* offsetFor(FixedSpec& spec, std::string_view edge) {
    if (edge == "top") return &spec.top;
    if (edge == "bottom") return &spec.bottom;
    if (edge == "left") return &spec.left;
    if (edge == "right") return &spec.right;
    return nullptr;
}

constexpr std::array<std::string_view, 4> kEdges = {"top", "bottom", "left", "right"};

base::Value offsetValue(const std::optional<double>& offset) { return offset ? base::Value(*offset) : base::Value(); }

// A missing, non-numeric, NaN or infinite entry leaves the edge unset, so the null that
// `offsetValue` writes reads back as unset.
std::optional<double> offsetFrom(const base::Value& value) {
    if (!value.isNumber()) return std::nullopt;
    const double number = value.asDouble();
    if (!std::isfinite(number)) return std::nullopt;
    return StyleNumbers::clampLength(number);
}

// With left alone the result is -1 and the child sits at the start; right alone gives 1, the end.
// Both or neither give 0, which centres it.
double axisAlignment(const std::optional<double>& start, const std::optional<double>& end) {
    if (start && !end) return -1;
    if (end && !start) return 1;
    return 0;
}

std::string offsetText(const std::optional<double>& offset) {
    return offset ? RyxText::doubleText(*offset) : std::string("null");
}

// ---- One layer of the overlay ---------------------------------------------------------------

struct FixedEntryViewArgs {
    KeyPtr key;
    FixedEntry entry;
    FixedBleeds bleeds;
    double topInset = 0;
    double bottomInset = 0;
};

// The positioned box of one layer; rebuilt when either of its bleed counters changes.
class FixedEntryView final : public StatefulWidgetOf<FixedEntryView, FixedEntryViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FixedEntryView() override;
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "FixedEntryView"; }
};

class FixedEntryViewState final : public State<FixedEntryView> {
public:
    void initState() override { listen(); }
    void didUpdateWidget(const Widget& oldWidget) override {
        const auto& old = static_cast<const FixedEntryView&>(oldWidget).args.bleeds;
        if (old.top == widget().args.bleeds.top && old.bottom == widget().args.bleeds.bottom) return;
        unlisten();
        listen();
    }
    void dispose() override { unlisten(); }

    WidgetPtr build(BuildContext&) override {
        const FixedEntryViewArgs& args = widget().args;
        const FixedSpec& spec = args.entry.spec;
        // With a top offset of 10 and a top inset of 24 the layer starts at 34, or at 10 when it
        // bleeds. An unset edge counts as 0, so the box spans the page and `alignment` places the
        // child inside it.
        const bool bleedTop = spec.bleedTop || args.bleeds.top->value() > 0;
        const bool bleedBottom = spec.bleedBottom || args.bleeds.bottom->value() > 0;
        return Positioned::make({
            .left = spec.left.value_or(0),
            .top = spec.top.value_or(0) + (bleedTop ? 0 : args.topInset),
            .right = spec.right.value_or(0),
            .bottom = spec.bottom.value_or(0) + (bleedBottom ? 0 : args.bottomInset),
            .child = EdgeBleed::make(args.bleeds.top, args.bleeds.bottom,
                                     Align::make({.alignment = spec.alignment(), .child = args.entry.child})),
        });
    }

private:
    void listen() {
        auto rebuild = [this] { setState([] {}); };
        topListener_ = widget().args.bleeds.top->addListener(rebuild);
        bottomListener_ = widget().args.bleeds.bottom->addListener(rebuild);
        // Remembers the very counters listened to: in `didUpdateWidget` the widget already holds
        // the new ones, while the listener ids belong to the old.
        top_ = widget().args.bleeds.top;
        bottom_ = widget().args.bleeds.bottom;
    }
    void unlisten() {
        if (top_) top_->removeListener(topListener_);
        if (bottom_) bottom_->removeListener(bottomListener_);
        top_.reset();
        bottom_.reset();
    }

    BleedCounterPtr top_;
    BleedCounterPtr bottom_;
    base::ListenerId topListener_ = 0;
    base::ListenerId bottomListener_ = 0;
};

FixedEntryView::~FixedEntryView() = default;
std::unique_ptr<State<>> FixedEntryView::createState() const { return std::make_unique<FixedEntryViewState>(); }

// The overlay: rebuilt whenever the registry announces a change.
struct FixedOverlayArgs {
    FixedLayersArgs layers;
};

class FixedOverlay final : public StatefulWidgetOf<FixedOverlay, FixedOverlayArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FixedOverlay() override;
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "FixedOverlay"; }
};

class FixedOverlayState final : public State<FixedOverlay> {
public:
    void initState() override { listen(); }
    void didUpdateWidget(const Widget& oldWidget) override {
        if (static_cast<const FixedOverlay&>(oldWidget).args.layers.registry == widget().args.layers.registry) return;
        unlisten();
        listen();
    }
    void dispose() override { unlisten(); }

    WidgetPtr build(BuildContext&) override {
        const FixedLayersArgs& args = widget().args.layers;
        if (!args.registry || args.registry->isEmpty()) return SizedBox::shrink();
        WidgetList children;
        children.reserve(args.registry->keyedEntries().size());
        // Entries are kept in the order of registration, so a layer registered later is painted
        // above the earlier ones. The key ties each view's state to its layer when others come or
        // go.
        for (const auto& [key, entry] : args.registry->keyedEntries())
            children.push_back(FixedEntryView::make({.key = makeKey(key),
                                                     .entry = entry,
                                                     .bleeds = args.registry->bleedOf(key),
                                                     .topInset = args.topInset,
                                                     .bottomInset = args.bottomInset}));
        return Stack::make({.clipBehavior = Clip::none, .children = std::move(children)});
    }

private:
    void listen() {
        registry_ = widget().args.layers.registry;
        if (registry_) listener_ = registry_->addListener([this] { setState([] {}); });
    }
    void unlisten() {
        if (registry_ && !registry_->isDisposed()) registry_->removeListener(listener_);
        registry_.reset();
    }

    FixedLayerRegistryPtr registry_;
    base::ListenerId listener_ = 0;
};

FixedOverlay::~FixedOverlay() = default;
std::unique_ptr<State<>> FixedOverlay::createState() const { return std::make_unique<FixedOverlayState>(); }

} // namespace

// ---- FixedSpec ----------------------------------------------------------------------------

bool FixedSpec::hasToken(std::string_view style) { return hasStyleToken(style, "fixed"); }

// "fixed top-8 bg-red" gives a top of 8 and the rest "bg-red". Without the "fixed" token the style
// comes back unchanged, so "top-8" alone sets no offset. When an edge is repeated, the last valid
// token wins.
FixedSpec::Extracted FixedSpec::extract(std::string_view style) {
    if (!hasToken(style)) return {std::nullopt, std::string(style)};
    FixedSpec spec;
    std::string rest;
    for (const auto& token : splitStyleTokens(style)) {
        if (token == "fixed") continue;
        auto dash = token.find('-');
        // Splits at the first dash only, so "top--12" is the edge "top" with "-12". "bleed-top"
        // has the edge "bleed", which matches no offset, and stays in the rest for `withBleed`.
        if (dash != std::string::npos) {
            std::string_view edge = std::string_view(token).substr(0, dash);
            std::string_view number = std::string_view(token).substr(dash + 1);
            if (auto* offset = offsetFor(spec, edge); offset && isSignedDecimal(number)) {
                if (auto value = StyleNumbers::length(number)) {
                    *offset = *value;
                    continue;
                }
            }
        }
        if (!rest.empty()) rest += ' ';
        rest += token;
    }
    return {spec, std::move(rest)};
}

std::optional<FixedSpec> FixedSpec::fromMap(const base::Value& value) {
    if (!value.isMap()) return std::nullopt;
    FixedSpec spec;
    for (auto edge : kEdges) *offsetFor(spec, edge) = offsetFrom(value.get(edge));
    const base::Value top = value.get("bleedTop");
    const base::Value bottom = value.get("bleedBottom");
    spec.bleedTop = top.isBool() && top.asBool();
    spec.bleedBottom = bottom.isBool() && bottom.asBool();
    return spec;
}

// Attributes win over the offsets the spec already holds; a text that is not a length leaves the
// earlier offset in place.
FixedSpec FixedSpec::withAttributes(FixedSpec spec, const TagAttributes& attributes) {
    for (auto edge : kEdges) {
        const std::string* text = attributes.find(edge);
        if (!text) continue;
        if (auto value = StyleNumbers::length(*text)) *offsetFor(spec, edge) = *value;
    }
    return spec;
}

FixedSpec FixedSpec::withBleed(FixedSpec spec, std::optional<std::string_view> style) {
    if (!style) return spec;
    for (const auto& token : splitStyleTokens(*style)) {
        if (token == "bleed-top") spec.bleedTop = true;
        else if (token == "bleed-bottom") spec.bleedBottom = true;
    }
    return spec;
}

// The keys are those `fromMap` reads, and unset edges are written as null, so the two have to
// change together.
base::Value FixedSpec::toMap() const {
    return base::Value::map({
        {"top", offsetValue(top)},
        {"bottom", offsetValue(bottom)},
        {"left", offsetValue(left)},
        {"right", offsetValue(right)},
        {"bleedTop", bleedTop},
        {"bleedBottom", bleedBottom},
    });
}

// Horizontal comes first, then vertical: right with top gives {1, -1}, the top right corner.
Alignment FixedSpec::alignment() const { return Alignment{axisAlignment(left, right), axisAlignment(top, bottom)}; }

std::string FixedSpec::toString() const {
    return "FixedSpec(top: " + offsetText(top) + ", bottom: " + offsetText(bottom) + ", left: " + offsetText(left) +
           ", right: " + offsetText(right) + ")";
}

// ---- FixedLayerRegistry -------------------------------------------------------------------

FixedLayerRegistry::~FixedLayerRegistry() = default;

// A known key is replaced in place and keeps its position in the stack; a new one goes to the end,
// above the others.
void FixedLayerRegistry::registerLayer(const std::string& key, WidgetPtr child, const FixedSpec& spec) {
    FixedEntry entry{.child = std::move(child), .spec = spec};
    auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    if (at != entries_.end()) at->second = std::move(entry);
    else entries_.emplace_back(key, std::move(entry));
    notifySoon();
}

void FixedLayerRegistry::unregisterLayer(const std::string& key) {
    // The counters go even when no entry is found, since `bleedOf` makes them for any key. A later
    // layer under the same key starts again from 0.
    std::erase_if(bleeds_, [&](const auto& e) { return e.first == key; });
    auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
    if (at == entries_.end()) return;
    entries_.erase(at);
    notifySoon();
}

// Returns the same pair for a key until it is unregistered, so a view keeps its listeners across
// rebuilds. Making a pair notifies no one, which lets the overlay call this while it builds.
FixedBleeds FixedLayerRegistry::bleedOf(const std::string& key) {
    auto at = std::find_if(bleeds_.begin(), bleeds_.end(), [&](const auto& e) { return e.first == key; });
    if (at != bleeds_.end()) return at->second;
    FixedBleeds made{.top = std::make_shared<BleedCounter>(0), .bottom = std::make_shared<BleedCounter>(0)};
    bleeds_.emplace_back(key, made);
    return made;
}

// Listeners call `setState`, so in the other phases of a frame the notice waits until the frame is
// over. Several changes in one frame share a single callback through `notifyPending_`.
void FixedLayerRegistry::notifySoon() {
    if (isDisposed()) return;
    SchedulerBinding* scheduler = SchedulerBinding::instance();
    // Without a scheduler the phase counts as idle and the method returns below, so the pointer is
    // not null where the callback is added.
    const SchedulerPhase phase = scheduler ? scheduler->schedulerPhase() : SchedulerPhase::idle;
    if (phase == SchedulerPhase::idle || phase == SchedulerPhase::postFrameCallbacks) {
        notifyListeners();
        return;
    }
    if (notifyPending_) return;
    notifyPending_ = true;
    // The callback must not keep the registry alive, hence the weak pointer. `weak_from_this`
    // needs the registry to be owned by a shared pointer, as in `FixedPageState`.
    std::weak_ptr<FixedLayerRegistry> weak = weak_from_this();
    scheduler->addPostFrameCallback([weak] {
        auto registry = weak.lock();
        if (!registry) return;
        registry->notifyPending_ = false;
        if (!registry->isDisposed()) registry->notifyListeners();
    });
}

// ---- FixedHost and FixedLayers ------------------------------------------------------------

FixedHost::~FixedHost() = default;

FixedLayerRegistryPtr FixedHost::maybeOf(BuildContext& context) {
    // The lookup also makes the caller depend on the host, so it is rebuilt if the registry is
    // replaced.
    const auto* host = context.dependOnInheritedWidgetOfExactType<FixedHost>();
    return host ? host->registry : nullptr;
}

bool FixedHost::updateShouldNotify(const InheritedWidget& oldWidget) const {
    // Only a different registry counts; layers that come or go reach the overlay through the
    // registry's own listeners.
    return static_cast<const FixedHost&>(oldWidget).registry != registry;
}

FixedLayers::~FixedLayers() = default;

WidgetPtr FixedLayers::build(BuildContext&) const { return FixedOverlay::make({.layers = args}); }

// ---- FixedPage ------------------------------------------------------------------------------

namespace {

class FixedPageState final : public State<FixedPage> {
public:
    WidgetPtr build(BuildContext& context) override {
        const FixedPageArgs& args = widget().args;
        const MediaQueryData* media = MediaQuery::maybeOf(context);
        EdgeInsets safe = media ? media->padding : EdgeInsets{};
        WidgetPtr layers = FixedLayers::make({.registry = registry_,
                                              .topInset = args.clearTop ? safe.top : 0,
                                              .bottomInset = args.clearBottom ? safe.bottom : 0});
        // The overlay comes second and so lies above the page. The host wraps the whole stack, so
        // a widget inside a layer can find the registry too.
        WidgetList stack{args.child, Positioned::fill(std::move(layers))};
        return FixedHost::make(registry_, Stack::make({.fit = StackFit::expand, .children = std::move(stack)}));
    }

private:
    // Made once per state, so registered layers outlast rebuilds of the page.
    FixedLayerRegistryPtr registry_ = std::make_shared<FixedLayerRegistry>();
};

} // namespace

FixedPage::~FixedPage() = default;
std::unique_ptr<State<>> FixedPage::createState() const { return std::make_unique<FixedPageState>(); }

} // namespace talvoapps
