/*
 * Turns a particles element into a running particle system and drives it. The constructor compiles
 * the formulas and settles cap, seed and autostart; when parsing fails there is no system, and the
 * methods that need one do nothing or give default results. In use, setVar and touch write into
 * the system's context, tick steps it and reports events, and idle tells whether more ticks are
 * needed. The still-frame methods advance the same system without tick: stillBurst first, then
 * finishStill with the time it returned.
 */
#include "talvoapps/src/particles/element/particles_effect.h"

#include "base/ascii.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvoapps {

namespace {

constexpr double kStillStep = 1.0 / 30;
constexpr double kStillWarm = 1.5;
// Both limits on stillBurst agree: after seven steps (0.23 s) the span still allows one more, and
// the eighth ends at about 0.27 s.
constexpr double kStillBurstSpan = 0.25;
constexpr int kStillBurstSteps = 8;

// A name other than birth or death counts as edge, so a new entry in eventNames needs its own
// branch here.
int eventCount(const Emitter& root, std::string_view name) {
    if (name == "birth") return root.born();
    if (name == "death") return root.died();
    return root.edges();
}

} // namespace

const std::vector<std::string>& ParticlesEffect::eventNames() {
    static const std::vector<std::string> names{"birth", "death", "edge"};
    return names;
}

// A parse failure leaves system_ null and sends its own warning ahead of the collected ones.
// attributes_ is filled in the initialiser list because the body already reads through
// attribute().
ParticlesEffect::ParticlesEffect(const EmitterElement& element, const ColorResolver& resolveColor, const Warn& warn)
    : attributes_(element.attributes), warn_(warn) {
    playOffscreen_ = base::toLowerAscii(base::trimAscii(attribute("offscreen"))) == "play";
    std::vector<std::string> warnings;
    auto collect = [&warnings](std::string text) { warnings.push_back(std::move(text)); };
    // Slots are numbered by first use and a repeated name keeps its slot: a, b, a gives 0, 1, 0.
    // They stay dense from 0, so they can index the vars vector.
    VarSlot slotOf = [this](std::string_view name) {
        auto found = varSlots_.find(name);
        if (found != varSlots_.end()) return found->second;
        std::size_t slot = varSlots_.size();
        varSlots_.emplace(std::string(name), slot);
        return slot;
    };
    Parsed<EmitterConfig> parsed = EmitterConfig::parse(element, resolveColor, slotOf, collect);
    if (!parsed) {
        const FormatError& failure = parsed.error();
        error_ = failure.message;
        std::string text = "<particles>: " + failure.message;
        if (!failure.source.empty()) text += " in \"" + failure.source + "\"";
        if (warn_) warn_(text);
    } else {
        // Text that reads as no integer keeps 1000, and 9000 becomes 5000 with a warning. Negative
        // values pass through, held at the smallest int so the cast keeps their value.
        int max = kDefaultMax;
        const std::string& maxText = attribute("max");
        if (auto given = readParticleInteger(maxText)) {
            if (*given > kMostParticles) {
                collect("<particles max=\"" + maxText + "\">: at most " + std::to_string(kMostParticles));
                max = kMostParticles;
            } else {
                max = static_cast<int>(std::max<std::int64_t>(*given, std::numeric_limits<int>::min()));
            }
        }
        const EmitterConfig& config = parsed.value();
        // This check has to come before the move below, because config refers into parsed.
        if (config.count && *config.count > max)
            collect("<particles count=\"" + std::to_string(*config.count) + "\">: capped at " + std::to_string(max) +
                    " (max=)");
        std::uint64_t seed = static_cast<std::uint64_t>(readParticleInteger(attribute("seed")).value_or(0));
        system_ = std::make_unique<ParticleSystem>(std::move(parsed).value(), max, seed);
        // Only the exact text "false" holds emission back, while offscreen above is trimmed and
        // matched in any case.
        system_->root().emitting = attribute("autostart") != "false";
        system_->ctx().vars.assign(varSlots_.size(), 0.0);
    }
    if (warn_)
        for (std::string& text : warnings) warn_(std::move(text));
}

const std::string& ParticlesEffect::attribute(std::string_view name) const {
    static const std::string none;
    auto found = attributes_.find(name);
    return found == attributes_.end() ? none : found->second;
}

void ParticlesEffect::setVar(std::size_t slot, double value) {
    if (!system_) return;
    std::vector<double>& vars = system_->ctx().vars;
    if (slot < vars.size()) vars[slot] = std::isfinite(value) ? value : 0.0;
}

