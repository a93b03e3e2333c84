// Particle formulas, colours, spawn areas and configurations on arbitrary text: a compile gives a
// formula or a format error, never a crash, and what compiles evaluates, per particle and in
// batch, to the same values.

#include "talvoapps/src/particles/formula/particle_color.h"
#include "talvoapps/src/particles/formula/particle_formula.h"
#include "talvoapps/src/particles/system/emitter_config.h"
#include "talvoapps/src/particles/system/particle_system.h"
#include "talvoapps/src/particles/system/spawn_area.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const VarSlot slots = [](std::string_view name) { return name.size() % 3; };
    auto formula = ParticleFormula::compile(text, slots);
    if (formula) {
        constexpr std::size_t n = 8;
        std::vector<float> columns[PBatch::kColumns];
        PCtx ctx;
        ctx.t = 1.5;
        ctx.w = 300;
        ctx.h = 200;
        ctx.vars = {2, -1};
        PBatch batch;
        batch.ctx = &ctx;
        batch.count = n;
        auto slotsOf = batch.columns();
        for (std::size_t c = 0; c < PBatch::kColumns; ++c) {
            columns[c].resize(n);
            for (std::size_t k = 0; k < n; ++k) columns[c][k] = float(int(k * 7 + c) % 11) - 3.5f;
            *slotsOf[c] = columns[c].data();
        }
        const double* values = formula->batch(batch);
        for (std::size_t k = 0; k < n; ++k) {
            PCtx one = ctx;
            loadParticle(one, batch, k);
            double scalar = formula->call(one);
            if (!(std::isnan(scalar) && std::isnan(values[k])) && std::memcmp(&scalar, &values[k], sizeof scalar) != 0)
                __builtin_trap();
        }
    }
    (void)ParticleColor::compile(
        text, [](std::string_view) { return std::optional<std::uint32_t>(); }, slots);
    (void)SpawnArea::parse(text, slots, false);
    EmitterElement element;
    element.attributes = {{"count", "20"}, {"x", text}, {"size", text}, {"burst", text}, {"rate", text}};
    auto config = EmitterConfig::parse(
        element, [](std::string_view) { return std::optional<std::uint32_t>(0xFFFFFFFFu); }, slots, {});
    if (config) {
        ParticleSystem system(std::move(config).value(), 50, 1);
        system.setBox(100, 100);
        system.root().burst(5);
        for (int k = 0; k < 3; ++k) system.step(1.0 / 60);
    }
    return 0;
}
