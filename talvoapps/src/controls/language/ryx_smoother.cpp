#include "talvoapps/src/controls/language/ryx_smoother.h"

#include "base/clock.h"
#include "base/hook.h"
#include "base/lru_cache.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace talvoapps {

namespace {

struct Ease {
    double start = 0;
    double target = 0;
    double startTime = 0; // ms
    double duration = 0;  // ms
    std::size_t owners = 0;

    double progress(double now) const {
        if (duration <= 0) return 1;
        double t = (now - startTime) / duration;
        return t < 0 ? 0 : (t > 1 ? 1 : t);
    }
    double valueAt(double now) const { return start + (target - start) * RyxSmoother::easeOut(progress(now)); }
    bool moving(double now) const { return progress(now) < 1; }
};

struct SmootherState {
    std::unordered_map<std::string, Ease> owned;                           // motions some owner holds
    base::LruCache<std::string, Ease> unowned{RyxSmoother::kUnownedLimit}; // the others, the oldest dropped first
    std::unordered_map<std::uint64_t, std::unordered_set<std::string>> ownerKeys;
    base::ValueNotifier<std::int64_t> tick{0};
    base::Hook<RyxSmoother::FrameHooks> hooks{"RyxSmoother frame hooks"};
    std::optional<double> clockStart;
    bool scheduled = false;
    base::Timer frameTimer; // stands in for the frame scheduler when no hooks are set
    std::uint64_t nextOwner = 1;
};

SmootherState& smootherState() {
    static auto* s = new SmootherState();
    static const std::uint64_t joined = base::ResettableState::join("RyxSmoother", [] { RyxSmoother::reset(); });
    (void)joined;
    return *s;
}

double clockMs() { return static_cast<double>(base::Clock::current().now().count()) / 1000.0; }

double now() {
    SmootherState& s = smootherState();
    if (s.hooks->frameTimeMs) {
        if (auto frame = s.hooks->frameTimeMs()) return *frame;
    }
    double ms = clockMs();
    if (!s.clockStart) s.clockStart = ms;
    return ms - *s.clockStart;
}

void startTicking();

void onFrame() {
    SmootherState& s = smootherState();
    s.scheduled = false;
    s.tick.setValue(s.tick.value() + 1);
    double t = now();
    bool moving = false;
    for (const auto& [key, ease] : s.owned) moving = moving || ease.moving(t);
    s.unowned.forEach([&](const std::string&, const Ease& ease) { moving = moving || ease.moving(t); });
    if (moving) startTicking();
}

void startTicking() {
    SmootherState& s = smootherState();
    if (s.scheduled) return;
    s.scheduled = true;
    if (s.hooks->scheduleFrame) {
        s.hooks->scheduleFrame(onFrame);
        return;
    }
    s.frameTimer = base::Timer::once(std::chrono::milliseconds(16), onFrame);
}

} // namespace

RyxSmootherOwner::RyxSmootherOwner() : id_(smootherState().nextOwner++) {}

RyxSmootherOwner::~RyxSmootherOwner() {
    if (id_ != 0) RyxSmoother::release(id_);
}

RyxSmootherOwner::RyxSmootherOwner(RyxSmootherOwner&& other) noexcept : id_(other.id_) { other.id_ = 0; }

RyxSmootherOwner& RyxSmootherOwner::operator=(RyxSmootherOwner&& other) noexcept {
    if (this != &other) {
        if (id_ != 0) RyxSmoother::release(id_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

double RyxSmoother::easeOut(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // x(s) = 1.74 s^2 - 0.74 s^3 rises monotonically on 0..1; find s with x(s) = t by Newton steps,
    // falling back to bisection, then y(s) = 3 s^2 - 2 s^3.
    auto x = [](double s) { return (1.74 - 0.74 * s) * s * s; };
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        double error = x(s) - t;
        if (std::fabs(error) < 1e-12) break;
        if (error > 0) hi = s;
        else lo = s;
        double slope = 3.48 * s - 2.22 * s * s;
        double next = slope > 1e-9 ? s - error / slope : (lo + hi) / 2;
        s = next > lo && next < hi ? next : (lo + hi) / 2;
    }
    return (3 - 2 * s) * s * s;
}

double RyxSmoother::value(std::string_view key, double target, double ms, RyxSmootherOwner* owner) {
    SmootherState& s = smootherState();
    double t = now();
    std::uint64_t ownerId = owner ? owner->id() : 0;
    std::string name(key);
    // An owner's motions live until it lets them go; the others are touched on each use and the
    // least recently used go past the limit. A motion an owner takes never goes back.
    Ease* found = nullptr;
    if (auto held = s.owned.find(name); held != s.owned.end()) found = &held->second;
    else if (ownerId == 0) found = s.unowned.find(name);
    else if (Ease* loose = s.unowned.find(name)) {
        found = &s.owned.emplace(name, *loose).first->second;
        s.unowned.erase(name);
    }
    bool created = found == nullptr;
    if (created) {
        Ease fresh;
        fresh.start = target;
        fresh.target = target;
        fresh.startTime = t;
        fresh.duration = ms;
        found = ownerId == 0 ? &s.unowned.insert(name, fresh) : &s.owned.emplace(name, fresh).first->second;
    }
    Ease& ease = *found;
    if (ownerId != 0 && s.ownerKeys[ownerId].insert(name).second) ++ease.owners;
    double result = target;
    if (!created) {
        bool same = ease.target == target || (std::isnan(ease.target) && std::isnan(target));
        if (!same) {
            ease.start = ease.valueAt(t);
            ease.target = target;
            ease.startTime = t;
            ease.duration = ms;
            startTicking();
        }
        result = ease.valueAt(t);
    }
    return result;
}

void RyxSmoother::release(std::uint64_t ownerId) {
    SmootherState& s = smootherState();
    auto found = s.ownerKeys.find(ownerId);
    if (found == s.ownerKeys.end()) return;
    for (const std::string& key : found->second) {
        auto it = s.owned.find(key);
        if (it == s.owned.end()) continue;
        if (--it->second.owners == 0) s.owned.erase(it);
    }
    s.ownerKeys.erase(found);
}

bool RyxSmoother::usedIn(std::string_view text) {
    static constexpr std::string_view kNames[] = {"smooth", "ease"};
    return RyxText::findCall(text, 0, kNames, false).has_value();
}

base::ValueNotifier<std::int64_t>& RyxSmoother::tick() { return smootherState().tick; }

void RyxSmoother::setFrameHooks(FrameHooks hooks) { smootherState().hooks.set(std::move(hooks)); }

std::size_t RyxSmoother::size() { return smootherState().owned.size() + smootherState().unowned.size(); }

bool RyxSmoother::ticking() { return smootherState().scheduled; }

void RyxSmoother::reset() {
    SmootherState& s = smootherState();
    s.owned.clear();
    s.ownerKeys.clear();
    s.unowned.clear();
    s.clockStart.reset();
    s.scheduled = false;
    s.frameTimer.cancel();
}

} // namespace talvoapps
