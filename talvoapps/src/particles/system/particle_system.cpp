/*
 * Simulates particles on the CPU and fills the per-slot transforms, source rectangles and colours
 * that draw them as sprites. An emitter keeps its particles in parallel arrays whose live slots
 * are packed at the front, and its sub-emitters form a tree sharing one budget, one random
 * generator and one formula context. A system pass clamps the time step, then the root gives
 * birth, moves, ages and draws its particles, firing events into the sub-emitters before stepping
 * them. The time that pass took, and raster times reported from outside, steer the budget's scale,
 * which thins births under load.
 */
#include "talvoapps/src/particles/system/particle_system.h"

#include "base/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace talvoapps {
namespace {

constexpr double kPi = 3.141592653589793;
// Warming runs at most this much simulated time, so no attribute can make it run without end.
constexpr double kMostWarmSeconds = 60;

double clampUnit(double v) {
    if (!(v > 0)) return 0; // NaN too
    return v > 1 ? 1 : v;
}

// False for an absent formula too, so a null batch pointer in step covers both "no formula" and
// "value already settled at birth".
bool varying(const std::optional<ParticleFormula>& formula) { return formula && !formula->perSpawn(); }

// The value of a formula at one particle in a frame: batched, else constant, else the value
// stored at birth.
double valueAt(const std::optional<ParticleFormula>& formula, const double* batched, const std::vector<float>& birth,
               int i) {
    if (batched) return batched[i];
    if (formula->isConst()) return formula->constValue();
    return birth[i];
}

// On overflow a positive b pins the sum at the largest value. Both callers add something that is
// not negative, so their totals stick at the top instead of wrapping.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return out;
}

// round(n × scale) kept inside the range of an int.
std::int64_t scaled(double n, double scale) {
    // Halves round away from zero: 10 × 0.25 = 2.5 gives 3, while 1 × 0.4 gives 0. NaN fails both
    // comparisons and gives 0.
    double v = std::round(n * scale);
    if (!(v > 0)) return v < 0 ? std::int64_t(std::max(v, -2.0e9)) : 0;
    return v > 2.0e9 ? std::int64_t(2.0e9) : std::int64_t(v);
}

} // namespace

// A xorshift state of zero would stay zero, so both branches make sure it is not. Just the low 32
// bits of the seed count: 0x100000000 is not zero itself, but its low half is, and the second
// fallback catches it.
ParticleRng::ParticleRng(std::uint64_t seed) {
    if (seed == 0) {
        state_ = 0x2545F491u;
        return;
    }
    state_ = std::uint32_t(seed & 0xFFFFFFFFu);
    if (state_ == 0) state_ = 0x9E3779B9u;
}

// One xorshift round. A nonzero state stays nonzero, so after dividing by 2^32 the result lies
// strictly between 0 and 1.
double ParticleRng::next() {
    std::uint32_t s = state_;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    state_ = s;
    return double(s) / 4294967296.0;
}

// All buffers get their full size here, and slot s means the same particle in each of them. A
// sub-emitter receives the same capacity as its parent; the shared budget is what limits the sum.
Emitter::Emitter(const EmitterConfig& config, int capacity, ParticleBudget& budget, ParticleRng& rng, PCtx& ctx)
    : config_(config), capacity_(std::max(0, capacity)), budget_(budget), rng_(rng), ctx_(ctx) {
    std::size_t n = std::size_t(capacity_);
    for (auto* buffer : {&x_,        &y_,         &vx_,         &vy_,           &age_,          &lifetime_,  &size_,
                         &fade_,     &rand_,      &rand2_,      &rand3_,        &serial_,       &parentX_,   &parentY_,
                         &parentVx_, &parentVy_,  &parentSize_, &parentI_,      &parentRand_,   &parentAge_, &birthAx_,
                         &birthAy_,  &birthDrag_, &birthSize_,  &birthOpacity_, &birthRotation_})
        buffer->assign(n, 0.0f);
    for (auto* buffer : {&color_, &parentColor_, &birthColor_, &colors_}) buffer->assign(n, 0u);
    transforms_.assign(n * 4, 0.0f);
    rects_.assign(n * 4, 0.0f);
    // subs_ and trailCarry_ run in parallel. An empty carry array marks a sub-emitter that is not
    // a trail, which spawn, step and move test for.
    for (const EmitterConfig& child : config_.children) {
        subs_.push_back(std::make_unique<Emitter>(child, capacity_, budget_, rng_, ctx_));
        trailCarry_.emplace_back(child.on == "trail" ? n : 0, 0.0f);
    }
}

