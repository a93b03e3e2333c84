// Speed of the particle system: batch evaluation of formulas (one root node kind at a time, and
// the usual "w/2 + cos(t + i) * 80"), the simulation step of 20,000 particles in four systems of
// 5,000, and how fast the load governor brings an overloaded scene down to a 60 Hz frame.

#include "base/clock.h"
#include "talvoapps/src/particles/formula/particle_batch.h"
#include "talvoapps/src/particles/formula/particle_formula.h"
#include "talvoapps/src/particles/paint/particle_painter.h"
#include "talvoapps/src/particles/system/emitter_config.h"
#include "talvoapps/src/particles/system/particle_system.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"

#include <cairo.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace talvoapps;

constexpr std::size_t kParticles = 5000;

struct Columns {
    std::vector<float> cols[19];
    PCtx ctx;
    PBatch batch;

    Columns() {
        for (std::size_t c = 0; c < 19; ++c) {
            cols[c].resize(kParticles);
            for (std::size_t k = 0; k < kParticles; ++k) cols[c][k] = float(std::fmod(double(k * 7 + c * 13), 97.0));
        }
        for (std::size_t k = 0; k < kParticles; ++k) cols[2][k] = float(k);
        ctx.t = 1.25;
        ctx.w = 393;
        ctx.h = 852;
        batch.ctx = &ctx;
        batch.count = kParticles;
        auto slots = batch.columns();
        for (std::size_t c = 0; c < PBatch::kColumns; ++c) *slots[c] = cols[c].data();
    }
};

template <typename Fill>
void runBatch(benchmark::State& state, Fill fill, std::string_view kind) {
    Columns columns;
    for (auto _ : state) {
        const double* out = fill(columns.batch);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kParticles));
    state.SetLabel(std::string(kind));
}

void BM_BatchFormula(benchmark::State& state, const char* text) {
    auto formula = ParticleFormula::compile(text, {});
    if (!formula) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    const ParticleFormula& compiled = formula.value();
    runBatch(
        state, [&](const PBatch& batch) { return compiled.batch(batch); }, compiled.batchNode().kind());
}
BENCHMARK_CAPTURE(BM_BatchFormula, usual, "w/2 + cos(t + i) * 80");
BENCHMARK_CAPTURE(BM_BatchFormula, BUniform, "w/2 + t");
BENCHMARK_CAPTURE(BM_BatchFormula, BLeaf, "x");
BENCHMARK_CAPTURE(BM_BatchFormula, BLife, "life");
BENCHMARK_CAPTURE(BM_BatchFormula, BAdd, "x + y");
BENCHMARK_CAPTURE(BM_BatchFormula, BAddUniform, "x + t");
BENCHMARK_CAPTURE(BM_BatchFormula, BSub, "100 - age");
BENCHMARK_CAPTURE(BM_BatchFormula, BMul, "x * y");
BENCHMARK_CAPTURE(BM_BatchFormula, BNeg, "-x");
BENCHMARK_CAPTURE(BM_BatchFormula, BSin, "sin(x)");
BENCHMARK_CAPTURE(BM_BatchFormula, BCos, "cos(x)");
BENCHMARK_CAPTURE(BM_BatchFormula, BMap, "abs(x)");
BENCHMARK_CAPTURE(BM_BatchFormula, BOp, "x / y");
BENCHMARK_CAPTURE(BM_BatchFormula, BOp3, "clamp(x, 10, 50)");
BENCHMARK_CAPTURE(BM_BatchFormula, BOp3Noise, "noise(x * 0.01, t * 0.4)");

// The per-particle evaluation that no construct of the language asks for today, measured against
// the others: the scalar evaluator of "x * 2 + 1" once per particle.
void BM_BatchFormulaBEach(benchmark::State& state) {
    using namespace particle_formula_detail;
    auto field = std::make_shared<Expr>();
    field->op = ExprOp::field;
    field->field = &PCtx::x;
    auto two = std::make_shared<Expr>();
    two->value = 2;
    auto one = std::make_shared<Expr>();
    one->value = 1;
    auto mul = std::make_shared<Expr>();
    mul->op = ExprOp::mul;
    mul->a = field;
    mul->b = two;
    auto add = std::make_shared<Expr>();
    add->op = ExprOp::add;
    add->a = mul;
    add->b = one;
    BEach node(add);
    runBatch(
        state, [&](const PBatch& batch) { return node.fill(batch); }, node.kind());
}
BENCHMARK(BM_BatchFormulaBEach);

EmitterConfig configOf(std::map<std::string, std::string, std::less<>> attributes) {
    EmitterElement element;
    element.attributes = std::move(attributes);
    auto config = EmitterConfig::parse(
        element, [](std::string_view) { return std::optional<std::uint32_t>(0xFFFFFFFFu); },
        [](std::string_view) { return std::size_t(0); }, {});
    return std::move(config).value();
}

