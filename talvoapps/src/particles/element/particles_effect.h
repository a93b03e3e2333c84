#pragma once

// ParticlesEffect: what a particles element does, apart from its widget. It compiles the
// element's attributes and nested emitters once into a particle system, reporting authors' errors
// as warnings; takes the commands burst, start, stop and clear; steps the system per tick, holding
// bursts while too little of the element is on screen; says when the ticker may stop; gives the
// four readings and the events due after a step, each at most once per 150 ms; and makes the
// still frames shown under reduced motion.

#include "talvoapps/src/particles/system/emitter_config.h"
#include "talvoapps/src/particles/system/particle_system.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class ParticlesEffect {
public:
    static constexpr int kDefaultMax = 1000;
    static constexpr int kMostParticles = 5000;
    static constexpr int kDefaultBurst = 60;
    static constexpr double kEventSpacingMs = 150;
    /// The events of the root emitter, in the order they fire.
    static const std::vector<std::string>& eventNames();

    using Warn = std::function<void(std::string)>;

    struct Readings {
        std::int64_t alive = 0;
        double density = 1.0;
        bool overBudget = false;
        std::int64_t pending = 0;
    };

    /// What a command asks of the element after it ran.
    enum class After { nothing, wake, repaint, stillBurst };

    ParticlesEffect(const EmitterElement& element, const ColorResolver& resolveColor, const Warn& warn);

    ParticleSystem* system() { return system_.get(); }
    const std::optional<std::string>& error() const { return error_; }
    /// The `$` variables the formulas read, each with its slot.
    const std::map<std::string, std::size_t, std::less<>>& varSlots() const { return varSlots_; }
    /// Sets a variable's value (a slot out of range is ignored).
    void setVar(std::size_t slot, double value);
    const std::string& attribute(std::string_view name) const;
    bool playsOffscreen() const { return playOffscreen_; }

    After command(std::string_view verb, const std::optional<std::string>& argument, bool reducedMotion);
    void touch(double x, double y, bool down);

    /// One tick of `dt` seconds with `shown` (0..1) of the element on screen, at `nowMs`. False
    /// when nothing was stepped. The events to fire (those with an action on the element and not
    /// fired in the last 150 ms) go to `fire`, after a first clipping warning.
    bool tick(double dt, double shown, double nowMs, const std::function<void(const std::string&)>& fire);
    /// Whether the ticker may stop.
    bool idle(bool pointerDown) const;
    Readings readings() const;

    /// The first still frame: the effect as it looks 1.5 s in.
    void stillFrame();
    /// A burst shown once, early in its life. Gives the longest remaining life in seconds (0
    /// when none), after which `finishStill` lets those particles die.
    double stillBurst();
    void finishStill(double remaining);

private:
    std::unique_ptr<ParticleSystem> system_;
    std::optional<std::string> error_;
    std::map<std::string, std::size_t, std::less<>> varSlots_;
    std::map<std::string, std::string, std::less<>> attributes_;
    std::map<std::string, double, std::less<>> lastEvent_;
    bool playOffscreen_ = false;
    bool capWarned_ = false;
    Warn warn_;
};

} // namespace talvoapps
