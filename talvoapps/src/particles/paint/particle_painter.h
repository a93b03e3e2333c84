#pragma once

// Paints a particle system: one atlas draw per emitter with live particles, from the transforms,
// cells and colours its step wrote.

#include "toolkit/foundation/geometry.h"

#include <functional>
#include <string>

namespace toolkit {
class Canvas;
}

namespace talvoapps {

class Emitter;
class ParticleSystem;

class ParticlePainter {
public:
    explicit ParticlePainter(ParticleSystem& system) : system_(&system) {}

    /// Draws the system clipped to `size`.
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const;
    bool shouldRepaint(const ParticlePainter& old) const { return old.system_ != system_; }

    /// Puts each emitter's cell of its shape into its sprite fields, and starts the custom
    /// sprites; `onReady` runs when one is stored.
    static void assignSprites(ParticleSystem& system, const std::function<void()>& onReady,
                              const std::function<void(std::string)>& warn);

private:
    ParticleSystem* system_;
};

} // namespace talvoapps
