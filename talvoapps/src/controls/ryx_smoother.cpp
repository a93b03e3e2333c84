/*
 * Lets numbers glide to a new target, each motion stored under a text key in one process-wide
 * state. Asking for a known key with a changed target restarts its motion from where it stands and
 * schedules a frame. A frame raises the tick counter, which tells listeners to ask again, and
 * schedules another while some motion is unfinished. Keys with an owner stay until their last
 * owner is released; keys without one wait in a least-recently-used list that is trimmed to a
 * limit.
 */
#include "talvoapps/src/controls/ryx_smoother.h"

#include "base/clock.h"
#include "talvoapps/src/controls/ryx_text.h"

#include <chrono>
#include <cmath>
#include <list>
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
    std::list<std::string>::iterator unownedPos; // valid while owners == 0

    double progress(double now) const
    {
        // A duration of zero or less counts as finished, which also avoids dividing by zero.
        if (duration <= 0)
            return 1;
        double t = (now - startTime) / duration;
        return t < 0 ? 0 : (t > 1 ? 1 : t);
    }
    double valueAt(double now) const { return start + (target - start) * RyxSmoother::easeOut(progress(now)); }
    bool moving(double now) const { return progress(now) < 1; }
};

struct SmootherState {
    std::unordered_map<std::string, Ease> eases;
    std::unordered_map<std::uint64_t, std::unordered_set<std::string>> ownerKeys;
    std::list<std::string> unowned; // keys without an owner, least recently used first
    base::ValueNotifier<std::int64_t> tick {0};
    RyxSmoother::FrameHooks hooks;
    std::optional<double> clockStart;
    bool scheduled = false;
    base::Timer frameTimer; // stands in for the frame scheduler when no hooks are set
    std::uint64_t nextOwner = 1;
};

SmootherState& state()
{
    // Never deleted, so an owner destroyed while the process exits can still release its keys.
    static auto* s = new SmootherState();
    return *s;
}

double clockMs()
{
    return static_cast<double>(base::Clock::current().now().count()) / 1000.0;
}

double now()
{
    SmootherState& s = state();
    // The hook may have no frame time to give. The clock then steps in, counted from its first
    // reading, which gives 0.
    if (s.hooks.frameTimeMs) {
        if (auto frame = s.hooks.frameTimeMs())
            return *frame;
    }
    double ms = clockMs();
    if (!s.clockStart)
        s.clockStart = ms;
    return ms - *s.clockStart;
}

void startTicking();

void onFrame()
{
    SmootherState& s = state();
    // Cleared before the tick notifies, so a listener that retargets a value can schedule the next
    // frame. The call in the loop below then finds it scheduled and does nothing.
    s.scheduled = false;
    s.tick.setValue(s.tick.value() + 1);
    double t = now();
    for (const auto& [key, ease] : s.eases) {
        if (ease.moving(t)) {
            startTicking();
            return;
        }
    }
}

void startTicking()
{
    SmootherState& s = state();
    // At most one frame is pending, however many motions start before it comes.
    if (s.scheduled)
        return;
    s.scheduled = true;
    if (s.hooks.scheduleFrame) {
        s.hooks.scheduleFrame(onFrame);
        return;
    }
    s.frameTimer = base::Timer::once(std::chrono::milliseconds(16), onFrame);
}

void eraseMotion(std::unordered_map<std::string, Ease>::iterator it)
{
    SmootherState& s = state();
    // A key without an owner is also in the list, and its entry must go before the stored position
    // does.
    if (it->second.owners == 0)
        s.unowned.erase(it->second.unownedPos);
    s.eases.erase(it);
}

} // namespace

RyxSmootherOwner::RyxSmootherOwner() : m_id(state().nextOwner++) {}

RyxSmootherOwner::~RyxSmootherOwner()
{
    if (m_id != 0)
        RyxSmoother::release(m_id);
}

// The moved-from owner gets id 0, which means it holds nothing, so its destructor releases no
// keys.
RyxSmootherOwner::RyxSmootherOwner(RyxSmootherOwner&& other) noexcept : m_id(other.m_id) { other.m_id = 0; }

