#pragma once

// The CPU simulation behind a particles element: a tree of emitters built from a tree of emitter
// configurations, sharing one evaluation context, one random generator and one budget. Each step
// spawns, moves, ages, recolours and removes particles in 32-bit structure-of-arrays buffers
// allocated once at full capacity, fires sub-emitters on births, deaths, edge hits and trails, and
// writes the draw data (transform, sprite cell, colour) one atlas draw per emitter consumes. A load
// governor scales rates, bursts and kept counts down when steps or frames are slow.

#include "talvoapps/src/particles/formula/particle_formula.h"
#include "talvoapps/src/particles/system/emitter_config.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace talvoapps {

/// The xorshift generator one system shares: the same seed gives the same run.
class ParticleRng {
public:
    explicit ParticleRng(std::uint64_t seed);
    /// The next number in [0, 1).
    double next();
    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_ = 0;
};

/// The particle cap and the load scale one system shares.
struct ParticleBudget {
    int max = 0;             // particles alive at once in the whole tree
    int live = 0;            // alive now
    double scale = 1.0;      // 0.05..1: multiplies rates, bursts and kept counts
    bool clipped = false;    // a birth was refused for lack of room (never cleared)
    bool holdBursts = false; // pending bursts wait while set
};

class Emitter {
public:
    Emitter(const EmitterConfig& config, int capacity, ParticleBudget& budget, ParticleRng& rng, PCtx& ctx);
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    /// Asks for `n` more burst particles; the pending count saturates at the capacity. Gives it.
    int burst(std::int64_t n);
    /// Bears one particle; false when the emitter or the system is full.
    bool spawn(bool fill = false, Emitter* parent = nullptr, int parentSlot = -1);
    /// One step of this emitter, then of its sub-emitters.
    void step(double dt);
    /// Drops every live particle of this emitter at once, without events; pending bursts stay.
    void clear();
    /// This emitter and its sub-emitters' trees, in pre-order.
    std::vector<Emitter*> tree();

    const EmitterConfig& config() const { return config_; }
    const std::vector<std::unique_ptr<Emitter>>& subs() const { return subs_; }
    int count() const { return count_; }
    std::int64_t spawned() const { return spawned_; }
    int pendingBurst() const { return pendingBurst_; }
    int born() const { return born_; }
    int died() const { return died_; }
    int edges() const { return edges_; }

    /// Whether count and rate births run (only the root's is changed, by start and stop).
    bool emitting = true;
    /// The sprite's cell in the atlas, logical pixels.
    double spriteLeft = 0, spriteTop = 0, spriteWidth = 64, spriteHeight = 64;

    /// Draw data of particles 0 to `count()` − 1: four floats each of transform (scaled cosine,
    /// scaled sine, x and y translation) and of sprite cell (left, top, right, bottom), one ARGB
    /// colour each. A sprite that must not show (zero or non-finite scale) has a zero transform
    /// and a transparent colour.
    const float* transforms() const { return transforms_.data(); }
    const float* rects() const { return rects_.data(); }
    /// The cells, for a painter that draws a shape still loading with another cell.
    float* rects() { return rects_.data(); }
    const std::uint32_t* colors() const { return colors_.data(); }

    /// Per-particle values, for tests and readings.
    float x(int s) const { return x_[s]; }
    float y(int s) const { return y_[s]; }
    float vx(int s) const { return vx_[s]; }
    float vy(int s) const { return vy_[s]; }
    float age(int s) const { return age_[s]; }
    float lifetime(int s) const { return lifetime_[s]; }
    float size(int s) const { return size_[s]; }
    float fade(int s) const { return fade_[s]; }
    float serial(int s) const { return serial_[s]; }
    float rand(int s) const { return rand_[s]; }
    std::uint32_t color(int s) const { return color_[s]; }
    float parentX(int s) const { return parentX_[s]; }

private:
    void fillContext(int s);
    SpawnArea::Point spawnPoint(const SpawnArea& area, int s);
    int target() const;
    void kill(int s, bool deathEvents);
    void move(int from, int to);
    void edgeEvent(int s);
    void event(Emitter& parent, int s);
    bool fires();
    PBatch& bind();

    const EmitterConfig& config_;
    int capacity_ = 0;
    ParticleBudget& budget_;
    ParticleRng& rng_;
    PCtx& ctx_;
    std::vector<std::unique_ptr<Emitter>> subs_;
    std::vector<std::vector<float>> trailCarry_; // per sub-emitter: empty unless it answers "trail"

    int count_ = 0;
    std::int64_t spawned_ = 0;
    double rateCarry_ = 0;
    int pendingBurst_ = 0;
    bool filled_ = false;
    int born_ = 0, died_ = 0, edges_ = 0;
    PBatch batch_;

    std::vector<float> x_, y_, vx_, vy_, age_, lifetime_, size_, fade_, rand_, rand2_, rand3_, serial_;
    std::vector<float> parentX_, parentY_, parentVx_, parentVy_, parentSize_, parentI_, parentRand_, parentAge_;
    std::vector<float> birthAx_, birthAy_, birthDrag_, birthSize_, birthOpacity_, birthRotation_;
    std::vector<std::uint32_t> color_, parentColor_, birthColor_, colorBatch_;
    std::vector<float> transforms_, rects_;
    std::vector<std::uint32_t> colors_;
};

class ParticleSystem {
public:
    /// The most particles a system holds; a negative `max` holds none.
    ParticleSystem(EmitterConfig config, int max, std::uint64_t seed);
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    /// One frame of `dt` seconds, clamped to 0..0.05; the step's own time feeds the governor.
    void step(double dt);
    /// Runs `seconds` of simulation in steps of 1/30 s, without clamp or governor.
    void warm(double seconds);
    void setBox(double w, double h);
    /// Every emitter of the tree drops all its particles.
    void clear();
    /// Burst particles asked for and not yet released, over the whole tree.
    std::int64_t pending();
    /// A one-shot effect is still playing: bursts pending, or particles alive in an effect that
    /// keeps no count and has no rate.
    bool oneShotBusy();

    /// The step-time governor, given the root step's duration in milliseconds.
    void govern(double ms);
    /// The raster-time governor, given one frame's raster time in milliseconds.
    void rasterSample(double ms);

    PCtx& ctx() { return ctx_; }
    ParticleBudget& budget() { return budget_; }
    ParticleRng& rng() { return rng_; }
    Emitter& root() { return *root_; }
    const EmitterConfig& config() const { return *config_; }
    bool overBudget() const { return overBudget_; }
    int cooldown() const { return cooldown_; }
    std::optional<double> probeMs() const { return probeMs_; }

private:
    std::unique_ptr<EmitterConfig> config_;
    ParticleBudget budget_;
    PCtx ctx_;
    ParticleRng rng_;
    std::unique_ptr<Emitter> root_;

    bool overBudget_ = false;
    int frames_ = 0;
    double avgMs_ = 0;
    int calmFrames_ = 0;
    int slowRaster_ = 0;
    std::optional<double> probeMs_;
    std::optional<double> probeScale_;
    int cooldown_ = 0;
};

} // namespace talvoapps
