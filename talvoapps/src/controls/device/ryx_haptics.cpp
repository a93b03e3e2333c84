#include "talvoapps/src/controls/device/ryx_haptics.h"

#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "toolkit/host/method_channel.h"

namespace talvoapps {

namespace {

std::optional<base::Value>& supportMap() {
    static std::optional<base::Value> map;
    static const std::uint64_t joined = base::ResettableState::join("RyxHaptics support", [] { map.reset(); });
    // The watch is asked what it supports once per run.
    static const std::uint64_t joinedRun = RyxAppRun::join("RyxHaptics support", [] { map.reset(); });
    (void)joined;
    (void)joinedRun;
    return map;
}

/// A call on the watch's haptic channel: its answer, or none when nothing answers it (no watch
/// here) or it fails.
base::Task<std::optional<base::Value>> callWatchHaptics(std::string method, base::Value arguments) {
    toolkit::MethodChannel channel{std::string(RyxHaptics::kChannel)};
    base::Task<toolkit::MethodResult> calling = channel.call(std::move(method), std::move(arguments));
    toolkit::MethodResult result = co_await std::move(calling);
    if (!result.isSuccess()) co_return std::nullopt;
    co_return result.value;
}

bool flag(const base::Value& map, std::string_view group, std::string_view name) {
    if (!map.isMap()) return false;
    const base::Value entries = map.get(group);
    if (!entries.isMap()) return false;
    const base::Value entry = entries.get(name);
    return entry.isBool() && entry.asBool();
}

WearHaptic primitive(std::string name, double scale) {
    return {.kind = "primitive", .name = std::move(name), .scale = scale};
}
WearHaptic effect(std::string name) { return {.kind = "effect", .name = std::move(name)}; }
WearHaptic oneShot(int ms, int amplitude) { return {.kind = "oneshot", .ms = ms, .amplitude = amplitude}; }

HapticFeedback feedbackFor(std::string_view name) {
    if (name == "light") return HapticFeedback::lightImpact;
    if (name == "medium") return HapticFeedback::mediumImpact;
    if (name == "heavy") return HapticFeedback::heavyImpact;
    if (name == "selection") return HapticFeedback::selectionClick;
    return HapticFeedback::vibrate;
}

} // namespace

std::string WearHaptic::text() const {
    if (kind == "primitive") return "primitive " + name + " \u00d7 " + RyxText::doubleText(scale);
    if (kind == "effect") return "effect " + name;
    return "one-shot " + std::to_string(ms) + " ms @ " + std::to_string(amplitude);
}

base::Value WearHaptic::arguments() const {
    return base::Value::map({{"kind", kind}, {"name", name}, {"scale", scale}, {"ms", ms}, {"amplitude", amplitude}});
}

base::Hook<RyxHaptics::Channel>& RyxHaptics::channel() {
    static base::Hook<Channel> hook("RyxHaptics::channel", callWatchHaptics);
    return hook;
}

base::Hook<RyxHaptics::Feedback>& RyxHaptics::feedback() {
    static base::Hook<Feedback> hook("RyxHaptics::feedback", [](HapticFeedback) {});
    return hook;
}

void RyxHaptics::forgetSupport() { supportMap().reset(); }

std::optional<WearHaptic> RyxHaptics::wearPlan(std::string_view name, const base::Value& support) {
    const base::Value vibrator = support.isMap() ? support.get("vibrator") : base::Value();
    if (!vibrator.isBool() || !vibrator.asBool()) return std::nullopt;
    auto hasPrimitive = [&](std::string_view p) { return flag(support, "primitives", p); };
    auto hasEffect = [&](std::string_view e) { return flag(support, "effects", e); };
    if (name == "selection") {
        if (hasPrimitive("low_tick")) return primitive("low_tick", 1.0);
        if (hasPrimitive("tick")) return primitive("tick", 0.3);
        return oneShot(8, 60);
    }
    if (name == "light") {
        if (hasPrimitive("tick")) return primitive("tick", 0.6);
        if (hasEffect("tick")) return effect("tick");
        return oneShot(15, 100);
    }
    if (name == "medium") {
        if (hasPrimitive("click")) return primitive("click", 0.7);
        if (hasEffect("click")) return effect("click");
        return oneShot(28, 170);
    }
    if (hasEffect("heavy_click")) return effect("heavy_click");
    if (hasPrimitive("thud")) return primitive("thud", 1.0);
    if (hasPrimitive("click")) return primitive("click", 1.0);
    return oneShot(45, 255);
}

base::Task<void> RyxHaptics::play(std::string name) {
    if (WearPlatform::watchMode()) {
        if (!supportMap()) {
            std::optional<base::Value> answer = co_await channel()(std::string("support"), base::Value());
            // Another play may have asked meanwhile; the first answer is kept.
            if (!supportMap()) supportMap() = answer && answer->isMap() ? *answer : base::Value::map();
        }
        std::optional<WearHaptic> plan = wearPlan(name, *supportMap());
        if (!plan) co_return;
        std::optional<base::Value> played = co_await channel()(std::string("play"), plan->arguments());
        if (played && played->isBool() && played->asBool()) co_return;
    }
    feedback()(feedbackFor(name));
}

} // namespace talvoapps