ParticlesEffect::After ParticlesEffect::command(std::string_view verb, const std::optional<std::string>& argument,
                                                bool reducedMotion) {
    if (!system_) return After::nothing;
    Emitter& root = system_->root();
    if (verb == "burst") {
        std::optional<std::int64_t> n = argument ? readParticleInteger(*argument) : std::nullopt;
        int configured = system_->config().burst;
        // A readable argument wins, even 0; otherwise the configured burst if it is at least 1,
        // else 60.
        root.burst(n ? *n : (configured >= 1 ? configured : kDefaultBurst));
        return reducedMotion ? After::stillBurst : After::wake;
    }
    if (verb == "start") {
        root.emitting = true;
        return After::wake;
    }
    if (verb == "stop") {
        // Live particles stay, and idle returns false until they are gone.
        root.emitting = false;
        return After::nothing;
    }
    if (verb == "clear") {
        system_->clear();
        return After::repaint;
    }
    return After::nothing;
}

void ParticlesEffect::touch(double x, double y, bool down) {
    if (!system_) return;
    PCtx& ctx = system_->ctx();
    ctx.touchX = x;
    ctx.touchY = y;
    ctx.touchDown = down ? 1 : 0;
}

bool ParticlesEffect::tick(double dt, double shown, double nowMs, const std::function<void(const std::string&)>& fire) {
    if (!system_) return false;
    // Off screen, offscreen="play" keeps stepping only while a one-shot is busy.
    if (shown <= 0 && !(playOffscreen_ && system_->oneShotBusy())) return false;
    system_->budget().holdBursts = !playOffscreen_ && shown < 1.0 / 3;
    system_->step(dt);
    if (system_->budget().clipped && !capWarned_) {
        capWarned_ = true;
        if (warn_)
            warn_("<particles>: the " + std::to_string(system_->budget().max) + "-particle cap clipped some (max=)");
    }
    for (const std::string& name : eventNames()) {
        if (eventCount(system_->root(), name) <= 0 || attribute("action-" + name).empty()) continue;
        auto last = lastEvent_.find(name);
        // An event inside the spacing is dropped without moving the stored time, so a steady
        // stream still fires: with births at 0, 100 and 160 ms, the ones at 0 and 160 do.
        if (last != lastEvent_.end() && nowMs - last->second < kEventSpacingMs) continue;
        lastEvent_[name] = nowMs;
        if (fire) fire(name);
    }
    return true;
}

// While emitting, a configured count keeps the ticker running; a rate does too, except that a
// touch spawn area may rest while the pointer is up.
bool ParticlesEffect::idle(bool pointerDown) const {
    if (!system_) return true;
    if (system_->budget().live > 0 || system_->pending() > 0) return false;
    const Emitter& root = system_->root();
    if (!root.emitting) return true;
    const EmitterConfig& config = system_->config();
    if (config.count) return false;
    if (!config.rate) return true;
    return config.spawn.kind() == SpawnArea::Kind::touch && !pointerDown;
}

ParticlesEffect::Readings ParticlesEffect::readings() const {
    Readings out;
    if (!system_) return out;
    out.alive = system_->budget().live;
    out.density = std::round(system_->budget().scale * 100) / 100;
    out.overBudget = system_->overBudget();
    out.pending = system_->pending();
    return out;
}

void ParticlesEffect::stillFrame() {
    if (system_) system_->warm(kStillWarm);
}

double ParticlesEffect::stillBurst() {
    if (!system_) return 0;
    system_->warm(kStillStep);
    int noted = system_->budget().live;
    double stepped = kStillStep;
    // Stops early once the live count falls below that of the first step, before the burst thins
    // out further.
    for (int steps = 1; steps < kStillBurstSteps && stepped < kStillBurstSpan && system_->budget().live >= noted;
         ++steps) {
        system_->warm(kStillStep);
        stepped += kStillStep;
    }
    double longest = 0;
    for (Emitter* emitter : system_->root().tree())
        for (int s = 0; s < emitter->count(); ++s) {
            // Remaining life is lifetime minus age, so 2 s at age 0.5 leaves 1.5 s; lifetimes that
            // are infinite, NaN or not positive are skipped.
            double life = emitter->lifetime(s);
            if (life > 0 && std::isfinite(life)) longest = std::max(longest, life - emitter->age(s));
        }
    return longest;
}

void ParticlesEffect::finishStill(double remaining) {
    // The extra step carries the longest-lived particle past its end instead of exactly onto it.
    if (system_) system_->warm(remaining + kStillStep);
}

} // namespace talvoapps