// Bursts are queued here and born in the next step that is not holding them. With a capacity of
// 100 and 80 pending, burst(50) leaves 100 pending; a negative n adds nothing.
int Emitter::burst(std::int64_t n) {
    std::int64_t pending = saturatingAdd(pendingBurst_, std::max<std::int64_t>(0, n));
    pendingBurst_ = int(std::min<std::int64_t>(pending, capacity_));
    return pendingBurst_;
}

// Lists this emitter first, then its descendants depth first. The pointers stay owned by subs_.
std::vector<Emitter*> Emitter::tree() {
    std::vector<Emitter*> out{this};
    for (auto& sub : subs_) {
        auto below = sub->tree();
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// Loads one slot into the context that the whole tree shares, so that single formula calls read
// this particle. The next birth overwrites it.
void Emitter::fillContext(int s) {
    ctx_.age = age_[s];
    ctx_.life = particleLife(age_[s], lifetime_[s]);
    ctx_.i = serial_[s];
    ctx_.rand = rand_[s];
    ctx_.rand2 = rand2_[s];
    ctx_.rand3 = rand3_[s];
    ctx_.x = x_[s];
    ctx_.y = y_[s];
    ctx_.vx = vx_[s];
    ctx_.vy = vy_[s];
    ctx_.size = size_[s];
    ctx_.parentX = parentX_[s];
    ctx_.parentY = parentY_[s];
    ctx_.parentVx = parentVx_[s];
    ctx_.parentVy = parentVy_[s];
    ctx_.parentSize = parentSize_[s];
    ctx_.parentI = parentI_[s];
    ctx_.parentRand = parentRand_[s];
    ctx_.parentAge = parentAge_[s];
}

SpawnArea::Point Emitter::spawnPoint(const SpawnArea& area, int s) {
    // Edge births sit just outside by the newborn's own size when that size is fixed at birth
    // (it then reads nothing the birth has not set yet); otherwise on the edge itself.
    double margin = 0;
    if (area.atEdge() && config_.size.perSpawn()) {
        double size = config_.size.call(ctx_);
        if (std::isfinite(size) && size > 0) margin = size;
    }
    // The area draws from the shared generator, so its random numbers belong to the same seeded
    // sequence as the particles' own.
    return area.spawnPoint(
        ctx_, [this] { return rng_.next(); }, margin, parentX_[s], parentY_[s]);
}

// The stages run in a fixed order because later formulas read what earlier ones left in the
// context: random values and serial, parent, position, velocity, lifetime, then the other birth
// values. False means there was no room, and callers stop trying.
bool Emitter::spawn(bool fill, Emitter* parent, int parentSlot) {
    if (count_ >= capacity_ || budget_.live >= budget_.max) {
        budget_.clipped = true;
        return false;
    }
    // A newborn takes the slot just past the live ones, so 0..count_-1 stays packed.
    int s = count_;
    ++count_;
    ++budget_.live;
    ++born_;
    rand_[s] = float(rng_.next());
    rand2_[s] = float(rng_.next());
    rand3_[s] = float(rng_.next());
    serial_[s] = float(spawned_);
    spawned_ = saturatingAdd(spawned_, 1);
    age_[s] = 0;
    fade_[s] = 1;
    // The slot still holds its last occupant's size: a formula evaluated at birth reads 0.
    size_[s] = 0;
    // The parent's values are copied, not referenced. The parent may move or die, and its slot may
    // be reused, without changing what this particle's formulas read.
    if (parent && parentSlot >= 0) {
        parentX_[s] = parent->x_[parentSlot];
        parentY_[s] = parent->y_[parentSlot];
        parentVx_[s] = parent->vx_[parentSlot];
        parentVy_[s] = parent->vy_[parentSlot];
        parentSize_[s] = parent->size_[parentSlot];
        parentI_[s] = parent->serial_[parentSlot];
        parentRand_[s] = parent->rand_[parentSlot];
        parentAge_[s] = parent->age_[parentSlot];
        parentColor_[s] = parent->color_[parentSlot];
    } else {
        parentX_[s] = parentY_[s] = parentVx_[s] = parentVy_[s] = 0;
        parentSize_[s] = parentI_[s] = parentRand_[s] = parentAge_[s] = 0;
        parentColor_[s] = 0;
    }
    fillContext(s);

    SpawnArea::Point at = spawnPoint(fill ? SpawnArea::box() : config_.spawn, s);
    x_[s] = float(at.x);
    y_[s] = float(at.y);
    ctx_.x = x_[s];
    ctx_.y = y_[s];
    ctx_.vx = 0;
    ctx_.vy = 0;
    // A position formula replaces the area's point on its own axis. The context is refreshed after
    // both calls, so the y formula sees the area's x and not the x formula's result.
    if (config_.x) x_[s] = float(config_.x->call(ctx_));
    if (config_.y) y_[s] = float(config_.y->call(ctx_));
    ctx_.x = x_[s];
    ctx_.y = y_[s];

    // A velocity that changes per frame starts at 0 here and gets its value in step's motion loop.
    // Both calls see a velocity of 0 in the context.
    vx_[s] = config_.vx && config_.vx->perSpawn() ? float(config_.vx->call(ctx_)) : 0.0f;
    vy_[s] = config_.vy && config_.vy->perSpawn() ? float(config_.vy->call(ctx_)) : 0.0f;
    ctx_.vx = vx_[s];
    ctx_.vy = vy_[s];

    // A lifetime below 0.01, or NaN, becomes 0.01. The -1 stored without a formula fails step's
    // test for a positive lifetime, so age does not end such a particle.
    if (config_.lifetime) {
        double life = config_.lifetime->call(ctx_);
        lifetime_[s] = life >= 0.01 ? float(life) : 0.01f;
    } else {
        lifetime_[s] = -1;
    }

    // Formulas fixed at birth are evaluated once into their buffers, which valueAt reads in later
    // frames.
    std::pair<const std::optional<ParticleFormula>*, std::vector<float>*> births[] = {
        {&config_.ax, &birthAx_},
        {&config_.ay, &birthAy_},
        {&config_.drag, &birthDrag_},
        {&config_.rotation, &birthRotation_}};
    for (auto [formula, buffer] : births)
        if (*formula && (*formula)->perSpawn()) (*buffer)[s] = float((*formula)->call(ctx_));
    if (config_.size.perSpawn()) birthSize_[s] = float(config_.size.call(ctx_));
    if (config_.opacity.perSpawn()) birthOpacity_[s] = float(config_.opacity.call(ctx_));
    if (config_.color && config_.color->perSpawn()) birthColor_[s] = config_.color->argb(ctx_);

    // Size and colour are set at once, even when step will recompute them, because children born
    // from the birth event below copy them from this slot.
    size_[s] = config_.size.perSpawn() ? birthSize_[s] : float(config_.size.call(ctx_));
    if (!config_.color) color_[s] = parentColor_[s];
    else if (config_.color->perSpawn()) color_[s] = birthColor_[s];
    else color_[s] = config_.color->argb(ctx_);

    for (std::size_t k = 0; k < subs_.size(); ++k) {
        // Drops the fraction of a trail particle left over by the slot's last occupant.
        if (!trailCarry_[k].empty()) trailCarry_[k][s] = 0;
        if (subs_[k]->config_.on == "birth") subs_[k]->event(*this, s);
    }
    return true;
}

// With a count of 200 and a scale of 0.5 the target is 100. If formulas read n it stays 200,
// matching the unscaled count that step publishes as n.
int Emitter::target() const {
    if (!config_.count) return 0;
    if (config_.readsN) return *config_.count;
    return int(std::min<std::int64_t>(scaled(*config_.count, budget_.scale), std::numeric_limits<int>::max()));
}

// Points the batch at the live slots. The buffers keep their size after construction, but count is
// a snapshot, so step binds after its births.
PBatch& Emitter::bind() {
    batch_.ctx = &ctx_;
    batch_.count = std::size_t(count_);
    batch_.age = age_.data();
    batch_.lifetime = lifetime_.data();
    batch_.i = serial_.data();
    batch_.rand = rand_.data();
    batch_.rand2 = rand2_.data();
    batch_.rand3 = rand3_.data();
    batch_.x = x_.data();
    batch_.y = y_.data();
    batch_.vx = vx_.data();
    batch_.vy = vy_.data();
    batch_.size = size_.data();
    batch_.parentX = parentX_.data();
    batch_.parentY = parentY_.data();
    batch_.parentVx = parentVx_.data();
    batch_.parentVy = parentVy_.data();
    batch_.parentSize = parentSize_.data();
    batch_.parentI = parentI_.data();
    batch_.parentRand = parentRand_.data();
    batch_.parentAge = parentAge_.data();
    return batch_;
}

// The order matters: births, thinning, motion, then a second loop for deaths, edges, trails and
// drawing, and last the sub-emitters.
void Emitter::step(double dt) {
    const EmitterConfig& c = config_;
    born_ = died_ = edges_ = 0;
    ctx_.n = c.count ? double(*c.count) : double(capacity_);

    // Births by count and rate, on the root only.
    if (emitting && !c.on) {
        // Tops the population up to the target. On the first fill, an emitter that spawns at the
        // edge scatters its particles over the whole box; later replacements enter from the edge.
        if (c.count && count_ < target()) {
            bool spread = !filled_ && c.spawn.atEdge();
            int want = target();
            while (count_ < want && spawn(spread)) {}
            filled_ = true;
        }
        // The carry keeps fractions of a particle between steps. At 30 per second and dt 0.016 it
        // grows by 0.48, so the third step reaches 1.44, gives one birth and keeps 0.44. A refused
        // birth clears it, so no backlog bursts out when room returns. A touch area emits just
        // while a touch is down.
        if (c.rate && (c.spawn.kind() != SpawnArea::Kind::touch || ctx_.touchDown > 0)) {
            rateCarry_ += *c.rate * budget_.scale * dt;
            while (rateCarry_ >= 1) {
                rateCarry_ -= 1;
                if (!spawn()) {
                    rateCarry_ = 0;
                    break;
                }
            }
        }
    }

    // Bursts.
    if (pendingBurst_ > 0 && !budget_.holdBursts) {
        // At least one particle is attempted, even when scaling rounds the burst to 0. The queue
        // is emptied first, so births that find no room are dropped, not retried.
        std::int64_t k = std::max<std::int64_t>(1, scaled(pendingBurst_, budget_.scale));
        pendingBurst_ = 0;
        for (std::int64_t n = 0; n < k; ++n)
            if (!spawn()) break;
    }

    // Thinning under load: the newest particles beyond the scaled count fade out.
    if (c.count && budget_.scale < 1) {
        int want = target();
        if (want < count_) {
            // Serials grow with each birth, so a threshold picks the newest. With 100 spawned, 20
            // alive and 15 wanted it is 95, marking serials 95 to 99. A fade just under 1 starts
            // the fade-out, and the fade_ test keeps one already running from restarting.
            double threshold = double(spawned_) + want - count_;
            for (int i = 0; i < count_; ++i)
                if (serial_[i] >= threshold && fade_[i] >= 1) fade_[i] = 0.999f;
        }
    }

    // Drag is the share of speed lost per second, applied as (1 - drag)^dt so that the loss does
    // not depend on the frame rate: 0.5 over half a second leaves about 0.71. A constant drag
    // needs this power once per pass.
    double dragFactor = 1;
    if (c.drag && c.drag->isConst()) dragFactor = std::pow(clampUnit(1 - c.drag->constValue()), dt);

    // These batches run before any particle moves, so all of them read the state the last pass
    // left. A position formula overrides velocity on its axis, and a per-frame velocity overrides
    // acceleration, so overridden formulas are not evaluated.
    const PBatch& batch = bind();
    const double* bx = varying(c.x) ? c.x->batch(batch) : nullptr;
    const double* by = varying(c.y) ? c.y->batch(batch) : nullptr;
    const double* bvx = varying(c.vx) && !c.x ? c.vx->batch(batch) : nullptr;
    const double* bvy = varying(c.vy) && !c.y ? c.vy->batch(batch) : nullptr;
    const double* bax = varying(c.ax) && !c.x && !varying(c.vx) ? c.ax->batch(batch) : nullptr;
    const double* bay = varying(c.ay) && !c.y && !varying(c.vy) ? c.ay->batch(batch) : nullptr;
    const double* bdrag = varying(c.drag) ? c.drag->batch(batch) : nullptr;

    // Motion.
    for (int i = 0; i < count_; ++i) {
        float ox = x_[i], oy = y_[i];
        // Velocity is updated before position: at rest, with an acceleration of 100 and dt 0.05,
        // the speed becomes 5 and the particle moves 0.25 in the same step.
        if (!c.x) {
            if (bvx) vx_[i] = float(bvx[i]);
            else if (c.ax) vx_[i] = float(vx_[i] + valueAt(c.ax, bax, birthAx_, i) * dt);
            x_[i] = float(x_[i] + vx_[i] * dt);
        } else if (bx) {
            x_[i] = float(bx[i]);
        }
        if (!c.y) {
            if (bvy) vy_[i] = float(bvy[i]);
            else if (c.ay) vy_[i] = float(vy_[i] + valueAt(c.ay, bay, birthAy_, i) * dt);
            y_[i] = float(y_[i] + vy_[i] * dt);
        } else if (by) {
            y_[i] = float(by[i]);
        }
        if (c.drag) {
            double factor =
                c.drag->isConst() ? dragFactor : std::pow(clampUnit(1 - valueAt(c.drag, bdrag, birthDrag_, i)), dt);
            if (!c.x) vx_[i] = float(vx_[i] * factor);
            if (!c.y) vy_[i] = float(vy_[i] * factor);
        }
        // Where a formula sets the position, velocity is derived from the displacement, so line
        // shapes and children still have one to read. A step of zero length keeps the old value
        // instead of dividing by zero.
        if (c.x && dt > 0) vx_[i] = float((double(x_[i]) - ox) / dt);
        if (c.y && dt > 0) vy_[i] = float((double(y_[i]) - oy) / dt);
        age_[i] = float(age_[i] + dt);
    }

    // Values read after the move. The pass owns these buffers until the formulas' next batch, so
    // a removal may move the last particle's entries into the freed slot.
    auto owned = [](const double* p) { return const_cast<double*>(p); };
    double* bsize = !c.size.perSpawn() ? owned(c.size.batch(batch)) : nullptr;
    double* bopacity = !c.opacity.perSpawn() ? owned(c.opacity.batch(batch)) : nullptr;
    double* brotation = varying(c.rotation) ? owned(c.rotation->batch(batch)) : nullptr;
    std::uint32_t* bcolor = nullptr;
    if (c.color && !c.color->isFixed() && !c.color->perSpawn()) {
        // The colour buffer is allocated on first use, at full capacity, so later passes can reuse
        // it.
        if (colorBatch_.size() < std::size_t(capacity_)) colorBatch_.assign(std::size_t(capacity_), 0u);
        c.color->batch(batch, colorBatch_.data());
        bcolor = colorBatch_.data();
    }

    const double w = ctx_.w, h = ctx_.h;
    const bool line = c.shape == "line";
    int i = 0;
    // i advances just for survivors. A removal puts the last particle into slot i, which must then
    // be processed in its turn.
    while (i < count_) {
        double s = bsize ? bsize[i] : c.size.isConst() ? c.size.constValue() : birthSize_[i];
        // Size and colour are stored before the edge and death events below, whose children copy
        // them from the slot.
        size_[i] = float(s);
        std::uint32_t color = !c.color             ? parentColor_[i]
                              : bcolor             ? bcolor[i]
                              : c.color->isFixed() ? *c.color->fixed()
                                                   : birthColor_[i];
        color_[i] = color;
        double o = bopacity ? bopacity[i] : c.opacity.isConst() ? c.opacity.constValue() : birthOpacity_[i];
        o = clampUnit(o);
        if (fade_[i] < 1) {
            // The fade falls by 4 per second: from 0.999 with dt 0.05 it drops below zero in the
            // fifth pass.
            fade_[i] = float(fade_[i] - 4 * dt);
            o *= clampUnit(fade_[i]);
        }
        double angle = c.rotation ? valueAt(c.rotation, brotation, birthRotation_, i) * kPi / 180 : 0;
        if (!std::isfinite(angle)) angle = 0;

        bool dead = (lifetime_[i] > 0 && age_[i] >= lifetime_[i]) || fade_[i] <= 0;
        // Particles thinned out under load leave without death events and are not counted as died.
        bool silent = fade_[i] <= 0;
        double x = x_[i], y = y_[i];
        // A position or size that is not finite would spoil the drawing: such a particle goes
        // without events.
        if (!dead && (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(s))) dead = silent = true;

        if (!dead && c.edge != ParticleEdge::none) {
            // A particle is outside once it is past the box by more than its size: with width 300
            // and size 10, x = 305 is still inside and 311 is not.
            bool outside = !(-s <= x && x <= w + s && -s <= y && y <= h + s);
            if (c.edge == ParticleEdge::kill && outside) {
                // The edge event fires here, and since silent stays false the death event follows
                // in kill.
                ++edges_;
                edgeEvent(i);
                dead = true;
            } else if (c.edge == ParticleEdge::wrap && outside) {
                // Wrapping works on the box widened by the size on both sides: x = 311 with width
                // 300 and size 10 gives mod(321, 320) - 10 = -9, just off the left edge.
                x_[i] = float(particle_math::mod(x + s, w + 2 * s) - s);
                y_[i] = float(particle_math::mod(y + s, h + 2 * s) - s);
            } else if (c.edge == ParticleEdge::bounce) {
                bool hit = false;
                // Bouncing tests the centre, not the size. At x = -3 with vx = -100 and bounce
                // 0.6, the particle goes to 0 with vx = 60. A corner hit on both axes counts as
                // one edge event, fired after the correction.
                if (x < 0 || x > w) {
                    x_[i] = float(std::clamp(x, 0.0, std::max(0.0, w)));
                    vx_[i] = float(-vx_[i] * c.bounce);
                    hit = true;
                }
                if (y < 0 || y > h) {
                    y_[i] = float(std::clamp(y, 0.0, std::max(0.0, h)));
                    vy_[i] = float(-vy_[i] * c.bounce);
                    hit = true;
                }
                if (hit) {
                    ++edges_;
                    edgeEvent(i);
                }
            }
        }

        if (dead) {
            // move does not know this pass's batch results, so they are shifted here, before kill
            // lowers count_ and reuses the slot.
            int last = count_ - 1;
            if (bsize) bsize[i] = bsize[last];
            if (bopacity) bopacity[i] = bopacity[last];
            if (brotation) brotation[i] = brotation[last];
            if (bcolor) bcolor[i] = bcolor[last];
            kill(i, !silent);
            continue;
        }

        for (std::size_t k = 0; k < subs_.size(); ++k) {
            if (trailCarry_[k].empty()) continue;
            Emitter& sub = *subs_[k];
            if (!(sub.config_.chance > 0)) continue;
            // Each parent particle has its own carry. A trail rate of 50 at dt 0.05 adds 2.5: two
            // attempts now and 0.5 kept. A failed chance roll still uses up its attempt.
            double carry = trailCarry_[k][i] + sub.config_.rate.value_or(20) * budget_.scale * dt;
            while (carry >= 1) {
                carry -= 1;
                if (sub.config_.chance < 1 && !(rng_.next() < sub.config_.chance)) continue;
                if (!sub.spawn(false, this, i)) {
                    carry = 0;
                    break;
                }
            }
            trailCarry_[k][i] = float(carry);
        }

        // A line points along its motion, with the rotation formula added on top.
        if (line) angle += std::atan2(double(vy_[i]), double(vx_[i]));
        double px = x_[i], py = y_[i];
        // The transform holds scaled cosine, scaled sine and an offset that puts the sprite's
        // centre on the particle. For size 8, a 32 by 32 sprite and no rotation, k is 0.25 and the
        // offset is (px - 4, py - 4).
        double k = s / spriteWidth;
        double a = std::cos(angle) * k, b = std::sin(angle) * k;
        float* t = &transforms_[std::size_t(i) * 4];
        float* r = &rects_[std::size_t(i) * 4];
        r[0] = float(spriteLeft);
        r[1] = float(spriteTop);
        r[2] = float(spriteLeft + spriteWidth);
        r[3] = float(spriteTop + spriteHeight);
        double alpha = std::round(double(color >> 24) * o);
        std::uint32_t alphaByte = alpha <= 0 ? 0u : alpha >= 255 ? 255u : std::uint32_t(alpha);
        // A particle that cannot be drawn gets a zero transform and a transparent colour, so its
        // slot keeps its place in the drawing arrays.
        if (!std::isfinite(k) || k == 0 || !std::isfinite(a) || !std::isfinite(b)) {
            t[0] = t[1] = t[2] = t[3] = 0;
            colors_[i] = 0;
        } else {
            t[0] = float(a);
            t[1] = float(b);
            t[2] = float(px - a * spriteWidth / 2 + b * spriteHeight / 2);
            t[3] = float(py - b * spriteWidth / 2 - a * spriteHeight / 2);
            colors_[i] = (alphaByte << 24) | (color & 0xFFFFFFu);
        }
        ++i;
    }

    // Sub-emitters step after their parent, so children born in this pass already move and age by
    // dt.
    for (auto& sub : subs_) sub->step(dt);
}

// Returns this emitter's share of the shared budget without death events. Sub-emitters and queued
// bursts are left as they are.
void Emitter::clear() {
    budget_.live -= count_;
    count_ = 0;
}

// Death events come first, while slot s still holds the dying particle for its children to copy.
// Then the last particle fills the gap, so slot numbers are not stable across removals.
void Emitter::kill(int s, bool deathEvents) {
    if (deathEvents) {
        ++died_;
        for (auto& sub : subs_)
            if (sub->config_.on == "death") sub->event(*this, s);
    }
    --count_;
    --budget_.live;
    if (s != count_) move(count_, s);
}

// A new per-particle buffer must be added here as well as in the constructor, or the moved
// particle would take on the dead one's values.
void Emitter::move(int from, int to) {
    for (auto* buffer : {&x_,        &y_,         &vx_,         &vy_,           &age_,          &lifetime_,  &size_,
                         &fade_,     &rand_,      &rand2_,      &rand3_,        &serial_,       &parentX_,   &parentY_,
                         &parentVx_, &parentVy_,  &parentSize_, &parentI_,      &parentRand_,   &parentAge_, &birthAx_,
                         &birthAy_,  &birthDrag_, &birthSize_,  &birthOpacity_, &birthRotation_})
        (*buffer)[to] = (*buffer)[from];
    for (auto* buffer : {&color_, &parentColor_, &birthColor_, &colors_}) (*buffer)[to] = (*buffer)[from];
    for (int k = 0; k < 4; ++k) {
        transforms_[std::size_t(to) * 4 + k] = transforms_[std::size_t(from) * 4 + k];
        rects_[std::size_t(to) * 4 + k] = rects_[std::size_t(from) * 4 + k];
    }
    for (auto& carry : trailCarry_)
        if (!carry.empty()) carry[to] = carry[from];
}

void Emitter::edgeEvent(int s) {
    for (auto& sub : subs_)
        if (sub->config_.on == "edge") sub->event(*this, s);
}

// The chance is rolled once for the whole burst, unlike trails, which roll per particle. A scaled
// burst may round to 0 here and give no births.
void Emitter::event(Emitter& parent, int s) {
    if (!emitting || !fires()) return;
    std::int64_t k = scaled(config_.burst, budget_.scale);
    for (std::int64_t n = 0; n < k; ++n)
        if (!spawn(false, &parent, s)) break;
}

// Certain outcomes draw no random number, so they leave the shared sequence untouched.
bool Emitter::fires() {
    if (config_.chance >= 1) return true;
    if (config_.chance > 0) return rng_.next() < config_.chance;
    return false;
}

ParticleSystem::ParticleSystem(EmitterConfig config, int max, std::uint64_t seed)
    : config_(std::make_unique<EmitterConfig>(std::move(config))), rng_(seed) {
    budget_.max = std::max(0, max);
    root_ = std::make_unique<Emitter>(*config_, budget_.max, budget_, rng_, ctx_);
}

// A negative or NaN step becomes 0, and a two-second pause advances the simulation by just 0.05.
void ParticleSystem::step(double dt) {
    if (!(dt > 0)) dt = 0;
    if (dt > 0.05) dt = 0.05;
    ctx_.t += dt;
    base::TimePoint start = base::Clock::current().now();
    root_->step(dt);
    base::Duration took = base::Clock::current().now() - start;
    govern(double(took.count()) / 1000.0);
}

// Steps the root directly, so the cost of warming does not reach govern. A request for 300 seconds
// runs 60, about 1800 passes.
void ParticleSystem::warm(double seconds) {
    seconds = std::min(seconds, kMostWarmSeconds);
    double total = 0;
    while (total < seconds) {
        root_->step(1.0 / 30);
        ctx_.t += 1.0 / 30;
        total += 1.0 / 30;
    }
}

void ParticleSystem::setBox(double w, double h) {
    ctx_.w = w;
    ctx_.h = h;
}

std::int64_t ParticleSystem::pending() {
    std::int64_t sum = 0;
    for (Emitter* emitter : root_->tree()) sum += emitter->pendingBurst();
    return sum;
}

// Without a count or rate, the effect is busy until its last particle is gone. With either, just
// queued bursts count.
bool ParticleSystem::oneShotBusy() {
    for (Emitter* emitter : root_->tree())
        if (emitter->pendingBurst() > 0) return true;
    return !config_->count && !config_->rate && budget_.live >= 1;
}

void ParticleSystem::govern(double ms) {
    overBudget_ = ms > 2.0;
    ++frames_;
    if (frames_ <= 5) return;
    avgMs_ = avgMs_ == 0 ? ms : 0.7 * avgMs_ + 0.3 * ms;
    if (avgMs_ > 2.0) {
        budget_.scale = std::max(0.05, budget_.scale * std::clamp(2.0 / avgMs_, 0.7, 0.92));
        calmFrames_ = 0;
    } else if (avgMs_ < 1.2 && budget_.scale < 1 && !probeMs_) {
        if (++calmFrames_ >= 6) {
            calmFrames_ = 0;
            budget_.scale = std::min(1.0, budget_.scale + 0.05);
        }
    }
}

// Ten slow samples in a row cut the scale by a fifth and start a probe that checks whether
// thinning helps. From 1.0 the scale goes 0.8, 0.64, 0.512, 0.4096, and the fifth round judges it:
// a start of 20 ms must have fallen to 17 or less. If not, the old scale returns and 600 samples
// are skipped; otherwise the probe restarts from the new values. One fast sample ends it.
void ParticleSystem::rasterSample(double ms) {
    if (cooldown_ >= 1) {
        --cooldown_;
        return;
    }
    if (!(ms <= 14)) {
        if (++slowRaster_ < 10) return;
        slowRaster_ = 0;
        if (!probeMs_) {
            probeMs_ = ms;
            probeScale_ = budget_.scale;
        } else if (budget_.scale <= *probeScale_ * 0.5) {
            if (!(ms <= *probeMs_ * 0.85)) {
                budget_.scale = *probeScale_;
                probeMs_.reset();
                probeScale_.reset();
                cooldown_ = 600;
                return;
            }
            probeMs_ = ms;
            probeScale_ = budget_.scale;
        }
        budget_.scale = std::max(0.05, budget_.scale * 0.8);
        calmFrames_ = 0;
        return;
    }
    slowRaster_ = 0;
    probeMs_.reset();
    probeScale_.reset();
}

// Emitter::clear handles just its own particles, so the whole tree is walked.
void ParticleSystem::clear() {
    for (Emitter* emitter : root_->tree()) emitter->clear();
}

} // namespace talvoapps
