#include "talvoapps/src/styles/one_shot_effects.h"

#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/effect_tokens.h"

#include "base/ascii.h"
#include "base/hook.h"
#include "base/notifier.h"
#include "base/regex.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

namespace talvoapps {

namespace {

// The stand-in registry: "animate" handlers by element id.
std::map<std::string, OneShotCommands::Handler>& localHandlers() {
    static std::map<std::string, OneShotCommands::Handler> handlers;
    return handlers;
}

} // namespace

// ---- OneShotSpec ----

std::optional<OneShotSpec> OneShotSpec::parse(std::string_view text) {
    text = base::trimAscii(text);
    OneShotSpec spec;
    std::string_view params;
    if (text == "punch" || text == "pop" || text.starts_with("punch-") || text.starts_with("pop-")) {
        spec = {"punch", 1.2, 200};
        params = text.substr(text.starts_with("punch") ? 5 : 3);
    } else if (text == "shake" || text.starts_with("shake-")) {
        const std::string_view after = text.substr(5);
        if (after == "-rotate" || after.starts_with("-rotate-")) {
            spec = {"shake-rotate", 3, 500};
            params = after.substr(7);
        } else {
            spec = {"shake", 6, 500};
            params = after;
        }
    } else {
        return std::nullopt;
    }
    if (params.empty()) return spec;
    params.remove_prefix(1);
    const std::vector<std::string_view> parts = base::splitAt(params, '-');
    if (const std::optional<double> magnitude = StyleNumbers::decimal(parts[0]); magnitude && *magnitude > 0) {
        const double m = std::min(*magnitude, StyleNumbers::kMaxLength);
        spec.magnitude = spec.kind == "punch" ? m / 100 : m;
    }
    if (parts.size() >= 2 && StyleNumbers::isDigits(parts[1])) {
        const std::optional<std::int64_t> duration = StyleNumbers::integer(parts[1]);
        if (duration && *duration > 0 && *duration <= std::numeric_limits<int>::max())
            spec.durationMs = static_cast<int>(*duration);
    }
    return spec;
}

toolkit::Matrix4 OneShotSpec::matrixAt(double x) const {
    const double swing = std::sin(x * 3.5 * 2 * std::numbers::pi) * (1 - x);
    if (kind == "shake-rotate") return toolkit::Matrix4::rotationZ(magnitude * swing * std::numbers::pi / 180);
    if (kind == "shake") return toolkit::Matrix4::translationValues(magnitude * swing, 0);
    // The punch peaks at 30 % of the run and is back at rest at its end.
    const double t = x < 0.3 ? toolkit::Curves::easeOut.transform(x / 0.3)
                             : 1 - toolkit::Curves::easeInOut.transform((x - 0.3) / 0.7);
    const double s = 1 + (magnitude - 1) * t;
    return toolkit::Matrix4::diagonal3Values(s, s, 1);
}

toolkit::WidgetPtr OneShotSpec::transform(toolkit::WidgetPtr child, double progress) const {
    return toolkit::Transform::make(
        {.transform = matrixAt(progress), .alignment = toolkit::Alignment::center(), .child = std::move(child)});
}

// ---- the command registry hook ----

OneShotCommands& OneShotCommands::instance() {
    static base::Hook<OneShotCommands> commands(
        "OneShotCommands",
        {
            .registerCommand = [](const std::string& id, const Handler& handler) { localHandlers()[id] = handler; },
            .unregisterCommand =
                [](const std::string& id, const Handler& handler) {
                    auto& handlers = localHandlers();
                    if (const auto it = handlers.find(id); it != handlers.end() && it->second == handler)
                        handlers.erase(it);
                },
        });
    return commands.get();
}

bool OneShotCommands::dispatch(const std::string& id, std::optional<std::string> argument) {
    const auto& handlers = localHandlers();
    const auto it = handlers.find(id);
    if (it == handlers.end() || !it->second || !*it->second) return false;
    const Handler handler = it->second; // the call may unregister it
    (*handler)(std::move(argument));
    return true;
}

// ---- RyxOneShotHost ----

namespace {

class RyxOneShotHostState final : public toolkit::TickerProviderStateMixin<RyxOneShotHost> {
public:
    void initState() override {
        auto alive = std::weak_ptr<void>(alive_);
        handler_ = std::make_shared<std::function<void(std::optional<std::string>)>>(
            [this, alive](std::optional<std::string> text) {
                if (!alive.expired()) play(std::move(text));
            });
        registerUnder(widget().args.id);
    }
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        TickerProviderStateMixin::didUpdateWidget(oldWidget);
        const auto& old = static_cast<const RyxOneShotHost&>(oldWidget);
        if (old.args.id == widget().args.id) return;
        unregisterUnder(old.args.id);
        registerUnder(widget().args.id);
    }
    void dispose() override {
        unregisterUnder(widget().args.id);
        alive_.reset();
        tick_.reset();
        if (c_) c_->dispose();
        TickerProviderStateMixin::dispose();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        // The same shape of tree whether or not an effect runs.
        if (spec_ && c_ && c_->isAnimating()) return spec_->transform(widget().args.child, c_->value());
        return toolkit::Transform::make({.transform = toolkit::Matrix4::identity(),
                                         .alignment = toolkit::Alignment::center(),
                                         .child = widget().args.child});
    }

private:
    void play(std::optional<std::string> text) {
        if (!mounted()) return;
        const std::optional<OneShotSpec> spec = OneShotSpec::parse(text ? *text : "punch");
        if (!spec || EffectTokens::reducedMotion(context())) return;
        spec_ = spec;
        // Made at the first effect: most elements with an id never play one.
        if (!c_) {
            c_ = std::make_shared<toolkit::AnimationController>(toolkit::Duration{0}, this);
            tick_ = base::ListenerHandle(*c_, [this] {
                if (mounted()) setState();
            });
        }
        c_->duration = std::chrono::milliseconds(spec->durationMs);
        c_->forward(0.0);
    }
    void registerUnder(const std::string& id) {
        if (!id.empty() && OneShotCommands::instance().registerCommand)
            OneShotCommands::instance().registerCommand(id, handler_);
    }
    void unregisterUnder(const std::string& id) {
        if (!id.empty() && OneShotCommands::instance().unregisterCommand)
            OneShotCommands::instance().unregisterCommand(id, handler_);
    }