RyxSmootherOwner& RyxSmootherOwner::operator=(RyxSmootherOwner&& other) noexcept
{
    if (this != &other) {
        if (m_id != 0)
            RyxSmoother::release(m_id);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

double RyxSmoother::easeOut(double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // x(s) = 1.74 s^2 - 0.74 s^3 rises monotonically on 0..1; find s with x(s) = t by Newton steps,
    // falling back to bisection, then y(s) = 3 s^2 - 2 s^3.
    auto x = [](double s) { return (1.74 - 0.74 * s) * s * s; };
    // The root stays between lo and hi, and a Newton step that leaves them is replaced by the
    // midpoint. For t = 0.5 the first step goes from s = 0.5 to about 0.633, and the result is
    // about 0.68.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        double error = x(s) - t;
        if (std::fabs(error) < 1e-12)
            break;
        if (error > 0)
            hi = s;
        else
            lo = s;
        double slope = 3.48 * s - 2.22 * s * s;
        double next = slope > 1e-9 ? s - error / slope : (lo + hi) / 2;
        s = next > lo && next < hi ? next : (lo + hi) / 2;
    }
    return (3 - 2 * s) * s * s;
}

double RyxSmoother::value(std::string_view key, double target, double ms, RyxSmootherOwner* owner)
{
    SmootherState& s = state();
    double t = now();
    auto it = s.eases.find(std::string(key));
    bool created = false;
    if (it == s.eases.end()) {
        Ease ease;
        // A new key starts at its target, so the first request returns the target and schedules no
        // frame.
        ease.start = target;
        ease.target = target;
        ease.startTime = t;
        ease.duration = ms;
        it = s.eases.emplace(std::string(key), ease).first;
        s.unowned.push_back(it->first);
        it->second.unownedPos = std::prev(s.unowned.end());
        created = true;
    }
    Ease& ease = it->second;
    if (owner && owner->id() != 0) {
        // An owner is counted once per key, however often it asks. The first owner takes the key
        // off the trimming list.
        if (s.ownerKeys[owner->id()].insert(it->first).second) {
            if (ease.owners == 0)
                s.unowned.erase(ease.unownedPos);
            ++ease.owners;
        }
    } else if (ease.owners == 0) {
        s.unowned.splice(s.unowned.end(), s.unowned, ease.unownedPos);
    }
    double result = target;
    if (!created) {
        // NaN is not equal to itself, so without the second test a NaN target would restart the
        // motion on each call.
        bool same = ease.target == target || (std::isnan(ease.target) && std::isnan(target));
        if (!same) {
            // Must come before the target and times change, since it reads the old motion. An ease
            // from 0 to 100 retargeted at half its time goes on from about 68 without a jump.
            ease.start = ease.valueAt(t);
            ease.target = target;
            ease.startTime = t;
            ease.duration = ms;
            startTicking();
        }
        result = ease.valueAt(t);
    }
    while (s.unowned.size() > kUnownedLimit) {
        auto oldest = s.eases.find(s.unowned.front());
        if (oldest == s.eases.end() || oldest == it) {
            s.unowned.pop_front();
            continue;
        }
        eraseMotion(oldest);
    }
    return result;
}

void RyxSmoother::release(std::uint64_t ownerId)
{
    SmootherState& s = state();
    auto found = s.ownerKeys.find(ownerId);
    if (found == s.ownerKeys.end())
        return;
    for (const std::string& key : found->second) {
        auto it = s.eases.find(key);
        if (it == s.eases.end())
            continue;
        // The key had an owner until now, so it is not in the unowned list and can be erased
        // directly.
        if (--it->second.owners == 0)
            s.eases.erase(it);
    }
    s.ownerKeys.erase(found);
}

bool RyxSmoother::usedIn(std::string_view text)
{
    static constexpr std::string_view kNames[] = {"smooth", "ease"};
    return RyxText::findCall(text, 0, kNames, false).has_value();
}

base::ValueNotifier<std::int64_t>& RyxSmoother::tick() { return state().tick; }

void RyxSmoother::setFrameHooks(FrameHooks hooks) { state().hooks = std::move(hooks); }

std::size_t RyxSmoother::size() { return state().eases.size(); }

bool RyxSmoother::ticking() { return state().scheduled; }

void RyxSmoother::reset()
{
    // The tick, the hooks and the owner ids survive. An owner from before the reset finds no keys
    // under its id when it is released.
    SmootherState& s = state();
    s.eases.clear();
    s.ownerKeys.clear();
    s.unowned.clear();
    s.clockStart.reset();
    s.scheduled = false;
    s.frameTimer.cancel();
}

} // namespace talvoapps