EmitterConfig snowOf(int count) { return configOf({{"preset", "snow"}, {"count", std::to_string(count)}}); }

// Four snow systems of 5,000 (one element's cap each) in 393 × 852, sprites assigned, one step in.
std::vector<std::unique_ptr<ParticleSystem>> fourSnowSystems() {
    std::vector<std::unique_ptr<ParticleSystem>> systems;
    for (int k = 0; k < 4; ++k) {
        systems.push_back(std::make_unique<ParticleSystem>(snowOf(5000), 5000, std::uint64_t(k + 1)));
        systems.back()->setBox(393, 852);
        ParticlePainter::assignSprites(*systems.back(), {}, {});
        systems.back()->step(1.0 / 60);
    }
    return systems;
}

// The four systems stepped at 60 Hz. They run on a fake clock, so their governors see no cost and keep every particle.
void BM_Step20000(benchmark::State& state) {
    base::FakeClock clock;
    base::ClockOverride override(clock);
    auto systems = fourSnowSystems();
    int live = 0;
    for (auto _ : state) {
        for (auto& system : systems) system->step(1.0 / 60);
    }
    for (auto& system : systems) live += system->budget().live;
    state.counters["particles"] = live;
    state.counters["scale"] = systems[0]->budget().scale;
}
BENCHMARK(BM_Step20000)->Unit(benchmark::kMillisecond);

// Painting the four systems into 393 × 852 at ratio 2, at once on this thread (threads 0) or
// recorded and played in bands on that many painting threads.
void BM_Paint20000(benchmark::State& state) {
    base::FakeClock clock;
    base::ClockOverride override(clock);
    auto systems = fourSnowSystems();
    for (auto& system : systems) system->step(1.0 / 60);
    const int threads = int(state.range(0));
    toolkit::DisplayList::setMaxThreads(std::max(1, threads));
    toolkit::Image target = toolkit::Image::create(786, 1704);
    auto setUp = [](cairo_t* cr) { cairo_scale(cr, 2, 2); };
    auto scene = [&](toolkit::Canvas& canvas) {
        for (auto& system : systems) ParticlePainter(*system).paint(canvas, {393, 852});
    };
    for (auto _ : state) {
        if (threads == 0) {
            cairo_t* cr = cairo_create(target.cairoSurface());
            setUp(cr);
            {
                toolkit::Canvas canvas(cr, toolkit::TargetPixels::clearFirst);
                scene(canvas);
            }
            cairo_destroy(cr);
        } else {
            toolkit::DisplayList list;
            cairo_rectangle_t extents{0, 0, 786, 1704};
            cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
            cairo_t* cr = cairo_create(recording);
            setUp(cr);
            {
                toolkit::Canvas canvas(cr, list);
                scene(canvas);
            }
            cairo_destroy(cr);
            cairo_surface_destroy(recording);
            list.playInBands(target, setUp, toolkit::TargetPixels::clearFirst);
        }
        benchmark::ClobberMemory();
    }
    toolkit::DisplayList::setMaxThreads(0);
    state.counters["particles"] = double(4 * systems[0]->budget().live);
}
BENCHMARK(BM_Paint20000)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// An overloaded scene whose step costs 8 ms at scale 1 and follows the live particles. Counts the
// frames until the governor's scale would make a step under 2 ms (a 60 Hz frame with room for the
// rest: "frames"), and until the live particles, which leave by fading out over a quarter of a
// second, actually do ("framesLive").
void BM_GovernorOverload(benchmark::State& state) {
    int frames = 0;
    int framesLive = 0;
    double scale = 1;
    for (auto _ : state) {
        ParticleSystem system(configOf({{"count", "5000"}, {"edge", "none"}}), 5000, 1);
        system.setBox(393, 852);
        system.root().step(1.0 / 60);
        frames = framesLive = 0;
        for (int frame = 1; frame <= 300 && (frames == 0 || framesLive == 0); ++frame) {
            double byScale = 8.0 * system.budget().scale;
            double byLive = 8.0 * double(system.budget().live) / 5000.0;
            if (frames == 0 && byScale < 2.0) frames = frame;
            if (framesLive == 0 && byLive < 2.0) framesLive = frame;
            system.ctx().t += 1.0 / 60;
            system.root().step(1.0 / 60);
            system.govern(byLive);
        }
        scale = system.budget().scale;
    }
    state.counters["frames"] = frames;
    state.counters["framesLive"] = framesLive;
    state.counters["scale"] = scale;
}
BENCHMARK(BM_GovernorOverload)->Iterations(1);

} // namespace