    std::shared_ptr<toolkit::AnimationController> c_; // null until the first effect
    std::optional<OneShotSpec> spec_;
    base::ListenerHandle tick_;
    OneShotCommands::Handler handler_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace

std::unique_ptr<toolkit::State<>> RyxOneShotHost::createState() const {
    return std::make_unique<RyxOneShotHostState>();
}

// ---- RyxRemoveAfter ----

RemoveAfterHooks& RemoveAfterHooks::instance() {
    static base::Hook<RemoveAfterHooks> hook(
        "RemoveAfterHooks",
        {
            .decide = nullptr,
            .variablesCreated = []() -> base::Listenable* { return RyxPageVariables::variablesCreated().get(); },
        });
    return hook.get();
}

std::optional<base::Duration> RyxRemoveAfter::parse(std::optional<std::string_view> text) {
    static const base::Regex pattern = base::Regex::compile(R"(^\s*(\d+(?:\.\d+)?)\s*(ms|s)?\s*$)").value();
    // Most elements have no such attribute, and the pattern needs a number.
    if (!text || text->empty()) return std::nullopt;
    const std::string_view subject = text.value_or("");
    const std::optional<base::RegexMatch> match = pattern.search(subject);
    if (!match) return std::nullopt;
    const std::optional<double> number = StyleNumbers::decimal(match->text(subject, 1));
    if (!number) return std::nullopt;
    const double micros = *number * (match->text(subject, 2) == "s" ? 1'000'000 : 1'000);
    // Far beyond any real use; keeps the conversion defined.
    if (!(micros < 1e15)) return std::nullopt;
    return base::Duration(static_cast<std::int64_t>(std::llround(micros)));
}

namespace {

class RyxRemoveAfterState final : public toolkit::State<RyxRemoveAfter> {
public:
    void initState() override {
        if (!widget().args.showExpr) start();
    }
    void didChangeDependencies() override {
        if (!widget().args.showExpr || subscribed_) return;
        subscribed_ = true;
        check();
        const RemoveAfterHooks& hooks = RemoveAfterHooks::instance();
        if (base::Listenable* created = hooks.variablesCreated ? hooks.variablesCreated() : nullptr)
            createdHandle_ = base::ListenerHandle(*created, [this] { check(); });
    }
    void dispose() override {
        timer_.cancel();
        createdHandle_.reset();
        listened_.clear();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        if (removed_) return toolkit::SizedBox::make({.width = 0, .height = 0});
        return RemoveAfterScope::make({.deadline = deadline_, .child = widget().args.child});
    }

private:
    void check() {
        if (!mounted()) return;
        listened_.clear();
        std::optional<bool> decided;
        const RemoveAfterHooks& hooks = RemoveAfterHooks::instance();
        if (hooks.decide) {
            std::vector<base::Listenable*> reads;
            decided = hooks.decide(context(), *widget().args.showExpr,
                                   [&reads](base::Listenable& notifier) { reads.push_back(&notifier); });
            for (base::Listenable* notifier : reads)
                listened_.push_back(std::make_unique<base::ListenerHandle>(*notifier, [this] { check(); }));
        }
        const bool shown = decided.value_or(false);
        if (shown_ && *shown_ == shown) return;
        shown_ = shown;
        timer_.cancel();
        if (shown) start();
        if (!removed_) return;
        removed_ = false;
        rebuildSoon();
    }
    void start() {
        timer_.cancel();
        const base::Duration wait = widget().args.removeAfter;
        deadline_ = base::Clock::current().now() + wait;
        timer_ = base::Timer::once(wait, [this] {
            if (mounted()) setState([this] { removed_ = true; });
        });
    }
    // A rebuild asked for while a frame is building, laying out or painting waits for its end.
    void rebuildSoon() {
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        if (scheduler && scheduler->schedulerPhase() == toolkit::SchedulerPhase::persistentCallbacks) {
            std::weak_ptr<void> alive = alive_;
            scheduler->addPostFrameCallback([this, alive] {
                if (!alive.expired() && mounted()) setState();
            });
            return;
        }
        setState();
    }

    std::optional<base::TimePoint> deadline_;
    base::Timer timer_;
    bool removed_ = false;
    std::optional<bool> shown_;
    std::vector<std::unique_ptr<base::ListenerHandle>> listened_;
    base::ListenerHandle createdHandle_;
    bool subscribed_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace

std::unique_ptr<toolkit::State<>> RyxRemoveAfter::createState() const {
    return std::make_unique<RyxRemoveAfterState>();
}

std::optional<base::TimePoint> RemoveAfterScope::of(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<RemoveAfterScope>();
    return scope ? scope->deadline : std::nullopt;
}

bool RemoveAfterScope::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const RemoveAfterScope&>(oldWidget).deadline != deadline;
}

} // namespace talvoapps
